#include "MidiFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::synth
{
namespace
{
constexpr std::size_t chunkHeaderSize = 8;
constexpr std::size_t headerDataSize = 6;
constexpr int maxQuantityBytes = 4;
constexpr double defaultMicrosecondsPerQuarter = 500000.0;   // 120 beats per minute
constexpr unsigned char metaStatus = 0xff;
constexpr unsigned char metaEndOfTrack = 0x2f;
constexpr unsigned char metaTempo = 0x51;
constexpr unsigned char sysexStatus = 0xf0;
constexpr unsigned char sysexContinuation = 0xf7;

struct Failure
{
    std::string reason;
};

std::string hex (unsigned value)
{
    const char digits[] = "0123456789ABCDEF";
    return std::string ("0x") + digits[(value >> 4) & 0xf] + digits[value & 0xf];
}

// Reads big-endian numbers and variable-length quantities without passing `end`.
class Reader
{
public:
    Reader (const unsigned char* start, const unsigned char* begin, const unsigned char* end)
        : fileStart (start), pos (begin), end (end) {}

    std::size_t left() const { return (std::size_t) (end - pos); }
    std::size_t offset() const { return (std::size_t) (pos - fileStart); }
    bool atEnd() const { return pos >= end; }

    unsigned char byte (const char* what)
    {
        need (1, what);
        return *pos++;
    }

    unsigned char peek() const { return *pos; }

    std::uint32_t bigEndian (int bytes, const char* what)
    {
        need ((std::size_t) bytes, what);
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | *pos++;
        return v;
    }

    std::uint32_t quantity (const char* what)
    {
        const auto at = offset();
        std::uint32_t v = 0;
        for (int i = 0; i < maxQuantityBytes; ++i)
        {
            const auto b = byte (what);
            v = (v << 7) | (b & 0x7fu);
            if ((b & 0x80) == 0)
                return v;
        }
        throw Failure { "a variable-length number at byte " + std::to_string (at) + " runs past 4 bytes" };
    }

    void skip (std::size_t count, const char* what)
    {
        need (count, what);
        pos += count;
    }

    const unsigned char* position() const { return pos; }

private:
    void need (std::size_t count, const char* what)
    {
        if (left() < count)
            throw Failure { std::string ("it ends in the middle of ") + what + " (byte " + std::to_string (offset()) + ")" };
    }

    const unsigned char* fileStart;
    const unsigned char* pos;
    const unsigned char* end;
};

struct TickedMessage
{
    std::uint64_t tick;
    TimedMidiMessage message;
};

struct TempoChange
{
    std::uint64_t tick;
    double microsecondsPerQuarter;
};

int dataBytesFor (unsigned char status)
{
    const int type = status & 0xf0;
    return (type == 0xc0 || type == 0xd0) ? 1 : 2;
}

void readTrack (Reader track, int trackNumber, std::vector<TickedMessage>& messages, std::vector<TempoChange>& tempos)
{
    std::uint64_t tick = 0;
    unsigned char runningStatus = 0;
    const auto where = [&] (std::size_t at) { return "track " + std::to_string (trackNumber) + ", byte " + std::to_string (at); };

    while (! track.atEnd())
    {
        tick += track.quantity ("an event's time");
        const auto at = track.offset();
        unsigned char status = track.byte ("an event");

        if (status == metaStatus)
        {
            const auto type = track.byte ("a meta event");
            const auto length = track.quantity ("a meta event");
            if (type == metaEndOfTrack)
                return;
            if (type == metaTempo && length == 3)
            {
                const auto microseconds = track.bigEndian (3, "a tempo change");
                if (microseconds == 0)
                    throw Failure { where (at) + ": a tempo of 0 microseconds per quarter note" };
                if (messages.size() + tempos.size() >= maxMidiFileEvents)
                    throw Failure { "more than " + std::to_string (maxMidiFileEvents) + " events" };
                tempos.push_back ({ tick, (double) microseconds });
            }
            else
            {
                track.skip (length, "a meta event");
            }
            continue;   // running status is kept: files that rely on it still play
        }

        if (status == sysexStatus || status == sysexContinuation)
        {
            track.skip (track.quantity ("a system exclusive message"), "a system exclusive message");
            continue;
        }

        if (status > sysexStatus)
            throw Failure { where (at) + ": status byte " + hex (status) + " has no place in a MIDI file" };

        TimedMidiMessage m;
        if (status < 0x80)
        {
            if (runningStatus == 0)
                throw Failure { where (at) + ": a data byte with no status before it" };
            m.bytes[1] = status;
            status = runningStatus;
            m.size = 2;
        }
        else
        {
            runningStatus = status;
            m.size = 1;
        }
        m.bytes[0] = status;

        const int size = 1 + dataBytesFor (status);
        while (m.size < size)
        {
            const auto b = track.byte ("a channel message");
            if (b >= 0x80)
                throw Failure { where (track.offset() - 1) + ": a channel message cut short by status byte " + hex (b) };
            m.bytes[m.size++] = b;
        }

        if (messages.size() + tempos.size() >= maxMidiFileEvents)
            throw Failure { "more than " + std::to_string (maxMidiFileEvents) + " events" };
        messages.push_back ({ tick, m });
    }
}
} // namespace

MidiFileContents readMidiFile (const unsigned char* data, std::size_t size)
{
    MidiFileContents result;

    try
    {
        if (data == nullptr || size < chunkHeaderSize || std::string (reinterpret_cast<const char*> (data), 4) != "MThd")
            throw Failure { "not a Standard MIDI File (it does not begin with MThd)" };

        Reader file (data, data, data + size);
        file.skip (4, "the header");
        const auto headerLength = file.bigEndian (4, "the header");
        if (headerLength < headerDataSize || headerLength > file.left())
            throw Failure { "its header is damaged (it claims " + std::to_string (headerLength) + " bytes)" };

        const auto format = file.bigEndian (2, "the header");
        const auto trackCount = file.bigEndian (2, "the header");
        const auto division = file.bigEndian (2, "the header");
        file.skip (headerLength - headerDataSize, "the header");

        if (format == 2)
            throw Failure { "type 2 (independent patterns) is not played; save it as type 0 or 1" };
        if (format > 2)
            throw Failure { "unknown type " + std::to_string (format) };
        if (trackCount == 0)
            throw Failure { "the header names no tracks" };

        // Ticks per quarter note, or SMPTE frames per second and ticks per frame.
        const bool smpte = (division & 0x8000) != 0;
        double secondsPerTick = 0.0;
        if (smpte)
        {
            const int framesPerSecond = -(int) (std::int8_t) (division >> 8);
            const int ticksPerFrame = (int) (division & 0xff);
            if ((framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30)
                || ticksPerFrame == 0)
                throw Failure { "its SMPTE time division is damaged" };
            const double rate = framesPerSecond == 29 ? 30000.0 / 1001.0 : (double) framesPerSecond;
            secondsPerTick = 1.0 / (rate * ticksPerFrame);
        }
        else if (division == 0)
        {
            throw Failure { "its time division is 0 ticks per quarter note" };
        }

        std::vector<TickedMessage> messages;
        std::vector<TempoChange> tempos;
        std::uint32_t tracksRead = 0;

        while (! file.atEnd() && tracksRead < trackCount)
        {
            const bool isTrack = file.left() >= 4 && std::string (reinterpret_cast<const char*> (file.position()), 4) == "MTrk";
            file.skip (4, "a chunk's header");
            const auto length = file.bigEndian (4, "a chunk's header");
            if (length > file.left())
                throw Failure { (isTrack ? "track " + std::to_string (tracksRead + 1) : std::string ("a chunk"))
                                + " is cut short: it claims " + std::to_string (length) + " bytes, "
                                + std::to_string (file.left()) + " are left" };
            if (isTrack)
                readTrack (Reader (data, file.position(), file.position() + length), (int) ++tracksRead, messages, tempos);
            file.skip (length, "a chunk");   // an unknown chunk is passed over
        }

        if (tracksRead < trackCount)
            throw Failure { "the header names " + std::to_string (trackCount) + " tracks; the file holds "
                            + std::to_string (tracksRead) };

        // Every track's events in one list: by tick, then track, then file order.
        std::stable_sort (messages.begin(), messages.end(),
                          [] (const TickedMessage& a, const TickedMessage& b) { return a.tick < b.tick; });
        std::stable_sort (tempos.begin(), tempos.end(),
                          [] (const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });

        // Ticks into seconds, a tempo segment at a time.
        std::size_t nextTempo = 0;
        std::uint64_t segmentTick = 0;
        double segmentSeconds = 0.0;
        double tickSeconds = smpte ? secondsPerTick : defaultMicrosecondsPerQuarter * 1.0e-6 / division;

        result.messages.reserve (messages.size());
        for (const auto& m : messages)
        {
            while (! smpte && nextTempo < tempos.size() && tempos[nextTempo].tick <= m.tick)
            {
                segmentSeconds += (double) (tempos[nextTempo].tick - segmentTick) * tickSeconds;
                segmentTick = tempos[nextTempo].tick;
                tickSeconds = tempos[nextTempo].microsecondsPerQuarter * 1.0e-6 / division;
                ++nextTempo;
            }

            auto timed = m.message;
            timed.seconds = segmentSeconds + (double) (m.tick - segmentTick) * tickSeconds;
            result.messages.push_back (timed);

            if ((timed.bytes[0] & 0xf0) == 0x90 && timed.bytes[2] > 0)
            {
                ++result.noteCount;
                result.lastNoteOnSeconds = timed.seconds;
            }
        }
    }
    catch (const Failure& f)
    {
        result.messages.clear();
        result.noteCount = 0;
        result.error = f.reason;
    }

    return result;
}

std::int64_t samplePosition (double seconds, double sampleRate)
{
    constexpr auto never = std::numeric_limits<std::int64_t>::max();
    const double at = std::round (seconds * sampleRate);
    if (! (at < (double) never))   // also NaN
        return never;
    return at > 0.0 ? (std::int64_t) at : 0;
}
} // namespace korvane::synth
