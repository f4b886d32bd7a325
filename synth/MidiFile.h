#pragma once

// Read here, not through juce::MidiFile: this library is JUCE-free, and a hostile file meets the bounds below.

// Reads a Standard MIDI File (type 0 or 1) into one time-ordered list of channel
// messages: every track and channel merged, ticks turned into seconds through the
// file's tempo changes (or its SMPTE frame rate). System exclusive and meta events are
// skipped once their tempo has been taken. Plain C++, no JUCE.
//
// Damaged input is refused with a reason, never read past its end: every length is
// checked against what is left, a variable-length number has at most 4 bytes, and no
// more than maxMidiFileEvents events are kept.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::synth
{
struct TimedMidiMessage
{
    double seconds = 0.0;
    unsigned char bytes[3] {};
    int size = 0;   // 2 or 3
};

struct MidiFileContents
{
    std::vector<TimedMidiMessage> messages;   // in time order; at one time, in file order by track
    int noteCount = 0;                        // note-ons with a velocity above 0
    double lastNoteOnSeconds = 0.0;
    std::string error;                        // empty when the file was read

    bool ok() const { return error.empty(); }
};

// Channel messages and tempo changes together: a file of nothing but tempo changes
// costs as much memory as one of notes.
constexpr std::size_t maxMidiFileEvents = 4000000;

MidiFileContents readMidiFile (const unsigned char* data, std::size_t size);

// The sample at which a message `seconds` in falls at `sampleRate`, rounded to the nearest
// and held within 0 to INT64_MAX: a time too far away for any render stays beyond it
// (never wraps round to an early sample), and one that is not a number is beyond too.
std::int64_t samplePosition (double seconds, double sampleRate);
} // namespace korvane::synth
