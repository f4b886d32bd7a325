// The renderer's reading of whole audio files (tools/AudioFileLoading, through libsndfile):
// real files of every format load with their channels, rate and length, and the samples
// of WAV and AIFF scale as JUCE's readers scale them (bit for bit), FLAC's as written; a header that
// claims more audio than its file can hold is refused before anything is allocated (found
// by the audio-file fuzzer: a 217-byte FLAC file asked for 3.3 GB).
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "AudioFileLoading.h"
#include "SoundFiles.h"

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

        // The same samples as JUCE's readers give. JUCE is built here with WAV and AIFF
        // alone; FLAC's samples are checked against what was written, below.
        if (! juce::String (c.file).endsWith (".ogg") && ! juce::String (c.file).endsWith (".flac"))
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
    // A 101-byte WAV over whose INFO chunk libsndfile loops without end: refused before
    // libsndfile reads it.
    LoadCase { "regressions/audio-file/timeout-b5eb7f12a530ed872fb01763768086c222aa2e1d", Outcome::damagedMetadata }),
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

// libsndfile takes a FLAC file's count of frames as it stands: a real one of 100 000
// frames claiming a billion loads its 100 000, the buffer grown with what decodes, and
// they are the samples the file held before its count was forged.
TEST (AudioFileLoading, FlacClaimingABillionFramesLoadsWhatDecodes)
{
    constexpr int frames = 100000;
    juce::AudioBuffer<float> noise (1, frames);
    juce::Random random (3);
    for (int i = 0; i < frames; ++i)
        noise.setSample (0, i, random.nextFloat() - 0.5f);

    juce::MemoryBlock bytes;
    juce::AudioBuffer<float> held;
    {
        juce::TemporaryFile file (".flac");
        ASSERT_TRUE (soundfiles::write (file.getFile(), noise, 48000.0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
        ASSERT_TRUE (file.getFile().loadFileAsData (bytes));
        held = soundfiles::read (file.getFile()).first;
    }
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    b[21] = (juce::uint8) (b[21] & 0xf0);   // STREAMINFO's frame count: 1 000 000 000
    b[22] = 0x3b;
    b[23] = 0x9a;
    b[24] = 0xca;
    b[25] = 0x00;

    AudioFileLoading::LoadedAudio audio;
    ASSERT_EQ ((int) load (bytes, audio), (int) Outcome::loaded);
    EXPECT_EQ (audio.framesClaimed, 1000000000);
    ASSERT_EQ (audio.buffer.getNumSamples(), frames);
    ASSERT_EQ (held.getNumSamples(), frames);
    EXPECT_EQ (std::memcmp (held.getReadPointer (0), audio.buffer.getReadPointer (0), sizeof (float) * frames), 0);
}

namespace
{
juce::MemoryBlock bytesOf (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& p : parts)
        all.append (p.getData(), p.getSize());
    return all;
}

juce::MemoryBlock text (const char* t, size_t size) { return juce::MemoryBlock (t, size); }

juce::MemoryBlock number (juce::uint32 v, bool bigEndian = false)
{
    juce::MemoryOutputStream out;
    bigEndian ? out.writeIntBigEndian ((int) v) : out.writeInt ((int) v);
    return out.getMemoryBlock();
}

juce::MemoryBlock chunk (const char* id, juce::uint32 claimedSize, const juce::MemoryBlock& body, bool bigEndian = false)
{
    return bytesOf ({ text (id, 4), number (claimedSize, bigEndian), body });
}

juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& body, bool bigEndian = false)
{
    return chunk (id, (juce::uint32) body.getSize(), body, bigEndian);
}

// A 16-bit mono 8 kHz WAV (RIFX: big-endian) of ten frames with `metadata` between the
// format and the audio, and `after` past the audio.
juce::MemoryBlock riff (const juce::MemoryBlock& metadata, const juce::MemoryBlock& after = {}, bool bigEndian = false)
{
    juce::MemoryOutputStream format;
    for (auto v : { 1, 1 })
        bigEndian ? format.writeShortBigEndian ((short) v) : format.writeShort ((short) v);
    bigEndian ? format.writeIntBigEndian (8000) : format.writeInt (8000);
    bigEndian ? format.writeIntBigEndian (16000) : format.writeInt (16000);
    for (auto v : { 2, 16 })
        bigEndian ? format.writeShortBigEndian ((short) v) : format.writeShort ((short) v);
    juce::MemoryOutputStream audio;
    for (int i = 0; i < 10; ++i)
        bigEndian ? audio.writeShortBigEndian ((short) (i * 3000)) : audio.writeShort ((short) (i * 3000));

    const auto body = bytesOf ({ text ("WAVE", 4), chunk ("fmt ", format.getMemoryBlock(), bigEndian), metadata,
                                 chunk ("data", audio.getMemoryBlock(), bigEndian), after });
    return chunk (bigEndian ? "RIFX" : "RIFF", body, bigEndian);
}

// An item claiming 0xfffffff8 bytes: counted as read, it takes a reader's 32-bit count
// of bytes back by 8, for ever. Made when asked (JUCE's streams must not run before
// JUCE's own statics are constructed).
juce::MemoryBlock wrappingItem() { return chunk ("ICMT", 0xfffffff8u, text ("abcdefgh", 8)); }
juce::MemoryBlock goodItems (bool bigEndian = false)
{
    return bytesOf ({ chunk ("INAM", text ("name\0\0", 6), bigEndian), chunk ("ICMT", text ("odd\0\0", 5), bigEndian), text ("\0", 1) });
}

// The file's bytes are kept as a std::string: gtest keeps the table until after JUCE's
// leak detector has counted what is left at exit.
struct MetadataCase
{
    MetadataCase (const char* n, const juce::MemoryBlock& f, Outcome o)
        : name (n), file (static_cast<const char*> (f.getData()), f.getSize()), outcome (o) {}

    const char* name;
    std::string file;
    Outcome outcome;
};

void PrintTo (const MetadataCase& c, std::ostream* os) { *os << c.name; }

class AudioFileMetadata : public ::testing::TestWithParam<MetadataCase> {};
} // namespace

