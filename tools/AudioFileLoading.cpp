#include "AudioFileLoading.h"

#include <limits>

namespace AudioFileLoading
{
Outcome readWhole (juce::AudioFormatReader* reader, LoadedAudio& into)
{
    if (reader == nullptr)
        return Outcome::notAudio;
    if (reader->numChannels < 1 || reader->numChannels > 2)
        return Outcome::badChannelCount;
    if (! (reader->sampleRate >= 1000.0 && reader->sampleRate <= 768000.0))
        return Outcome::badSampleRate;
    if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max() / 2)
        return Outcome::tooLong;

    // A negative length (JUCE's AIFF reader passes on what a damaged header says) would
    // wrap round to a buffer of gigabytes.
    const auto fileSize = reader->input != nullptr ? reader->input->getTotalLength() : (juce::int64) -1;
    if (reader->lengthInSamples < 0 || (fileSize >= 0 && reader->lengthInSamples > fileSize * maxFramesPerByte))
        return Outcome::implausibleLength;

    into.sampleRate = reader->sampleRate;
    into.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

    if (! reader->read (&into.buffer, 0, (int) reader->lengthInSamples, 0, true, true))
        return Outcome::unreadable;

    return Outcome::loaded;
}
} // namespace AudioFileLoading
