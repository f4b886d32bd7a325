#pragma once

#include <JuceHeader.h>

// How korvane-render reads a whole input file into memory: the checks on what the
// reader reports, and the read itself. Kept apart from the command line so that the
// fuzzer runs exactly this code on arbitrary bytes.
namespace AudioFileLoading
{
struct LoadedAudio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
};

enum class Outcome
{
    loaded,
    notAudio,         // no reader: not a format that can be read
    badChannelCount,  // not mono or stereo
    badSampleRate,    // outside 1 kHz to 768 kHz, or not a number
    tooLong,          // more frames than a buffer can hold
    unreadable        // the reader failed before the end
};

// Checks the reader (which may be null) and reads all of its frames into `into`.
Outcome readWhole (juce::AudioFormatReader* reader, LoadedAudio& into);
} // namespace AudioFileLoading
