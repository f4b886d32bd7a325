#include "AudioFileLoading.h"

#include <algorithm>
#include <limits>

namespace AudioFileLoading
{
bool aiffMetadataIsPlausible (juce::InputStream& in)
{
    constexpr int minimumEntryBytes = 8;   // MARK: id, position, an empty name; COMT: time, marker, length
    const auto total = in.getTotalLength();
    bool plausible = true;

    in.setPosition (0);
    if (in.readInt() == (int) juce::ByteOrder::littleEndianInt ("FORM"))
    {
        const auto formLength = (juce::uint32) in.readIntBigEndian();
        const auto end = std::min (total, in.getPosition() + formLength);
        const auto kind = in.readInt();

        if (kind == (int) juce::ByteOrder::littleEndianInt ("AIFF") || kind == (int) juce::ByteOrder::littleEndianInt ("AIFC"))
        {
            // As the reader walks them; each pass moves past at least a chunk's header.
            while (plausible && in.getPosition() < end && ! in.isExhausted())
            {
                const auto type = in.readInt();
                const auto length = (juce::uint32) in.readIntBigEndian();
                const auto chunkEnd = in.getPosition() + length;

                if (type == (int) juce::ByteOrder::littleEndianInt ("MARK") || type == (int) juce::ByteOrder::littleEndianInt ("COMT"))
                {
                    const auto entries = (juce::int64) (juce::uint16) in.readShortBigEndian();
                    plausible = entries * minimumEntryBytes <= total - in.getPosition();
                }

                in.setPosition (chunkEnd + (chunkEnd & 1));
            }
        }
    }

    in.setPosition (0);
    return plausible;
}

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