// RIFF metadata is checked before libsndfile reads it: a LIST or INFO chunk whose items
// do not fit in it, or which does not fit in the file, is refused; sound ones are read.
TEST_P (AudioFileMetadata, ListAndInfoChunksMustFit)
{
    AudioFileLoading::LoadedAudio audio;
    EXPECT_EQ ((int) load (juce::MemoryBlock (GetParam().file.data(), GetParam().file.size()), audio), (int) GetParam().outcome);
    if (GetParam().outcome == Outcome::loaded)
    {
        EXPECT_EQ (audio.buffer.getNumSamples(), 10);
    }
}

INSTANTIATE_TEST_SUITE_P (Table, AudioFileMetadata, ::testing::Values (
    MetadataCase { "soundList", riff (chunk ("LIST", bytesOf ({ text ("INFO", 4), goodItems() }))), Outcome::loaded },
    MetadataCase { "soundInfo", riff (chunk ("INFO", goodItems())), Outcome::loaded },
    MetadataCase { "soundListAfterTheAudio", riff ({}, chunk ("LIST", bytesOf ({ text ("INFO", 4), goodItems() }))), Outcome::loaded },
    MetadataCase { "soundRifxList", riff (chunk ("LIST", bytesOf ({ text ("INFO", 4), goodItems (true) }), true), {}, true), Outcome::loaded },
    // The last item odd-sized and its pad byte outside the list: the list's size leaves it out.
    MetadataCase { "oddLastItemPaddedOutsideTheList",
                   riff (bytesOf ({ chunk ("LIST", bytesOf ({ text ("INFO", 4), chunk ("ICMT", text ("odd", 3)) })), text ("\0", 1) })),
                   Outcome::loaded },
    MetadataCase { "infoItemWraps", riff (chunk ("INFO", wrappingItem())), Outcome::damagedMetadata },
    MetadataCase { "listItemWraps", riff (chunk ("LIST", bytesOf ({ text ("INFO", 4), goodItems(), wrappingItem() }))), Outcome::damagedMetadata },
    MetadataCase { "listItemWrapsAfterTheAudio", riff ({}, chunk ("LIST", bytesOf ({ text ("adtl", 4), wrappingItem() }))),
                   Outcome::damagedMetadata },
    MetadataCase { "listItemLongerThanTheList", riff (chunk ("LIST", bytesOf ({ text ("INFO", 4), chunk ("ICMT", 1000, text ("abcd", 4)) }))),
                   Outcome::damagedMetadata },
    MetadataCase { "listLongerThanTheFile", riff (chunk ("LIST", 100000, bytesOf ({ text ("INFO", 4), goodItems() }))),
                   Outcome::damagedMetadata },
    MetadataCase { "rifxItemWraps", riff (chunk ("INFO", chunk ("ICMT", 0xfffffff8u, text ("abcdefgh", 8), true), true), {}, true),
                   Outcome::damagedMetadata },
    // An item's header that runs over the list's end must still fit in the file.
    MetadataCase { "itemHeaderOverTheListsEnd",
                   riff (bytesOf ({ chunk ("LIST", bytesOf ({ text ("INFO", 4), text ("ICMT", 4) })), number (0xfffffff8u) })),
                   Outcome::damagedMetadata }),
    [] (const auto& param) { return std::string (param.param.name); });

// Every input the audio-file fuzzer once failed on is read or refused by the checks
// before libsndfile, never given up on while its header is read (which leaves a thread
// spinning until the program ends).
TEST (AudioFileLoading, NoFuzzRegressionLeavesAReaderBehind)
{
    for (const auto& f : fuzzDir.getChildFile ("regressions/audio-file").findChildFiles (juce::File::findFiles, false))
    {
        if (f.getFileName().startsWith ("README"))
            continue;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (f.loadFileAsData (bytes)) << f.getFileName();
        AudioFileLoading::LoadedAudio audio;
        EXPECT_NE ((int) load (bytes, audio), (int) Outcome::headerNeverEnds) << f.getFileName();
    }
}

TEST (AudioFileLoading, NotAudioIsRefused)
{
    AudioFileLoading::LoadedAudio audio;
    const juce::MemoryBlock text ("this is not audio\n", 18);
    EXPECT_EQ ((int) load (text, audio), (int) Outcome::notAudio);
    EXPECT_EQ ((int) load (juce::MemoryBlock(), audio), (int) Outcome::notAudio);
}
