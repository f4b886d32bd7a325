// libFuzzer target: the renderer's audio-file loading (through libsndfile) on arbitrary
// bytes, read whole through the renderer's own loading code.
#include <JuceHeader.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "AudioFileLoading.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    AudioFileLoading::LoadedAudio audio;
    if (AudioFileLoading::readBytes (data, size, audio) == AudioFileLoading::Outcome::loaded)
    {
        // What the renderer goes on to use must be consistent with what it checked.
        const int channels = audio.buffer.getNumChannels();
        if (channels < 1 || channels > 2 || channels != audio.channelsFound
            || ! (audio.sampleRate >= 1000.0 && audio.sampleRate <= 768000.0))
        {
            std::fprintf (stderr, "audio file fuzzer: the buffer does not match what was checked\n");
            std::abort();
        }
    }
    return 0;
}
