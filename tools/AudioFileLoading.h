#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "InputFiles.h"

// How korvane-render reads a whole input file into memory, through libsndfile (the library
// Linux audio tools share: WAV, RF64, W64, AIFF, FLAC, Ogg Vorbis, Opus, CAF and more):
// the checks on what the file's header says, and the read itself. Kept apart from the
// command line so that the fuzzer runs exactly this code on arbitrary bytes.
namespace AudioFileLoading
{
struct LoadedAudio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    int channelsFound = 0;   // what the file has, also when it is refused for it
    juce::int64 framesClaimed = 0;   // what its header says; the buffer holds what decoded
};

enum class Outcome
{
    loaded,
    notAudio,         // not a format that can be read
    badChannelCount,  // not mono or stereo
    badSampleRate,    // outside 1 kHz to 768 kHz
    tooLong,          // more frames than a buffer can hold
    implausibleLength,// claims more frames than a file of its size can encode
    headerNeverEnds,  // the reader was still in the header after openSeconds
    damagedMetadata,  // a RIFF LIST or INFO chunk claims more bytes than it holds
    notRegularFile,   // a folder, FIFO or device (readFile only)
    unreadable        // the read failed before the end
};

// No format we read packs more frames into a byte: FLAC's densest frame (a constant
// 65535-frame block) takes about 12 bytes, a Vorbis or Opus packet of at most a few
// thousand frames at least 2, and PCM at least a byte per frame. A length beyond it is a
// damaged or forged header, which must not make the renderer allocate gigabytes.
constexpr juce::int64 maxFramesPerByte = 8192;

// libsndfile 1.2.0 loops without end over a RIFF file whose LIST or INFO chunk holds an
// item claiming more bytes than the chunk (its count of bytes read wraps round; the
// audio-file fuzzer found a 101-byte WAV that does it). Such files are refused before
// libsndfile sees them. As a last guard against what no check foresaw, a header that
// takes longer than this to read is given up on, and the file refused: the limit on
// reading any input the renderer is given.
constexpr int openSeconds = InputFiles::readSeconds;

// A regular file only, read through the descriptor that was checked.
Outcome readFile (const juce::File& file, LoadedAudio& into);
Outcome readBytes (const void* data, size_t size, LoadedAudio& into);
} // namespace AudioFileLoading
