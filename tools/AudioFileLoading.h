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
    implausibleLength,// claims fewer than no frames, or more than a file of its size can encode
    unreadable        // the reader failed before the end
};

// No format we read packs more frames into a byte: FLAC's densest frame (a constant
// 65535-frame block) takes about 12 bytes, a Vorbis packet of at most 4096 frames at
// least 2, and PCM at least a byte per frame. A length beyond it is a damaged or forged
// header, which must not make the renderer allocate gigabytes for a small file.
constexpr juce::int64 maxFramesPerByte = 8192;

// Whether an AIFF file's marker and comment chunks claim no more entries than its bytes
// can hold (each takes at least 8). JUCE's AIFF reader reads every entry a chunk claims,
// past the end of the file as zeros, into a metadata table that it builds in quadratic
// time: a forged count of 65535 in a 4 KB file keeps it busy for a minute. Data that is
// not AIFF passes; the stream is left at its start.
bool aiffMetadataIsPlausible (juce::InputStream& in);

// Checks the reader (which may be null) and reads all of its frames into `into`.
Outcome readWhole (juce::AudioFormatReader* reader, LoadedAudio& into);
} // namespace AudioFileLoading
