// libFuzzer target: the renderer's audio-file loading on arbitrary bytes. The bytes are
// offered to each format the renderer reads (WAV, AIFF, FLAC, Ogg Vorbis), as a file
// with that format's extension would be, and read whole through the renderer's own
// loading code.
#include <JuceHeader.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "AudioFileLoading.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::AudioFormatManager formats;
    if (formats.getNumKnownFormats() == 0)
        formats.registerBasicFormats();

    // The renderer refuses such a file before any reader sees it.
    juce::MemoryInputStream check (data, size, false);
    if (! AudioFileLoading::aiffMetadataIsPlausible (check))
        return 0;

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* stream = new juce::MemoryInputStream (data, size, false);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.getKnownFormat (i)->createReaderFor (stream, true));

        AudioFileLoading::LoadedAudio audio;
        if (AudioFileLoading::readWhole (reader.get(), audio) == AudioFileLoading::Outcome::loaded)
        {
            // What the renderer goes on to use must be consistent with what it checked.
            if (audio.buffer.getNumChannels() != (int) reader->numChannels
                || audio.buffer.getNumSamples() != (int) reader->lengthInSamples)
            {
                std::fprintf (stderr, "audio file fuzzer: the buffer does not match the reader\n");
                std::abort();
            }
        }
    }

    return 0;
}
