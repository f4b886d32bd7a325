// Audio files in the tests through libsndfile, the library the renderer reads and writes
// them with: nothing shipped reads audio through JUCE, so JUCE is built without its FLAC
// and Ogg Vorbis formats (its WAV and AIFF readers remain, and the tests still use them
// where a reader independent of the renderer's own library is the point).
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <utility>
#include <vector>

namespace soundfiles
{
// The file's samples as floats (integer formats scaled to -1 to 1) and its rate, or an
// empty buffer and 0 when libsndfile cannot read it.
inline std::pair<juce::AudioBuffer<float>, double> read (const juce::File& file)
{
    SF_INFO info {};
    SNDFILE* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (sf == nullptr)
        return {};
    std::vector<float> interleaved ((size_t) info.frames * (size_t) info.channels);
    const auto got = (int) sf_readf_float (sf, interleaved.data(), info.frames);
    sf_close (sf);

    juce::AudioBuffer<float> b (info.channels, got);
    for (int ch = 0; ch < info.channels; ++ch)
        for (int i = 0; i < got; ++i)
            b.setSample (ch, i, interleaved[(size_t) i * (size_t) info.channels + (size_t) ch]);
    return { b, (double) info.samplerate };
}

// Writes `audio` in libsndfile's `format` (for example SF_FORMAT_FLAC | SF_FORMAT_PCM_16).
inline bool write (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int format)
{
    file.deleteFile();
    SF_INFO info {};
    info.samplerate = (int) rate;
    info.channels = audio.getNumChannels();
    info.format = format;
    SNDFILE* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (sf == nullptr)
        return false;
    std::vector<float> interleaved ((size_t) audio.getNumSamples() * (size_t) info.channels);
    for (int ch = 0; ch < info.channels; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            interleaved[(size_t) i * (size_t) info.channels + (size_t) ch] = audio.getSample (ch, i);
    const bool whole = sf_writef_float (sf, interleaved.data(), audio.getNumSamples()) == audio.getNumSamples();
    return sf_close (sf) == 0 && whole;
}
} // namespace soundfiles
