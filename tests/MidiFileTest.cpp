// The Standard MIDI File reader: files built byte by byte, read into timed messages or
// refused with a reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "MidiFile.h"

namespace
{
using Bytes = std::vector<unsigned char>;

Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

Bytes bigEndian (unsigned value, int bytes)
{
    Bytes b;
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back ((unsigned char) (value >> (8 * i)));
    return b;
}

Bytes header (int format, int tracks, unsigned division)
{
    return Bytes { 'M', 'T', 'h', 'd' } + bigEndian (6, 4) + bigEndian ((unsigned) format, 2)
           + bigEndian ((unsigned) tracks, 2) + bigEndian (division, 2);
}

Bytes track (const Bytes& body)
{
    return Bytes { 'M', 'T', 'r', 'k' } + bigEndian ((unsigned) body.size(), 4) + body;
}

const Bytes endOfTrack { 0x00, 0xff, 0x2f, 0x00 };

// Tempo meta event after `delta` (one byte) ticks.
Bytes tempo (unsigned char delta, unsigned microsecondsPerQuarter)
{
    return Bytes { delta, 0xff, 0x51, 0x03 } + bigEndian (microsecondsPerQuarter, 3);
}

struct Expected
{
    double seconds;
    Bytes bytes;
};

struct FileCase
{
    const char* name;
    Bytes file;
    const char* error;               // a part of the reason, or null when it must be read
    std::vector<Expected> messages;
    int notes;
};

void PrintTo (const FileCase& c, std::ostream* os) { *os << c.name; }

class SynthMidiFile : public ::testing::TestWithParam<FileCase> {};

TEST_P (SynthMidiFile, ReadsTimedMessagesOrSaysWhyNot)
{
    const auto& c = GetParam();
    const auto contents = korvane::synth::readMidiFile (c.file.data(), c.file.size());

    if (c.error != nullptr)
    {
        EXPECT_FALSE (contents.ok());
        EXPECT_NE (contents.error.find (c.error), std::string::npos) << contents.error;
        EXPECT_TRUE (contents.messages.empty());
        return;
    }

    ASSERT_TRUE (contents.ok()) << contents.error;
    EXPECT_EQ (contents.noteCount, c.notes);
    ASSERT_EQ (contents.messages.size(), c.messages.size());
    for (size_t i = 0; i < c.messages.size(); ++i)
    {
        const auto& m = contents.messages[i];
        EXPECT_NEAR (m.seconds, c.messages[i].seconds, 1e-9) << "message " << i;
        EXPECT_EQ (Bytes (m.bytes, m.bytes + m.size), c.messages[i].bytes) << "message " << i;
    }
}

// 480 ticks per quarter note; 120 beats per minute until a tempo says otherwise.
constexpr unsigned ppq = 480;

INSTANTIATE_TEST_SUITE_P (Table, SynthMidiFile, ::testing::Values (
    FileCase { "type0", header (0, 1, ppq) + track (Bytes { 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0 } + endOfTrack),
               nullptr, { { 0.0, { 0x90, 60, 100 } }, { 0.5, { 0x80, 60, 0 } } }, 1 },
    // The tempo track halves the quarter note's length at 1 s (tick 960); the note track's
    // events at and after it follow.
    FileCase { "type1TempoChange",
               header (1, 2, ppq) + track (tempo (0, 500000) + Bytes { 0x87, 0x40, 0xff, 0x51, 0x03, 0x03, 0xd0, 0x90 } + endOfTrack)
                   + track (Bytes { 0x00, 0x91, 64, 90, 0x87, 0x40, 0x81, 64, 0, 0x83, 0x60, 0x91, 67, 1 } + endOfTrack),
               nullptr, { { 0.0, { 0x91, 64, 90 } }, { 1.0, { 0x81, 64, 0 } }, { 1.25, { 0x91, 67, 1 } } }, 2 },
    // Both tracks at the same ticks: the first track's message first.
    FileCase { "tracksMergedInTimeThenTrackOrder",
               header (1, 2, ppq) + track (Bytes { 0x81, 0x70, 0x90, 60, 100 } + endOfTrack)
                   + track (Bytes { 0x00, 0xe1, 0x00, 0x40, 0x81, 0x70, 0x91, 72, 100 } + endOfTrack),
               nullptr, { { 0.0, { 0xe1, 0x00, 0x40 } }, { 0.25, { 0x90, 60, 100 } }, { 0.25, { 0x91, 72, 100 } } }, 2 },
    FileCase { "runningStatus", header (0, 1, ppq) + track (Bytes { 0x00, 0x90, 60, 100, 0x00, 64, 100, 0x83, 0x60, 60, 0, 0x00, 0xc0, 5, 0x00, 6 } + endOfTrack),
               nullptr, { { 0.0, { 0x90, 60, 100 } }, { 0.0, { 0x90, 64, 100 } }, { 0.5, { 0x90, 60, 0 } },
                          { 0.5, { 0xc0, 5 } }, { 0.5, { 0xc0, 6 } } }, 2 },
    // Text, a sequencer's own meta event and system exclusive are passed over; running
    // status survives them.
    FileCase { "sysexAndMetaSkipped",
               header (0, 1, ppq) + track (Bytes { 0x00, 0xb0, 7, 100, 0x00, 0xff, 0x01, 0x03, 'a', 'b', 'c', 0x00, 0xf0, 0x03, 0x7e, 0x00, 0xf7,
                                             0x00, 0xff, 0x7f, 0x02, 0x00, 0x01, 0x00, 64, 0 } + endOfTrack),
               nullptr, { { 0.0, { 0xb0, 7, 100 } }, { 0.0, { 0xb0, 64, 0 } } }, 0 },
    // 25 frames of 40 ticks: 1000 ticks a second, whatever the tempo says.
    FileCase { "smpteDivision", header (0, 1, 0xe728) + track (tempo (0, 250000) + Bytes { 0x83, 0x74, 0x90, 60, 100 } + endOfTrack),
               nullptr, { { 0.5, { 0x90, 60, 100 } } }, 1 },
    FileCase { "unknownChunkPassedOver",
               header (0, 1, ppq) + Bytes { 'X', 'y', 'z', 'w', 0, 0, 0, 2, 1, 2 } + track (Bytes { 0x00, 0x90, 60, 100 } + endOfTrack),
               nullptr, { { 0.0, { 0x90, 60, 100 } } }, 1 },
    FileCase { "noNotesIsReadWithNoteCountZero", header (0, 1, ppq) + track (Bytes { 0x00, 0xb0, 7, 100, 0x00, 0x90, 60, 0 } + endOfTrack),
               nullptr, { { 0.0, { 0xb0, 7, 100 } }, { 0.0, { 0x90, 60, 0 } } }, 0 },
    FileCase { "notMidi", Bytes { 'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E' }, "not a Standard MIDI File", {}, 0 },
    FileCase { "empty", Bytes {}, "not a Standard MIDI File", {}, 0 },
    FileCase { "truncatedInAnEvent", header (0, 1, ppq) + Bytes { 'M', 'T', 'r', 'k', 0, 0, 0, 3, 0x00, 0x90, 60 },
               "ends in the middle of a channel message", {}, 0 },
    FileCase { "trackLongerThanTheFile", header (0, 1, ppq) + Bytes { 'M', 'T', 'r', 'k', 0, 0, 1, 0, 0x00, 0x90, 60, 100 },
               "track 1 is cut short", {}, 0 },
    FileCase { "fewerTracksThanTheHeaderNames", header (1, 3, ppq) + track (endOfTrack) + track (endOfTrack),
               "names 3 tracks; the file holds 2", {}, 0 },
    FileCase { "fiveByteTime", header (0, 1, ppq) + track (Bytes { 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100 }),
               "runs past 4 bytes", {}, 0 },
    FileCase { "dataWithoutStatus", header (0, 1, ppq) + track (Bytes { 0x00, 60, 100 }), "no status before it", {}, 0 },
    FileCase { "statusInsideAMessage", header (0, 1, ppq) + track (Bytes { 0x00, 0x90, 60, 0x80, 60, 0 }), "cut short by status byte 0x80", {}, 0 },
    FileCase { "systemCommonInAFile", header (0, 1, ppq) + track (Bytes { 0x00, 0xf2, 0, 0 }), "0xF2", {}, 0 },
    FileCase { "type2", header (2, 1, ppq) + track (endOfTrack), "type 2", {}, 0 },
    FileCase { "zeroDivision", header (0, 1, 0) + track (endOfTrack), "0 ticks per quarter note", {}, 0 },
    FileCase { "zeroTempo", header (0, 1, ppq) + track (tempo (0, 0) + endOfTrack), "tempo of 0", {}, 0 },
    FileCase { "headerCutShort", Bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1 }, "header is damaged", {}, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// Every cut of a good file, and every single byte of it changed to each of a few values,
// is read or refused without reading outside the data (the address sanitizer build
// watches every access).
TEST (SynthMidiFileDamage, EveryCutAndChangedByteIsReadOrRefused)
{
    const Bytes good = header (1, 2, ppq) + track (tempo (0, 500000) + endOfTrack)
                       + track (Bytes { 0x00, 0x90, 60, 100, 0x83, 0x60, 62, 100, 0x00, 0xff, 0x01, 0x01, 'x', 0x00, 60, 0 } + endOfTrack);
    ASSERT_TRUE (korvane::synth::readMidiFile (good.data(), good.size()).ok());

    for (size_t length = 0; length < good.size(); ++length)
    {
        const Bytes cut (good.begin(), good.begin() + (long) length);
        const auto contents = korvane::synth::readMidiFile (cut.data(), cut.size());
        EXPECT_FALSE (contents.ok()) << "cut to " << length << " bytes";
    }

    for (size_t at = 0; at < good.size(); ++at)
        for (unsigned char value : { 0x00, 0x7f, 0x80, 0xff })
        {
            Bytes changed = good;
            changed[at] = value;
            const auto contents = korvane::synth::readMidiFile (changed.data(), changed.size());
            double previous = 0.0;
            for (const auto& m : contents.messages)
            {
                EXPECT_TRUE (std::isfinite (m.seconds) && m.seconds >= previous) << "byte " << at << " set to " << (int) value;
                previous = m.seconds;
            }
        }
}
// Tempo changes count against the event limit together with channel messages: a file
// of nothing but tempo changes is refused past it, as one of notes is, and one at it
// is read.
TEST (SynthMidiFileLimits, TempoChangesCountAsEvents)
{
    constexpr auto limit = korvane::synth::maxMidiFileEvents;
    struct Case
    {
        const char* name;
        std::size_t tempos, notes;
        bool read;
    };
    const Case cases[] = {
        { "tempo changes at the limit", limit, 0, true },
        { "one tempo change past the limit", limit + 1, 0, false },
        { "tempo changes and notes past the limit", limit / 2, limit / 2 + 1, false },
    };

    for (const auto& c : cases)
    {
        Bytes body;
        body.reserve (c.tempos * 7 + c.notes * 4 + endOfTrack.size());
        for (std::size_t i = 0; i < c.tempos; ++i)
            body.insert (body.end(), { 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 });
        for (std::size_t i = 0; i < c.notes; ++i)
            body.insert (body.end(), { 0x00, 0x90, 60, 100 });
        body.insert (body.end(), endOfTrack.begin(), endOfTrack.end());

        const auto file = header (0, 1, ppq) + track (body);
        const auto contents = korvane::synth::readMidiFile (file.data(), file.size());
        EXPECT_EQ (contents.ok(), c.read) << c.name << ": " << contents.error;
        if (! c.read)
        {
            EXPECT_NE (contents.error.find ("more than 4000000 events"), std::string::npos) << c.name << ": " << contents.error;
        }
    }
}

// A message's sample: rounded, never before 0, and a time too far away for any render
// (or one that is not a number) stays beyond every render instead of wrapping round.
TEST (SynthMidiFileLimits, SamplePositionsSaturate)
{
    constexpr auto never = std::numeric_limits<std::int64_t>::max();
    struct Case
    {
        double seconds, rate;
        std::int64_t sample;
    };
    const Case cases[] = {
        { 0.0, 48000.0, 0 },
        { 1.5, 48000.0, 72000 },
        { 0.49 / 44100.0, 44100.0, 0 },
        { -1.0, 48000.0, 0 },
        { 1.0e9, 768000.0, 768000000000000 },
        { 2.7e14, 44100.0, never },   // 1.2e19 samples: past what 64 bits hold
        { 1.0e300, 48000.0, never },
        { std::numeric_limits<double>::infinity(), 48000.0, never },
        { std::numeric_limits<double>::quiet_NaN(), 48000.0, never },
    };
    for (const auto& c : cases)
        EXPECT_EQ (korvane::synth::samplePosition (c.seconds, c.rate), c.sample) << c.seconds << " s at " << c.rate << " Hz";
}
} // namespace
