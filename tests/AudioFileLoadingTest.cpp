// The renderer's reading of whole audio files (tools/AudioFileLoading): real files of every
// format load to the length they declare; a header that claims more audio than its file
// can hold is refused before anything is allocated (found by the audio-file fuzzer: a
// 217-byte FLAC file asked for 3.3 GB).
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
    const char* format;     // the format the renderer picks by extension
    Outcome outcome;
};

Outcome load (const juce::MemoryBlock& bytes, const char* formatName, AudioFileLoading::LoadedAudio& audio,
              juce::int64* declared = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (formats.getKnownFormat (i)->getFormatName().containsIgnoreCase (formatName))
        {
            std::unique_ptr<juce::AudioFormatReader> reader (
                formats.getKnownFormat (i)->createReaderFor (new juce::MemoryInputStream (bytes, false), true));
            if (reader != nullptr && declared != nullptr)
                *declared = reader->lengthInSamples;
            return AudioFileLoading::readWhole (reader.get(), audio);
        }
    ADD_FAILURE() << "no format " << formatName;
    return Outcome::notAudio;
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
        out.writeShort ((short) (i * 100));
    return out.getMemoryBlock();
}
} // namespace

TEST_P (AudioFileLoadingTable, LoadsRealFilesAndRefusesForgedLengths)
{
    const auto& c = GetParam();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (fuzzDir.getChildFile (c.file).loadFileAsData (bytes)) << c.file;

    AudioFileLoading::LoadedAudio audio;
    juce::int64 declared = -1;
    EXPECT_EQ ((int) load (bytes, c.format, audio, &declared), (int) c.outcome) << c.file;

    if (c.outcome == Outcome::loaded)
    {
        EXPECT_EQ (audio.buffer.getNumSamples(), (int) declared);
        EXPECT_GT (audio.buffer.getMagnitude (0, audio.buffer.getNumSamples()), 0.1f);
    }
}

INSTANTIATE_TEST_SUITE_P (Files, AudioFileLoadingTable, ::testing::Values (
    LoadCase { "seeds/audio-file/mono-16bit.wav", "WAV", Outcome::loaded },
    LoadCase { "seeds/audio-file/mono-8bit.wav", "WAV", Outcome::loaded },
    LoadCase { "seeds/audio-file/stereo-float.wav", "WAV", Outcome::loaded },
    LoadCase { "seeds/audio-file/stereo-24bit.aiff", "AIFF", Outcome::loaded },
    LoadCase { "seeds/audio-file/mono.flac", "FLAC", Outcome::loaded },
    LoadCase { "seeds/audio-file/stereo.flac", "FLAC", Outcome::loaded },
    LoadCase { "seeds/audio-file/mono.ogg", "Ogg", Outcome::loaded },
    LoadCase { "seeds/audio-file/three-channels.wav", "WAV", Outcome::badChannelCount },
    LoadCase { "regressions/audio-file/oom-bdaa80553bc325809739c16b4d32aedcb64de41b", "FLAC", Outcome::implausibleLength },
    LoadCase { "regressions/audio-file/oom-88e52ed153eccc93c86c8cb3788aa0291c204d46", "AIFF", Outcome::implausibleLength }),
    [] (const auto& param) { return juce::String (param.param.file).fromLastOccurrenceOf ("/", false, false).replaceCharacters ("-.", "__").toStdString(); });

TEST (AudioFileLoading, TruncatedWavStillLoadsToItsDeclaredLengthButAForgedOneIsRefused)
{
    AudioFileLoading::LoadedAudio audio;

    // Cut short by a little: read as before, the missing end as silence.
    EXPECT_EQ ((int) load (wav (1000, 600), "WAV", audio), (int) Outcome::loaded);
    EXPECT_EQ (audio.buffer.getNumSamples(), 1000);
    EXPECT_EQ (audio.buffer.getMagnitude (0, 600, 400), 0.0f);
    EXPECT_GT (audio.buffer.getMagnitude (0, 0, 600), 0.0f);

    // A header asking for half a billion frames in a few dozen bytes.
    EXPECT_EQ ((int) load (wav (500000000u, 10), "WAV", audio), (int) Outcome::implausibleLength);
}
