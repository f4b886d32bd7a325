// The renderer's reading of whole audio files (tools/AudioFileLoading, through libsndfile):
// real files of every format load with their channels, rate and length, and the samples
// of integer formats scale as JUCE's readers scaled them (bit for bit); a header that
// claims more audio than its file can hold is refused before anything is allocated (found
// by the audio-file fuzzer: a 217-byte FLAC file asked for 3.3 GB).
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "AudioFileLoading.h"

namespace
{
using AudioFileLoading::Outcome;

const juce::File fuzzDir (KORVANE_FUZZ_DIR);

struct LoadCase
{
    const char* file;       // under tests/fuzz/
    Outcome outcome;
};

Outcome load (const juce::MemoryBlock& bytes, AudioFileLoading::LoadedAudio& audio)
{
    return AudioFileLoading::readBytes (bytes.getData(), bytes.getSize(), audio);
}

// What JUCE's own readers make of the same bytes, or an empty buffer.
juce::AudioBuffer<float> readWithJuce (const juce::MemoryBlock& bytes)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.getKnownFormat (i)->createReaderFor (new juce::MemoryInputStream (bytes, false), true));
        if (reader != nullptr && reader->lengthInSamples > 0)
        {
            juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&b, 0, b.getNumSamples(), 0, true, true);
            return b;
        }
    }
    return {};
}

class AudioFileLoadingTable : public ::testing::TestWithParam<LoadCase> {};

// A little-endian 16-bit mono WAV header that declares `frames` frames, with `present` of them.
juce::MemoryBlock wav (juce::uint32 frames, int present)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + frames * 2));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);          // PCM
    out.writeShort (1);          // mono
    out.writeInt (8000);
    out.writeInt (16000);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) (frames * 2));
    for (int i = 0; i < present; ++i)
        out.writeShort ((short) (i * 100 - 30000));
    return out.getMemoryBlock();
}
} // namespace

TEST_P (AudioFileLoadingTable, LoadsRealFilesAsJuceDidAndRefusesForgedOnes)
{
    const auto& c = GetParam();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (fuzzDir.getChildFile (c.file).loadFileAsData (bytes)) << c.file;

    AudioFileLoading::LoadedAudio audio;
    EXPECT_EQ ((int) load (bytes, audio), (int) c.outcome) << c.file;

    if (c.outcome == Outcome::loaded)
    {
        EXPECT_GT (audio.buffer.getMagnitude (0, audio.buffer.getNumSamples()), 0.1f);

        // The same samples as JUCE's readers gave (Ogg aside: its decoders may differ in
        // the last bits).
        if (! juce::String (c.file).endsWith (".ogg"))
        {
            const auto juce = readWithJuce (bytes);
            ASSERT_EQ (juce.getNumChannels(), audio.buffer.getNumChannels()) << c.file;
            ASSERT_EQ (juce.getNumSamples(), audio.buffer.getNumSamples()) << c.file;
            for (int ch = 0; ch < juce.getNumChannels(); ++ch)
                EXPECT_EQ (std::memcmp (juce.getReadPointer (ch), audio.buffer.getReadPointer (ch),
                                        sizeof (float) * (size_t) juce.getNumSamples()), 0) << c.file << " channel " << ch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Files, AudioFileLoadingTable, ::testing::Values (
    LoadCase { "seeds/audio-file/mono-16bit.wav", Outcome::loaded },
    LoadCase { "seeds/audio-file/mono-8bit.wav", Outcome::loaded },
    LoadCase { "seeds/audio-file/stereo-float.wav", Outcome::loaded },
    LoadCase { "seeds/audio-file/stereo-24bit.aiff", Outcome::loaded },
    LoadCase { "seeds/audio-file/mono.flac", Outcome::loaded },
    LoadCase { "seeds/audio-file/stereo.flac", Outcome::loaded },
    LoadCase { "seeds/audio-file/mono.ogg", Outcome::loaded },
    LoadCase { "seeds/audio-file/three-channels.wav", Outcome::badChannelCount },
    // A 217-byte FLAC file whose header asks for 3.3 GB: libsndfile refuses it outright.
    LoadCase { "regressions/audio-file/oom-bdaa80553bc325809739c16b4d32aedcb64de41b", Outcome::notAudio },
    // A 101-byte WAV over whose INFO chunk libsndfile loops without end: given up on.
    LoadCase { "regressions/audio-file/timeout-b5eb7f12a530ed872fb01763768086c222aa2e1d", Outcome::headerNeverEnds }),
    [] (const auto& param) { return juce::String (param.param.file).fromLastOccurrenceOf ("/", false, false).replaceCharacters ("-.", "__").toStdString(); });

TEST (AudioFileLoading, TruncatedOrForgedWavLoadsWhatItHolds)
{
    AudioFileLoading::LoadedAudio audio;

    // Cut short: the frames that are there.
    EXPECT_EQ ((int) load (wav (1000, 600), audio), (int) Outcome::loaded);
    EXPECT_EQ (audio.buffer.getNumSamples(), 600);
    EXPECT_GT (audio.buffer.getMagnitude (0, 0, 600), 0.0f);

    // A header asking for half a billion frames in a few dozen bytes allocates nothing of it.
    EXPECT_EQ ((int) load (wav (500000000u, 10), audio), (int) Outcome::loaded);
    EXPECT_EQ (audio.buffer.getNumSamples(), 10);
}

TEST (AudioFileLoading, NotAudioIsRefused)
{
    AudioFileLoading::LoadedAudio audio;
    const juce::MemoryBlock text ("this is not audio\n", 18);
    EXPECT_EQ ((int) load (text, audio), (int) Outcome::notAudio);
    EXPECT_EQ ((int) load (juce::MemoryBlock(), audio), (int) Outcome::notAudio);
}
