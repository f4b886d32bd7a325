// korvane-render end to end: real files in a scratch folder, the real binary.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <tuple>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FactoryPresets.h"
#include "PitchAnalysis.h"
#include "PluginProcessor.h"
#include "SoundFiles.h"

namespace
{
struct Result
{
    int exitCode;
    juce::String output;
};

class Renderer : public ::testing::Test
{
protected:
    juce::TemporaryFile scratchHolder;
    juce::File dir;

    void SetUp() override
    {
        dir = scratchHolder.getFile();
        ASSERT_TRUE (dir.createDirectory());
    }

    void TearDown() override { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

    // Runs from the scratch folder so relative names and the demo land there. `limits`
    // (ulimit commands) apply to the renderer alone. One that hangs is killed after a
    // generous 300 s, and its status (137) says so.
    Result run (juce::StringArray args, const juce::File& cwd = {}, const juce::String& limits = {}) const
    {
        juce::StringArray command { "/bin/sh", "-c", limits + " cd \"$0\" && exec timeout -s KILL 300 \"$@\"",
                                    (cwd == juce::File() ? dir : cwd).getFullPathName(), KORVANE_RENDER_PATH };
        command.addArray (args);
        juce::ChildProcess child;
        if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return { -1, "could not start" };
        const auto text = child.readAllProcessOutput();
        child.waitForProcessToFinish (60000);
        return { (int) child.getExitCode(), text };
    }

    // Writes a float WAV: a noisy, pulsing "voice" or a saw "synth".
    juce::File writeWav (const juce::String& name, int channels, double rate, int length, bool saw) const
    {
        juce::AudioBuffer<float> b (channels, length);
        juce::Random random (42 + channels);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                b.setSample (ch, i, saw ? (float) (std::fmod (i * (110.0 + ch) / rate, 1.0) - 0.5)
                                        : (random.nextFloat() - 0.5f) * (float) (0.5 + 0.5 * std::sin (i * 0.0005)));
        return writeBuffer (name, b, rate);
    }

    juce::File writeBuffer (const juce::String& name, const juce::AudioBuffer<float>& b, double rate) const
    {
        const auto f = file (name);
        f.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (f), rate,
                                                                          (unsigned) b.getNumChannels(), 32, {}, 0));
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return f;
    }

    // WAV and AIFF through JUCE's readers, a reader other than the renderer's own; the
    // other formats through libsndfile (JUCE is built here without them).
    static std::pair<juce::AudioBuffer<float>, double> read (const juce::File& f)
    {
        juce::AudioFormatManager m;
        m.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> r (m.createReaderFor (f));
        if (r == nullptr)
            return soundfiles::read (f);
        juce::AudioBuffer<float> b ((int) r->numChannels, (int) r->lengthInSamples);
        r->read (&b, 0, b.getNumSamples(), 0, true, true);
        return { b, r->sampleRate };
    }

    static bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // The XML text of a saved state, after its 8-byte header.
    juce::String stateText (const juce::String& name) const
    {
        juce::MemoryBlock data;
        if (! file (name).loadFileAsData (data) || data.getSize() < 9)
            return {};
        return juce::String::fromUTF8 (static_cast<const char*> (data.getData()) + 8, (int) data.getSize() - 9);
    }

    bool leftovers() const
    {
        return dir.findChildFiles (juce::File::findFiles, false, "*korvane-tmp*").size() > 0;
    }

    // A type 0 Standard MIDI File of channel messages at the given seconds (in order), at
    // 480 ticks per quarter note and the default 120 beats per minute: 960 ticks a second.
    juce::File writeMidi (const juce::String& name, const std::vector<std::pair<double, std::vector<juce::uint8>>>& events) const
    {
        juce::MemoryOutputStream body;
        int tick = 0;
        for (const auto& [seconds, bytes] : events)
        {
            const int at = juce::roundToInt (seconds * 960.0);
            body.writeByte ((char) (0x80 | ((at - tick) >> 7)));   // two-byte delta: below 16384 ticks
            body.writeByte ((char) ((at - tick) & 0x7f));
            body.write (bytes.data(), bytes.size());
            tick = at;
        }
        body.write ("\x00\xff\x2f\x00", 4);
        return writeMidiTrack (name, body, 480);
    }

    // A type 0 Standard MIDI File of one track: `track` (ending in its end-of-track event)
    // at `ticksPerQuarter`.
    juce::File writeMidiTrack (const juce::String& name, const juce::MemoryOutputStream& track, int ticksPerQuarter) const
    {
        juce::MemoryOutputStream midi;
        midi.write ("MThd", 4);
        midi.writeIntBigEndian (6);
        midi.writeShortBigEndian (0);
        midi.writeShortBigEndian (1);
        midi.writeShortBigEndian ((short) ticksPerQuarter);
        midi.write ("MTrk", 4);
        midi.writeIntBigEndian ((int) track.getDataSize());
        midi.write (track.getData(), track.getDataSize());
        const auto f = file (name);
        f.replaceWithData (midi.getData(), midi.getDataSize());
        return f;
    }
};
} // namespace

TEST_F (Renderer, WithoutCarrierTheVoicePassesThrough)
{
    const auto voice = writeWav ("voice.wav", 2, 48000.0, 20000, false);
    const auto r = run ({ "--modulator", "voice.wav", "--output", "out.wav", "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (identical (read (file ("out.wav")).first, read (voice).first));
}

TEST_F (Renderer, VocodesAndIsRepeatableAndBlockSizeIndependent)
{
    writeWav ("voice.wav", 2, 48000.0, 30000, false);
    writeWav ("synth.wav", 1, 48000.0, 30000, true);

    ASSERT_EQ (run ({ "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "a.wav" }).exitCode, 0);
    ASSERT_EQ (run ({ "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "b.wav" }).exitCode, 0);
    ASSERT_EQ (run ({ "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "c.wav", "--block-size", "97" }).exitCode, 0);

    const auto [a, rate] = read (file ("a.wav"));
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (a.getNumChannels(), 2);
    EXPECT_EQ (a.getNumSamples(), 30000);
    EXPECT_GT (a.getMagnitude (0, 30000), 0.01f);
    EXPECT_FALSE (identical (a, read (file ("voice.wav")).first));
    EXPECT_TRUE (identical (a, read (file ("b.wav")).first));
    EXPECT_TRUE (identical (a, read (file ("c.wav")).first));
    // Run to run, the files are identical byte for byte.
    juce::MemoryBlock first, second;
    file ("a.wav").loadFileAsData (first);
    file ("b.wav").loadFileAsData (second);
    EXPECT_EQ (first, second);
}

// --split renders one stereo file (voice left, synth right) through Korvane Split: the
// same samples as the voice and synth rendered as two mono files through Korvane.
TEST_F (Renderer, SplitFileGivesKorvanesMonoResult)
{
    const int length = 30000;
    writeWav ("voice.wav", 1, 48000.0, length, false);
    writeWav ("synth.wav", 1, 48000.0, length, true);
    juce::AudioBuffer<float> both (2, length);
    both.copyFrom (0, 0, read (file ("voice.wav")).first, 0, 0, length);
    both.copyFrom (1, 0, read (file ("synth.wav")).first, 0, 0, length);
    writeBuffer ("both.wav", both, 48000.0);

    const auto a = run ({ "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "korvane.wav",
                          "--set", "dbBand16=1", "--set", "dbBand32=0", "--set", "dbFormant=0.7", "--quiet" });
    const auto b = run ({ "--split", "both.wav", "--output", "split.wav",
                          "--set", "dbBand16=1", "--set", "dbBand32=0", "--set", "dbFormant=0.7", "--quiet" });
    ASSERT_EQ (a.exitCode, 0) << a.output;
    ASSERT_EQ (b.exitCode, 0) << b.output;

    const auto korvane = read (file ("korvane.wav")).first;
    const auto split = read (file ("split.wav")).first;
    EXPECT_EQ (split.getNumChannels(), 1);
    EXPECT_GT (split.getMagnitude (0, length), 0.01f);
    EXPECT_TRUE (identical (split, korvane));
}

TEST_F (Renderer, SetsParametersAndWritesState)
{
    writeWav ("voice.wav", 1, 44100.0, 8000, false);
    writeWav ("synth.wav", 2, 44100.0, 8000, true);

    const auto r = run ({ "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "off.wav",
                          "--set", "dbEnable=0", "--set", "dbLow=0.25", "--state-out", "s.bin" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (identical (read (file ("off.wav")).first, read (file ("voice.wav")).first));

    const auto state = stateText ("s.bin");
    EXPECT_TRUE (state.contains ("dbEnable=\"0\""));
    EXPECT_TRUE (state.contains ("dbLow=\"0.25\""));

    // A restored state comes before --set.
    ASSERT_EQ (run ({ "--state-in", "s.bin", "--set", "dbMid=0.75", "--state-out", "t.bin" }).exitCode, 0);
    const auto restored = stateText ("t.bin");
    EXPECT_TRUE (restored.contains ("dbEnable=\"0\""));
    EXPECT_TRUE (restored.contains ("dbLow=\"0.25\""));
    EXPECT_TRUE (restored.contains ("dbMid=\"0.75")) << restored;   // the 0.001 grid's float of 0.75
}

TEST_F (Renderer, StateOutAloneWritesTheDefaultState)
{
    ASSERT_EQ (run ({ "--state-out", "s.bin" }).exitCode, 0);
    EXPECT_EQ (file ("s.bin").getSize(), 210);
}

TEST_F (Renderer, CarrierIsResampledPaddedOrCut)
{
    writeWav ("voice.wav", 2, 48000.0, 24000, false);
    writeWav ("short44.wav", 1, 44100.0, 4410, true);
    writeWav ("long.wav", 2, 48000.0, 96000, true);

    const auto r = run ({ "--modulator", "voice.wav", "--carrier", "short44.wav", "--output", "a.wav" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("resampling")) << r.output;
    const auto a = read (file ("a.wav")).first;
    EXPECT_EQ (a.getNumSamples(), 24000);
    // Past the end of the carrier (0.1 s) the output dies away to silence.
    EXPECT_LT (a.getMagnitude (20000, 4000), 1e-6f);
    EXPECT_GT (a.getMagnitude (0, 4000), 0.001f);

    ASSERT_EQ (run ({ "--modulator", "voice.wav", "--carrier", "long.wav", "--output", "b.wav" }).exitCode, 0);
    EXPECT_EQ (read (file ("b.wav")).first.getNumSamples(), 24000);
}

TEST_F (Renderer, WritesEveryOutputFormat)
{
    writeWav ("voice.wav", 2, 44100.0, 5000, false);
    writeWav ("synth.wav", 2, 44100.0, 5000, true);

    for (auto name : { "o.aiff", "o.flac", "o.ogg", "o.wav" })
    {
        const auto r = run ({ "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", name, "--quiet" });
        ASSERT_EQ (r.exitCode, 0) << name << ": " << r.output;
        const auto [audio, rate] = read (file (name));
        EXPECT_EQ (rate, 44100.0) << name;
        EXPECT_EQ (audio.getNumChannels(), 2) << name;
        EXPECT_NEAR (audio.getNumSamples(), 5000, 2048) << name;   // Ogg pads to its frames
    }
    // FLAC and AIFF can be read back as modulators too.
    EXPECT_EQ (run ({ "--modulator", "o.flac", "--carrier", "o.aiff", "--output", "again.wav" }).exitCode, 0);
}

TEST_F (Renderer, DemoRendersIntoTheCurrentFolder)
{
    const auto r = run ({});
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("korvane-demo.wav"));
    const auto [audio, rate] = read (file ("korvane-demo.wav"));
    EXPECT_GT (audio.getNumSamples(), (int) rate * 2);
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.05f);
}

// The answers that end the program before any rendering leave nothing behind: no object
// outlives the program (in a debug build JUCE reports leaked objects and asserts).
TEST_F (Renderer, HelpAndPresetListEndCleanly)
{
    const std::pair<juce::StringArray, const char*> cases[] = {
        { { "--help" }, "usage: korvane-render" },
        { { "-h" }, "usage: korvane-render" },
        { { "--set", "dbLow=0.5", "--help" }, "usage: korvane-render" },
        { { "--list-presets" }, "Classic Robot 16" },
        { { "--version" }, "korvane-render " KORVANE_VERSION "\n" },
    };
    for (const auto& [args, expected] : cases)
    {
        const auto r = run (args);
        EXPECT_EQ (r.exitCode, 0) << args.joinIntoString (" ") << "\n" << r.output;
        EXPECT_TRUE (r.output.contains (expected)) << args.joinIntoString (" ") << "\n" << r.output;
        EXPECT_FALSE (r.output.containsIgnoreCase ("leaked")) << args.joinIntoString (" ") << "\n" << r.output;
        EXPECT_FALSE (r.output.containsIgnoreCase ("assertion")) << args.joinIntoString (" ") << "\n" << r.output;
    }
}

// --list-presets names every preset; --preset sets all eleven values after --state-in and
// before each --set.
TEST_F (Renderer, PresetsListAndCombineWithStateAndSet)
{
    const auto list = run ({ "--list-presets" });
    ASSERT_EQ (list.exitCode, 0) << list.output;
    for (int i = 0; i < factorypresets::count; ++i)
        EXPECT_TRUE (list.output.contains (factorypresets::presets[i].name)) << factorypresets::presets[i].name;

    const auto& giant = *factorypresets::find ("Giant");
    ASSERT_EQ (run ({ "--state-out", "base.bin", "--set", "dbLow=0.1", "--set", "dbOut=0.9" }).exitCode, 0);
    const auto r = run ({ "--state-in", "base.bin", "--preset", "Giant", "--set", "dbMid=0.2", "--state-out", "s.bin" });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    KorvaneAudioProcessor p;
    juce::MemoryBlock data;
    ASSERT_TRUE (file ("s.bin").loadFileAsData (data));
    p.setStateInformation (data.getData(), (int) data.getSize());
    for (int k = 0; k < 11; ++k)
    {
        KorvaneAudioProcessor reference;
        reference.getParameters()[k]->setValueNotifyingHost (k == 5 ? 0.2f : giant.values[k]);
        EXPECT_EQ (p.getParameters()[k]->getValue(), reference.getParameters()[k]->getValue()) << "value " << k;
    }
}

// Measured on the demo: every preset plays at about the default's loudness (within 1 dB,
// set by each preset's OUT) and stays below full scale.
TEST_F (Renderer, PresetsAreLevelMatchedOnTheDemo)
{
    auto rms = [] (const juce::AudioBuffer<float>& b) { return b.getRMSLevel (0, 0, b.getNumSamples()); };
    ASSERT_EQ (run ({ "--quiet" }).exitCode, 0);
    const float reference = rms (read (file ("korvane-demo.wav")).first);

    for (int i = 0; i < factorypresets::count; ++i)
    {
        const char* name = factorypresets::presets[i].name;
        ASSERT_EQ (run ({ "--preset", name, "--quiet" }).exitCode, 0) << name;
        const auto audio = read (file ("korvane-demo.wav")).first;
        EXPECT_NEAR (juce::Decibels::gainToDecibels (rms (audio) / reference), 0.0f, 1.0f) << name;
        EXPECT_LT (audio.getMagnitude (0, audio.getNumSamples()), 1.0f) << name;
    }
}

// The demo's two inputs as files, in a folder the renderer makes: rendered as the README
// says, they give the demo itself, bit for bit; and the demo can go to --output.
TEST_F (Renderer, DemoInputsRenderIntoTheDemo)
{
    ASSERT_EQ (run ({ "--quiet" }).exitCode, 0);
    const auto r = run ({ "--demo-inputs", "inputs/new", "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto [speech, rate] = read (file ("inputs/new/korvane-demo-speech.wav"));
    const auto carrier = read (file ("inputs/new/korvane-demo-carrier.wav")).first;
    EXPECT_EQ (speech.getNumChannels(), 2);   // the speech on both sides, as the demo has it
    EXPECT_EQ (carrier.getNumSamples(), speech.getNumSamples());

    ASSERT_EQ (run ({ "--modulator", "inputs/new/korvane-demo-speech.wav", "--carrier", "inputs/new/korvane-demo-carrier.wav",
                      "--output", "again.wav", "--quiet" }).exitCode, 0);
    EXPECT_TRUE (identical (read (file ("again.wav")).first, read (file ("korvane-demo.wav")).first));

    ASSERT_EQ (run ({ "--output", "demo-here.wav", "--quiet" }).exitCode, 0);
    EXPECT_TRUE (identical (read (file ("demo-here.wav")).first, read (file ("korvane-demo.wav")).first));
}

// --carrier-midi: the built-in synth plays a melody under a noise voice. In each note's
// span the result's pitch is that note's (against every other pitch within half an
// octave of it), and between the notes, once the release has died away, it is near
// silent; both waves.
TEST_F (Renderer, CarrierMidiPlaysTheMelodyUnderTheVoice)
{
    const double rate = 44100.0;
    const int length = (int) (3.0 * rate);
    juce::AudioBuffer<float> noise (1, length);
    juce::Random random (5);
    for (int i = 0; i < length; ++i)
        noise.setSample (0, i, random.nextFloat() - 0.5f);
    writeBuffer ("voice.wav", noise, rate);

    const int a3 = 57, e4 = 64;
    writeMidi ("melody.mid", { { 0.5, { 0x90, (juce::uint8) a3, 100 } }, { 1.2, { 0x80, (juce::uint8) a3, 0 } },
                               { 1.8, { 0x90, (juce::uint8) e4, 100 } }, { 2.5, { 0x80, (juce::uint8) e4, 0 } } });

    auto hz = [] (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); };
    auto dBFS = [rate] (const juce::AudioBuffer<float>& b, double from, double to)
    {
        return juce::Decibels::gainToDecibels (b.getRMSLevel (0, (int) (from * rate), (int) ((to - from) * rate)), -200.0f);
    };

    juce::AudioBuffer<float> results[2];
    const char* waves[] = { "saw", "pulse" };
    for (int w = 0; w < 2; ++w)
    {
        const auto name = juce::String (waves[w]) + ".wav";
        const auto r = run ({ "--modulator", "voice.wav", "--carrier-midi", "melody.mid", "--synth-wave", waves[w], "--output", name });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (r.output.contains ("plays 2 notes")) << r.output;
        const auto [out, outRate] = read (file (name));
        ASSERT_EQ (out.getNumSamples(), length);
        results[w] = out;

        for (const auto& [note, from, to] : { std::tuple { a3, 0.6, 1.15 }, std::tuple { e4, 1.9, 2.45 } })
        {
            const auto* span = out.getReadPointer (0, (int) (from * rate));
            const int spanLength = (int) ((to - from) * rate);
            const double own = pitchanalysis::harmonicity (span, spanLength, rate, hz (note));
            EXPECT_GT (own, 10.0) << waves[w] << ": note " << note;
            for (int other = note - 6; other <= note + 6; ++other)
            {
                if (other != note)
                {
                    EXPECT_GT (own, pitchanalysis::harmonicity (span, spanLength, rate, hz (other)))
                        << waves[w] << ": note " << note << " against " << other;
                }
            }
        }

        EXPECT_LT (dBFS (out, 0.05, 0.45), -50.0f) << waves[w] << ": before the first note";
        EXPECT_LT (dBFS (out, 1.5, 1.75), -50.0f) << waves[w] << ": between the notes";
        EXPECT_LT (dBFS (out, 2.8, 3.0), -50.0f) << waves[w] << ": after the last note";
        EXPECT_GT (dBFS (out, 0.6, 1.15), -30.0f) << waves[w] << ": during the first note";
    }
    EXPECT_FALSE (identical (results[0], results[1]));
}

// What the renderer says about results a user would not expect, and the panel's own
// terms: each row runs the built renderer and checks its status, what it said and what
// it left.
struct SayCase
{
    const char* name;
    std::vector<const char*> args;
    int status;
    std::vector<const char*> says;      // each must appear in what it printed
    std::vector<const char*> saysNot;   // none may
    const char* writes;                 // the file it must leave, or null for none
};

void PrintTo (const SayCase& c, std::ostream* os) { *os << c.name; }

class RendererSays : public Renderer, public ::testing::WithParamInterface<SayCase> {};

TEST_P (RendererSays, AsAUserNeedsIt)
{
    writeWav ("voice.wav", 1, 48000.0, 9600, false);
    writeWav ("voice2.wav", 2, 48000.0, 9600, false);
    writeWav ("synth.wav", 1, 48000.0, 9600, true);
    writeWav ("synth2.wav", 2, 48000.0, 9600, true);
    writeWav ("short.wav", 1, 48000.0, 4800, true);
    writeWav ("voice44.wav", 1, 44100.0, 8820, false);
    {
        juce::AudioBuffer<float> silent (1, 9600);
        silent.clear();
        writeBuffer ("silent.wav", silent, 48000.0);
    }
    {
        juce::AudioBuffer<float> halfSilent (2, 9600);
        halfSilent.clear();
        halfSilent.copyFrom (0, 0, read (file ("voice.wav")).first, 0, 0, 9600);
        writeBuffer ("half-silent.wav", halfSilent, 48000.0);
        writeBuffer ("empty.wav", juce::AudioBuffer<float> (1, 0), 48000.0);
    }
    writeMidi ("notes.mid", { { 0.0, { 0x90, 60, 100 } }, { 0.3, { 0x80, 60, 0 } } });
    writeMidi ("late.mid", { { 0.0, { 0x90, 60, 100 } }, { 0.5, { 0x90, 64, 100 } } });
    writeMidi ("early.mid", { { 0.0, { 0x90, 60, 100 } }, { 0.05, { 0x80, 60, 0 } } });
    const auto voiceBefore = file ("voice.wav").loadFileAsString();

    const auto& c = GetParam();
    juce::StringArray args;
    for (auto* a : c.args)
        args.add (a);
    const auto r = run (args);

    EXPECT_EQ (r.exitCode, c.status) << r.output;
    for (auto* text : c.says)
        EXPECT_TRUE (r.output.contains (text)) << "missing '" << text << "' in: " << r.output;
    for (auto* text : c.saysNot)
        EXPECT_FALSE (r.output.contains (text)) << "unexpected '" << text << "' in: " << r.output;
    if (c.writes != nullptr)
        EXPECT_TRUE (file (c.writes).existsAsFile()) << c.writes;
    EXPECT_EQ (file ("voice.wav").loadFileAsString(), voiceBefore) << "an input was changed";
    EXPECT_FALSE (leftovers());
}

INSTANTIATE_TEST_SUITE_P (Table, RendererSays, ::testing::Values (
    // The peak after every render; what a format that clips cuts, and what to do.
    SayCase { "peakOfAWav", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "o.wav", "--set", "dbOut=12dB" },
              0, { "peak +", "dBFS", "warning: the peak (+", "is above full scale; 'o.wav' keeps it, but most players", "--normalize" },
              { "cut off" }, "o.wav" },
    SayCase { "aboveFullScaleInOgg", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "o.ogg", "--set", "dbOut=12dB", "--set", "dbIn=12dB" },
              0, { "warning: the peak (+", "'o.ogg' keeps it, but most players" }, { "cut off" }, "o.ogg" },
    SayCase { "aboveFullScaleInOpus", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "o.opus", "--set", "dbOut=12dB", "--set", "dbIn=12dB" },
              0, { "'o.opus' keeps it" }, { "cut off" }, "o.opus" },
    SayCase { "belowFullScale", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "o.ogg", "--set", "dbOut=-12dB" },
              0, { "peak -" }, { "warning" }, "o.ogg" },
    SayCase { "clippedInFlac", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "o.flac", "--set", "dbOut=12dB", "--set", "dbIn=12dB" },
              0, { "warning: ", "samples above full scale", "--normalize" }, {}, "o.flac" },
    SayCase { "warningEvenQuiet", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "o.aiff", "--set", "dbOut=12dB", "--set", "dbIn=12dB", "--quiet" },
              0, { "warning: " }, { "korvane-render: peak" }, "o.aiff" },
    SayCase { "normalized", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "o.flac", "--set", "dbOut=12dB", "--normalize=-3" },
              0, { "peak -3.0 dBFS" }, { "warning" }, "o.flac" },
    SayCase { "normalizedToTheDefault", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--normalize", "--output", "o.wav" },
              0, { "peak -1.0 dBFS" }, {}, "o.wav" },
    // The panel's terms, the band buttons, --name=value, presets in any case.
    SayCase { "units", { "--modulator=voice.wav", "--carrier=synth.wav", "--output=o.wav", "--set", "dbOut=-6dB",
                         "--set", "dbRelease=120ms", "--set", "dbFormant=-20%", "--set", "dbEnable=on", "--state-out=s.bin" },
              0, {}, { "notice" }, "s.bin" },
    SayCase { "bandsEight", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "o.wav", "--bands", "8" },
              0, {}, { "notice" }, "o.wav" },
    SayCase { "noBandSwitch", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "o.wav", "--set", "dbBand32=off" },
              0, { "notice: no band switch is on", "--bands 8" }, {}, "o.wav" },
    SayCase { "twoBandSwitches", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "o.wav", "--set", "dbBand8=1" },
              0, { "notice: more than one band switch", "32 bands" }, {}, "o.wav" },
    SayCase { "presetInAnyCase", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "o.wav", "--preset", "soft pad 8" },
              0, {}, { "notice" }, "o.wav" },
    // Notices about the voice and the carrier.
    SayCase { "noCarrier", { "--modulator", "voice.wav", "--output", "o.wav" },
              0, { "notice: no --carrier: the sidechain is off and the voice passes through unchanged", "--carrier-midi FILE" },
              {}, "o.wav" },
    SayCase { "emptyVoice", { "--modulator", "empty.wav", "--carrier", "synth.wav", "--output", "o.wav" },
              2, { "the voice 'empty.wav' holds no audio (0 samples)" }, {}, nullptr },
    SayCase { "stereoVoiceWithASilentRight", { "--modulator", "half-silent.wav", "--carrier", "synth.wav", "--output", "o.wav" },
              0, { "notice: the voice is stereo with a silent right channel: that side of the output is silent", "remix 1" },
              {}, "o.wav" },
    SayCase { "shortCarrier", { "--modulator", "voice.wav", "--carrier", "short.wav", "--output", "o.wav" },
              0, { "notice: the carrier (0.10 s) is shorter than the voice (0.20 s)", "silent from 0.10 s" }, {}, "o.wav" },
    SayCase { "silentCarrier", { "--modulator", "voice.wav", "--carrier", "silent.wav", "--output", "o.wav" },
              0, { "notice: the carrier is empty or silent" }, {}, "o.wav" },
    SayCase { "stereoCarrierMonoVoice", { "--modulator", "voice.wav", "--carrier", "synth2.wav", "--output", "o.wav" },
              0, { "notice: the voice is mono and the carrier stereo", "left channel" }, {}, "o.wav" },
    SayCase { "stereoBoth", { "--modulator", "voice2.wav", "--carrier", "synth2.wav", "--output", "o.wav" },
              0, {}, { "notice" }, "o.wav" },
    // Refused before anything is written.
    SayCase { "outputIsTheVoice", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "./voice.wav" },
              2, { "'./voice.wav' is the --modulator file" }, {}, nullptr },
    SayCase { "outputIsTheCarrier", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "synth.wav" },
              2, { "is the --carrier file" }, {}, nullptr },
    SayCase { "repeatedOption", { "--modulator", "voice.wav", "--modulator", "voice2.wav", "--output", "o.wav" },
              2, { "--modulator is given twice" }, {}, nullptr },
    SayCase { "levelOutOfRange", { "--modulator", "voice.wav", "--output", "o.wav", "--set", "dbOut=20dB" },
              2, { "dbOut", "-12dB to 12dB" }, {}, nullptr },
    SayCase { "releaseOutOfRange", { "--modulator", "voice.wav", "--output", "o.wav", "--set", "dbRelease=20ms" },
              2, { "50ms to 250ms" }, {}, nullptr },
    SayCase { "badBands", { "--modulator", "voice.wav", "--output", "o.wav", "--bands", "12" },
              2, { "--bands must be 8, 16 or 32" }, {}, nullptr },
    SayCase { "opus", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--output", "o.opus" }, 0, {}, {}, "o.opus" },
    SayCase { "opusAtARateItCannotHold", { "--modulator", "voice44.wav", "--output", "o.opus" },
              2, { "Opus holds only 8, 12, 16, 24 or 48 kHz" }, {}, nullptr },
    SayCase { "presetNearest", { "--modulator", "voice.wav", "--output", "o.wav", "--preset", "Clasic Robot" },
              2, { "the nearest is 'Classic Robot 16'" }, {}, nullptr },
    // The built-in synth: what it plays, and a melody that outlasts the voice.
    SayCase { "carrierMidi", { "--modulator", "voice.wav", "--carrier-midi", "notes.mid", "--output", "o.wav" },
              0, { "built-in synth (saw) plays 1 note from 'notes.mid'" }, { "notice" }, "o.wav" },
    SayCase { "carrierMidiPulse", { "--modulator", "voice2.wav", "--carrier-midi=notes.mid", "--synth-wave=Pulse", "--output", "o.wav" },
              0, { "built-in synth (pulse)" }, { "notice" }, "o.wav" },
    SayCase { "melodyEndsBeforeTheVoice", { "--modulator", "voice.wav", "--carrier-midi", "early.mid", "--output", "o.wav" },
              0, { "notice: the MIDI file's notes end at 0.10 s, before the voice (0.20 s): the output is silent from 0.10 s" },
              {}, "o.wav" },
    SayCase { "melodyLongerThanTheVoice", { "--modulator", "voice.wav", "--carrier-midi", "late.mid", "--output", "o.wav" },
              0, { "notice: the MIDI file's notes go on after the voice ends (0.20 s)" }, {}, "o.wav" },
    SayCase { "carrierMidiTwice", { "--modulator", "voice.wav", "--carrier-midi", "notes.mid", "--carrier-midi", "late.mid", "--output", "o.wav" },
              2, { "--carrier-midi is given twice" }, {}, nullptr },
    SayCase { "outputIsTheMidiFile", { "--modulator", "voice.wav", "--carrier-midi", "notes.mid", "--output", "notes.mid" },
              2, { "is the --carrier-midi file" }, {}, nullptr }),
    [] (const auto& info) { return std::string (info.param.name); });

// The band switches and units set what the panel would: --bands 8 as the editor's 8
// button, dB, ms, % and on/off as the readouts show them.
TEST_F (Renderer, UnitsAndBandsSetThePanelsValues)
{
    ASSERT_EQ (run ({ "--bands", "8", "--set", "dbOut=-6dB", "--set", "dbRelease=120ms", "--set", "dbFormant=-20%",
                      "--set", "dbEnable=off", "--set", "dbBand32=on", "--state-out", "s.bin" }).exitCode, 0);
    juce::MemoryBlock data;
    ASSERT_TRUE (file ("s.bin").loadFileAsData (data));
    KorvaneAudioProcessor p;
    p.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_FALSE (p.dbEnable->get());
    EXPECT_TRUE (p.dbBand8->get());
    EXPECT_FALSE (p.dbBand16->get());
    EXPECT_FALSE (p.dbBand32->get());   // --bands comes after --set
    EXPECT_FLOAT_EQ (p.dbOut->get(), 0.25f);
    EXPECT_FLOAT_EQ (p.dbRelease->get(), 0.35f);
    EXPECT_FLOAT_EQ (p.dbFormant->get(), 0.4f);
}

// --state-out FILE.xml writes the XML alone, a value a line, for a person to edit; any
// other name, the container hosts keep. --state-in reads either through the one parser of
// every state: an edited file, a hand-written one, and not a DOCTYPE.
TEST_F (Renderer, StateFilesInPlainXmlForAPerson)
{
    auto stateOf = [this] (const juce::String& name)
    {
        juce::MemoryBlock data;
        file (name).loadFileAsData (data);
        auto p = std::make_unique<KorvaneAudioProcessor>();
        p->setStateInformation (data.getData(), (int) data.getSize());
        return p;
    };

    auto r = run ({ "--set", "dbOut=0.25", "--state-out", "s.xml" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("wrote the panel's eleven values to 's.xml' as plain XML")) << r.output;
    const auto text = file ("s.xml").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MYPLUGINSETTINGS\n    dbEnable=\"1\"\n")) << text;
    EXPECT_TRUE (text.contains ("\n    dbOut=\"0.25\"\n/>\n")) << text;

    // Edited by hand, read back, and written as a container.
    file ("s.xml").replaceWithText (text.replace ("dbOut=\"0.25\"", "dbOut=\"0.75\"").replace ("dbBand32=\"1\"", "dbBand32=\"0\""));
    r = run ({ "--state-in", "s.xml", "--state-out", "t.bin" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("to 't.bin' as a saved state")) << r.output;
    const auto edited = stateOf ("t.bin");
    EXPECT_FLOAT_EQ (edited->dbOut->get(), 0.75f);
    EXPECT_FALSE (edited->dbBand32->get());

    // A few values written by hand, with no declaration: the rest keep their defaults.
    file ("hand.xml").replaceWithText ("<MYPLUGINSETTINGS dbLow='0.125'/>");
    ASSERT_EQ (run ({ "--state-in", "hand.xml", "--state-out", "h.bin" }).exitCode, 0);
    const auto hand = stateOf ("h.bin");
    EXPECT_FLOAT_EQ (hand->dbLow->get(), 0.125f);
    EXPECT_FLOAT_EQ (hand->dbOut->get(), 0.5f);

    // Plain XML meets the same parser as every state.
    file ("doctype.xml").replaceWithText ("<!DOCTYPE a [<!ENTITY x \"1\">]><MYPLUGINSETTINGS dbLow=\"&x;\"/>");
    r = run ({ "--state-in", "doctype.xml", "--state-out", "d.bin" });
    EXPECT_EQ (r.exitCode, 2);
    EXPECT_TRUE (r.output.contains ("document type declaration")) << r.output;
    EXPECT_FALSE (file ("d.bin").exists());
}

// Ids in any case, units in any case and with a space, and the words a switch takes.
TEST_F (Renderer, SetTakesIdsInAnyCaseAndSwitchWords)
{
    struct Case
    {
        const char* set;
        float (*read) (const KorvaneAudioProcessor&);
        float expected;
    };
    const Case cases[] = {
        { "DBOUT=-6dB", [] (const KorvaneAudioProcessor& p) { return p.dbOut->get(); }, 0.5f - 6.0f / 24.0f },
        { "dbrelease=120 MS", [] (const KorvaneAudioProcessor& p) { return p.dbRelease->get(); }, 0.35f },
        { "dbEnable=no", [] (const KorvaneAudioProcessor& p) { return p.dbEnable->get() ? 1.0f : 0.0f; }, 0.0f },
        { "dbBand8=Yes", [] (const KorvaneAudioProcessor& p) { return p.dbBand8->get() ? 1.0f : 0.0f; }, 1.0f },
        { "dbBand32=FALSE", [] (const KorvaneAudioProcessor& p) { return p.dbBand32->get() ? 1.0f : 0.0f; }, 0.0f },
        { "dbBand16=true", [] (const KorvaneAudioProcessor& p) { return p.dbBand16->get() ? 1.0f : 0.0f; }, 1.0f },
        { "dbBand16=0", [] (const KorvaneAudioProcessor& p) { return p.dbBand16->get() ? 1.0f : 0.0f; }, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto r = run ({ "--set", c.set, "--state-out", "s.bin" });
        ASSERT_EQ (r.exitCode, 0) << c.set << ": " << r.output;
        juce::MemoryBlock data;
        ASSERT_TRUE (file ("s.bin").loadFileAsData (data));
        KorvaneAudioProcessor p;
        p.setStateInformation (data.getData(), (int) data.getSize());
        EXPECT_FLOAT_EQ (c.read (p), c.expected) << c.set;
    }
}

struct ErrorCase
{
    const char* name;
    std::vector<const char*> args;
    const char* mentions;
};

void PrintTo (const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class RendererErrors : public Renderer, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P (RendererErrors, OneLineExitTwoAndNoOutput)
{
    writeWav ("voice.wav", 1, 48000.0, 4800, false);
    writeWav ("synth.wav", 1, 48000.0, 4800, true);
    writeWav ("three.wav", 3, 48000.0, 4800, true);
    file ("text.wav").replaceWithText ("this is not audio\n");
    file ("nothing.wav").replaceWithText ("");
    {
        juce::MemoryBlock wav;
        file ("voice.wav").loadFileAsData (wav);
        file ("cut.wav").replaceWithData (wav.getData(), 30);   // a header cut before its data chunk
    }
    file ("s.bin").replaceWithText ("not a state");
    writeMidi ("notes.mid", { { 0.0, { 0x90, 60, 100 } }, { 0.05, { 0x80, 60, 0 } } });
    writeMidi ("nonotes.mid", { { 0.0, { 0xb0, 7, 100 } }, { 0.05, { 0x90, 60, 0 } } });
    {
        juce::MemoryBlock midi;
        file ("notes.mid").loadFileAsData (midi);
        file ("cut.mid").replaceWithData (midi.getData(), midi.getSize() - 7);
    }
    {
        // A state whose entity refers to itself: the framework's parser recursed until
        // the stack overflowed.
        const juce::String text = "<!DOCTYPE a [<!ENTITY x \"&ax;\">]><MYPLUGINSETTINGS dbLow=\"&x;\"/>";
        juce::MemoryOutputStream state;
        state.writeInt (0x21324356);
        state.writeInt ((int) text.getNumBytesAsUTF8());
        state << text;
        state.writeByte (0);
        file ("doctype.bin").replaceWithData (state.getData(), state.getDataSize());
    }
    // A 101-byte WAV over whose INFO chunk libsndfile 1.2.0 loops without end (found by the
    // audio-file fuzzer): refused before libsndfile reads it.
    juce::File (KORVANE_FUZZ_DIR).getChildFile ("regressions/audio-file/timeout-b5eb7f12a530ed872fb01763768086c222aa2e1d")
        .copyFileTo (file ("loops.wav"));
    {
        // An AIFF whose comment chunk claims 65535 comments in a few bytes (JUCE's reader,
        // used before libsndfile, took a minute over its metadata).
        juce::MemoryOutputStream aiff;
        aiff.write ("FORM", 4);
        aiff.writeIntBigEndian (4 + 8 + 2);
        aiff.write ("AIFFCOMT", 8);
        aiff.writeIntBigEndian (2);
        aiff.writeShortBigEndian ((short) 0xffff);
        file ("comments.aiff").replaceWithData (aiff.getData(), aiff.getDataSize());
    }

    juce::StringArray args;
    for (auto* a : GetParam().args)
        args.add (a);
    const auto r = run (args);

    EXPECT_EQ (r.exitCode, 2) << r.output;
    EXPECT_EQ (r.output.trimEnd().indexOfChar ('\n'), -1) << r.output;
    EXPECT_TRUE (r.output.contains (GetParam().mentions)) << r.output;
    EXPECT_TRUE (r.output.startsWith ("korvane-render: ")) << r.output;
    EXPECT_FALSE (file ("out.wav").exists());
    EXPECT_FALSE (leftovers());
}

INSTANTIATE_TEST_SUITE_P (Table, RendererErrors, ::testing::Values (
    ErrorCase { "missing", { "--modulator", "nope.wav", "--output", "out.wav" }, "nope.wav" },
    ErrorCase { "notAudio", { "--modulator", "text.wav", "--output", "out.wav" },
                "modulator file 'text.wav' is not audio that can be read: its format is not one that can be read (WAV" },
    ErrorCase { "emptyFile", { "--modulator", "nothing.wav", "--output", "out.wav" }, "'nothing.wav' is not audio that can be read: it is empty (0 bytes)" },
    ErrorCase { "cutShort", { "--modulator", "voice.wav", "--carrier", "cut.wav", "--output", "out.wav" },
                "carrier file 'cut.wav' is not audio that can be read: it is damaged or cut short" },
    ErrorCase { "threeChannels", { "--modulator", "voice.wav", "--carrier", "three.wav", "--output", "out.wav" }, "three.wav" },
    ErrorCase { "unknownFormat", { "--modulator", "voice.wav", "--output", "out.mp9" }, "out.mp9" },
    ErrorCase { "unknownOption", { "--modulator", "voice.wav", "--output", "out.wav", "--loud" }, "--loud" },
    ErrorCase { "unknownId", { "--modulator", "voice.wav", "--output", "out.wav", "--set", "dbVolume=1" }, "dbVolume" },
    ErrorCase { "nanValue", { "--modulator", "voice.wav", "--output", "out.wav", "--set", "dbLow=nan" }, "dbLow" },
    ErrorCase { "textValue", { "--modulator", "voice.wav", "--output", "out.wav", "--set", "dbLow=loud" }, "dbLow" },
    // A value in another unit than the id's names the unit it takes; a bare number that
    // reads as the panel's units suggests them; an unknown id, the nearest.
    ErrorCase { "secondsForRelease", { "--modulator", "voice.wav", "--output", "out.wav", "--set", "dbRelease=0.12s" },
                "'0.12s' is not in dbRelease's unit; it takes ms (50ms to 250ms) or a value from 0 to 1" },
    ErrorCase { "millisecondsForALevel", { "--modulator", "voice.wav", "--output", "out.wav", "--set", "dbOut=120ms" },
                "it takes dB (-12dB to 12dB)" },
    ErrorCase { "levelInDbfs", { "--modulator", "voice.wav", "--output", "out.wav", "--set", "dbOut=-6dBFS" }, "it takes dB" },
    ErrorCase { "bareDecibels", { "--modulator", "voice.wav", "--output", "out.wav", "--set", "dbOut=-6" },
                "-6 is outside 0 to 1; did you mean dbOut=-6dB?" },
    ErrorCase { "bareMilliseconds", { "--modulator", "voice.wav", "--output", "out.wav", "--set", "dbRelease=120" },
                "did you mean dbRelease=120ms?" },
    ErrorCase { "barePercent", { "--modulator", "voice.wav", "--output", "out.wav", "--set", "dbFormant=-20" },
                "did you mean dbFormant=-20%?" },
    ErrorCase { "bareNumberBeyondEveryUnit", { "--modulator", "voice.wav", "--output", "out.wav", "--set", "dbOut=40" },
                "40 is outside 0 to 1; dbOut takes dB" },
    ErrorCase { "switchOutOfRange", { "--modulator", "voice.wav", "--output", "out.wav", "--set", "dbEnable=2" },
                "dbEnable takes on or off" },
    ErrorCase { "switchInAUnit", { "--modulator", "voice.wav", "--output", "out.wav", "--set", "dbBand8=1dB" },
                "not in dbBand8's unit" },
    ErrorCase { "misspeltId", { "--modulator", "voice.wav", "--output", "out.wav", "--set", "dbRelase=120ms" },
                "unknown parameter id 'dbRelase'; the nearest is 'dbRelease'" },
    ErrorCase { "badBlock", { "--modulator", "voice.wav", "--output", "out.wav", "--block-size", "0" }, "--block-size" },
    ErrorCase { "missingValue", { "--modulator", "voice.wav", "--output" }, "--output" },
    ErrorCase { "noOutput", { "--modulator", "voice.wav" }, "--output" },
    ErrorCase { "badState", { "--state-in", "s.bin", "--modulator", "voice.wav", "--output", "out.wav" }, "s.bin" },
    ErrorCase { "metadataThatNeverEnds", { "--modulator", "loops.wav", "--output", "out.wav" }, "a LIST or INFO chunk in it claims" },
    ErrorCase { "forgedAiffComments", { "--modulator", "comments.aiff", "--output", "out.wav" }, "comments.aiff" },
    ErrorCase { "doctypeState", { "--state-in", "doctype.bin", "--modulator", "voice.wav", "--output", "out.wav" }, "document type declaration" },
    ErrorCase { "noFolder", { "--modulator", "voice.wav", "--output", "no/such/out.wav" }, "no/such/out.wav" },
    ErrorCase { "monoSplit", { "--split", "voice.wav", "--output", "out.wav" }, "needs a stereo file" },
    ErrorCase { "demoInputsCannotMakeTheFolder", { "--demo-inputs", "voice.wav/x" }, "voice.wav/x" },
    ErrorCase { "unknownPreset", { "--modulator", "voice.wav", "--output", "out.wav", "--preset", "Loud Robot" }, "Loud Robot" },
    // A word of a preset's name finds the names that hold it before the nearest by spelling.
    ErrorCase { "presetByAWordOfItsName", { "--modulator", "voice.wav", "--output", "out.wav", "--preset", "robot" },
                "no preset named 'robot'; did you mean 'Classic Robot 16'?" },
    ErrorCase { "presetByAWordOfTwoNames", { "--modulator", "voice.wav", "--output", "out.wav", "--preset", "pad" },
                "did you mean 'Choir Pad' or 'Soft Pad 8'?" },
    // A misspelt option, and a file given without its option.
    ErrorCase { "misspeltOption", { "--modulater", "voice.wav", "--output", "out.wav" },
                "unknown option '--modulater'; did you mean --modulator?" },
    ErrorCase { "bareAudioFile", { "voice.wav", "--output", "out.wav" },
                "'voice.wav' is not an option: give the voice with --modulator voice.wav, the synth with --carrier voice.wav" },
    ErrorCase { "bareMidiFile", { "--modulator", "voice.wav", "notes.mid", "--output", "out.wav" },
                "a MIDI file plays the built-in synth with --carrier-midi notes.mid" },
    ErrorCase { "bareStateFile", { "--modulator", "voice.wav", "s.xml", "--output", "out.wav" }, "--state-in s.xml" },
    ErrorCase { "splitAndModulator", { "--split", "synth.wav", "--modulator", "voice.wav", "--output", "out.wav" }, "--split" },
    ErrorCase { "carrierMidiAndCarrier", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--carrier-midi", "notes.mid", "--output", "out.wav" },
                "leave out --carrier" },
    ErrorCase { "carrierMidiAndSplit", { "--split", "synth.wav", "--carrier-midi", "notes.mid", "--output", "out.wav" },
                "cannot be used with --split" },
    ErrorCase { "carrierMidiWithoutVoice", { "--carrier-midi", "notes.mid", "--output", "out.wav" }, "--modulator FILE" },
    ErrorCase { "carrierMidiMissing", { "--modulator", "voice.wav", "--carrier-midi", "nope.mid", "--output", "out.wav" },
                "carrier MIDI file 'nope.mid' does not exist" },
    ErrorCase { "carrierMidiNotMidi", { "--modulator", "voice.wav", "--carrier-midi", "synth.wav", "--output", "out.wav" },
                "'synth.wav' cannot be played: not a Standard MIDI File" },
    ErrorCase { "carrierMidiCut", { "--modulator", "voice.wav", "--carrier-midi", "cut.mid", "--output", "out.wav" },
                "'cut.mid' cannot be played: track 1 is cut short" },
    ErrorCase { "carrierMidiWithoutNotes", { "--modulator", "voice.wav", "--carrier-midi", "nonotes.mid", "--output", "out.wav" },
                "'nonotes.mid' has no notes" },
    ErrorCase { "synthWaveWithoutMidi", { "--modulator", "voice.wav", "--carrier", "synth.wav", "--synth-wave", "pulse", "--output", "out.wav" },
                "needs --carrier-midi" },
    ErrorCase { "unknownWave", { "--modulator", "voice.wav", "--carrier-midi", "notes.mid", "--synth-wave", "square", "--output", "out.wav" },
                "--synth-wave must be saw or pulse, not 'square'" }),
    [] (const auto& info) { return std::string (info.param.name); });

// Hostile and unlucky files: devices, FIFOs, folders and sparse giants as inputs, headers
// that claim more than they hold, links planted where a temporary once went, two outputs
// that are one file, read-only outputs and a full disk. Each row prepares the scratch
// folder, runs the built renderer and checks its status, that a refusal is one line
// naming its cause, and that every file that was there before is still there unchanged
// (a link still a link to the same place), but for those the row writes.
namespace
{
struct HostileCase
{
    const char* name;
    std::function<void (const juce::File& dir)> prepare;
    std::vector<const char*> args;
    const char* limits;              // ulimit commands for the renderer, or ""
    int status;
    const char* mentions;            // in the one line of a refusal, or null
    std::vector<const char*> writes; // what a run that succeeds replaces or makes
};

void PrintTo (const HostileCase& c, std::ostream* os) { *os << c.name; }

class RendererHostileFiles : public Renderer, public ::testing::WithParamInterface<HostileCase> {};

// Every entry of a folder as it stands: a link's target, a file's mode and bytes (its
// size alone past 16 MiB), another kind's type.
std::map<std::string, std::string> snapshot (const juce::File& folder)
{
    std::map<std::string, std::string> entries;
    const auto base = folder.getFullPathName().toStdString();
    if (auto* d = ::opendir (base.c_str()))
    {
        while (const auto* e = ::readdir (d))
        {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const auto path = base + "/" + name;
            struct stat info {};
            ::lstat (path.c_str(), &info);
            std::string what;
            if (S_ISLNK (info.st_mode))
            {
                char to[4096];
                const auto n = ::readlink (path.c_str(), to, sizeof (to));
                what = "link to " + std::string (to, (size_t) std::max<ssize_t> (0, n));
            }
            else if (S_ISREG (info.st_mode))
            {
                what = "mode " + std::to_string (info.st_mode & 07777) + ", inode " + std::to_string (info.st_ino)
                       + ", links " + std::to_string (info.st_nlink) + ", size " + std::to_string (info.st_size);
                if (info.st_size <= 16 * 1024 * 1024)
                {
                    juce::MemoryBlock data;
                    juce::File (path).loadFileAsData (data);
                    what += ", bytes " + data.toBase64Encoding().toStdString();
                }
            }
            else
            {
                what = "type " + std::to_string (info.st_mode & S_IFMT);
            }
            entries[name] = what;
        }
        ::closedir (d);
    }
    return entries;
}

void writeText (const juce::File& dir, const char* name, const char* text)
{
    dir.getChildFile (name).replaceWithText (text);
}

// A FLAC file of 100 000 frames of noise whose header claims a billion (libsndfile
// believes FLAC's count; the file is large enough for the renderer's own check).
void writeBillionFrameFlac (const juce::File& f)
{
    constexpr int frames = 100000;
    juce::AudioBuffer<float> noise (1, frames);
    juce::Random random (3);
    for (int i = 0; i < frames; ++i)
        noise.setSample (0, i, random.nextFloat() - 0.5f);
    soundfiles::write (f, noise, 48000.0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    juce::MemoryBlock bytes;
    f.loadFileAsData (bytes);
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    // STREAMINFO's 36-bit count of frames ends at byte 26: 1 000 000 000 = 0x3B9ACA00.
    b[21] = (juce::uint8) (b[21] & 0xf0);
    b[22] = 0x3b;
    b[23] = 0x9a;
    b[24] = 0xca;
    b[25] = 0x00;
    f.replaceWithData (bytes.getData(), bytes.getSize());
}

void makeSparse (const juce::File& f, juce::int64 size)
{
    const int fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE (fd, 0);
    EXPECT_EQ (::ftruncate (fd, (off_t) size), 0);
    ::close (fd);
}

#if KORVANE_SANITIZED
constexpr const char* memoryLimit = "";   // the sanitizers reserve terabytes of address space
#else
constexpr const char* memoryLimit = "ulimit -v 2097152;";   // 2 GiB: the claimed billion frames would take 4
#endif
} // namespace

TEST_P (RendererHostileFiles, RefusesInOneLineOrRendersAndLosesNoFile)
{
    writeWav ("voice.wav", 1, 48000.0, 4800, false);
    writeWav ("short.wav", 1, 48000.0, 2000, false);
    writeMidi ("notes.mid", { { 0.0, { 0x90, 60, 100 } }, { 0.05, { 0x80, 60, 0 } } });
    writeText (dir, "out.wav", "the output of an earlier run");
    writeText (dir, "out.flac", "the output of an earlier run");
    writeText (dir, "out.ogg", "the output of an earlier run");
    writeText (dir, "s.bin", "the state of an earlier run");
    writeText (dir, "victim.txt", "a file no run may touch");
    ASSERT_TRUE (file ("folder").createDirectory());
    ASSERT_EQ (::mkfifo (file ("fifo").getFullPathName().toRawUTF8(), 0600), 0);

    const auto& c = GetParam();
   #if KORVANE_SANITIZED
    // A file-size limit meets the sanitizer's runtime before the renderer: under it these
    // runs end without the renderer's own error. They run in the plain debug build.
    if (juce::String (c.limits).contains ("ulimit -f"))
        GTEST_SKIP() << "a file-size limit is checked in the build without a sanitizer";
   #endif
    c.prepare (dir);
    const auto before = snapshot (dir);

    juce::StringArray args;
    for (auto* a : c.args)
        args.add (a);
    const auto r = run (args, {}, c.limits);

    EXPECT_EQ (r.exitCode, c.status) << r.output;
    if (c.mentions != nullptr)
    {
        EXPECT_TRUE (r.output.startsWith ("korvane-render: ")) << r.output;
        EXPECT_EQ (r.output.trimEnd().indexOfChar ('\n'), -1) << r.output;
        EXPECT_TRUE (r.output.contains (c.mentions)) << "missing '" << c.mentions << "' in: " << r.output;
    }

    const auto after = snapshot (dir);
    auto written = [&c] (const std::string& name)
    {
        return std::find_if (c.writes.begin(), c.writes.end(), [&name] (const char* w) { return name == w; }) != c.writes.end();
    };
    for (const auto& [name, what] : before)
    {
        const auto now = after.find (name);
        ASSERT_NE (now, after.end()) << name << " was removed";
        if (! written (name))
        {
            EXPECT_EQ (now->second, what) << name << " was changed";
        }
    }
    for (const auto& [name, what] : after)
        EXPECT_TRUE (before.count (name) > 0 || written (name)) << name << " was left behind";
    for (auto* name : c.writes)
        EXPECT_NE (after.at (name), before.count (name) > 0 ? before.at (name) : std::string()) << name << " was not written";
}

INSTANTIATE_TEST_SUITE_P (Table, RendererHostileFiles, ::testing::Values (
    // Inputs that are not regular files, or far over their kind's cap: refused unread.
    HostileCase { "stateInDevZero", [] (const juce::File&) {}, { "--state-in", "/dev/zero", "--state-out", "s.bin" },
                  "", 2, "cannot read state file '/dev/zero': it is a device", {} },
    HostileCase { "stateInFifo", [] (const juce::File&) {}, { "--state-in", "fifo", "--state-out", "s.bin" },
                  "", 2, "cannot read state file 'fifo': it is a named pipe", {} },
    HostileCase { "stateInFolder", [] (const juce::File&) {}, { "--state-in", "folder", "--state-out", "s.bin" },
                  "", 2, "it is a folder", {} },
    HostileCase { "stateInSparseThreeGigabytes", [] (const juce::File& d) { makeSparse (d.getChildFile ("huge.bin"), 3LL << 30); },
                  { "--state-in", "huge.bin", "--state-out", "s.bin" }, "", 2, "over the cap of 1 MiB", {} },
    HostileCase { "midiDevZero", [] (const juce::File&) {},
                  { "--modulator", "voice.wav", "--carrier-midi", "/dev/zero", "--output", "out.wav" }, "", 2, "it is a device", {} },
    HostileCase { "midiFifo", [] (const juce::File&) {},
                  { "--modulator", "voice.wav", "--carrier-midi", "fifo", "--output", "out.wav" }, "", 2, "named pipe", {} },
    HostileCase { "midiSparseThreeGigabytes", [] (const juce::File& d) { makeSparse (d.getChildFile ("huge.mid"), 3LL << 30); },
                  { "--modulator", "voice.wav", "--carrier-midi", "huge.mid", "--output", "out.wav" }, "", 2, "over the cap of 16 MiB", {} },
    // Tempo changes by the million (17 MiB of them): over the cap, refused by its size.
    HostileCase { "midiOfTempoChangesOverTheCap", [] (const juce::File& d)
                  {
                      constexpr int tempoChanges = 17 * 1024 * 1024 / 7;
                      juce::MemoryOutputStream midi;
                      midi.write ("MThd\0\0\0\6\0\0\0\1\1\xe0MTrk", 18);
                      midi.writeIntBigEndian (tempoChanges * 7 + 4);
                      for (int i = 0; i < tempoChanges; ++i)
                          midi.write ("\0\xff\x51\x03\x07\xa1\x20", 7);
                      midi.write ("\0\xff\x2f\0", 4);
                      d.getChildFile ("tempi.mid").replaceWithData (midi.getData(), midi.getDataSize());
                  },
                  { "--modulator", "voice.wav", "--carrier-midi", "tempi.mid", "--output", "out.wav" }, "", 2, "over the cap of 16 MiB", {} },
    HostileCase { "modulatorFifo", [] (const juce::File&) {}, { "--modulator", "fifo", "--output", "out.wav" },
                  "", 2, "cannot read modulator file 'fifo': it is a named pipe", {} },
    HostileCase { "carrierDevZero", [] (const juce::File&) {}, { "--modulator", "voice.wav", "--carrier", "/dev/zero", "--output", "out.wav" },
                  "", 2, "cannot read carrier file '/dev/zero': it is a device", {} },
    // Headers are claims: what decodes is what is used.
    HostileCase { "billionFrameWavHeader", [] (const juce::File& d)
                  {
                      juce::MemoryBlock wav;
                      d.getChildFile ("voice.wav").loadFileAsData (wav);
                      auto* b = static_cast<juce::uint8*> (wav.getData());
                      for (size_t i = 12; i + 8 <= wav.getSize(); ++i)
                          if (std::memcmp (b + i, "data", 4) == 0)
                          {
                              const juce::uint32 claim = 4000000000u;   // a billion 4-byte frames
                              std::memcpy (b + i + 4, &claim, 4);
                              break;
                          }
                      d.getChildFile ("forged.wav").replaceWithData (wav.getData(), wav.getSize());
                  },
                  { "--modulator", "forged.wav", "--output", "out.wav", "--quiet" }, memoryLimit, 0, nullptr, { "out.wav" } },
    HostileCase { "billionFrameFlacHeader", [] (const juce::File& d) { writeBillionFrameFlac (d.getChildFile ("forged.flac")); },
                  { "--modulator", "forged.flac", "--output", "out.wav", "--quiet" }, memoryLimit, 0, nullptr, { "out.wav" } },
    // The WAV over whose INFO chunk libsndfile 1.2.0 loops without end: refused at once.
    HostileCase { "listInfoLoop", [] (const juce::File& d)
                  {
                      juce::File (KORVANE_FUZZ_DIR).getChildFile ("regressions/audio-file/timeout-b5eb7f12a530ed872fb01763768086c222aa2e1d")
                          .copyFileTo (d.getChildFile ("loops.wav"));
                  },
                  { "--modulator", "loops.wav", "--output", "out.wav" }, "", 2, "a LIST or INFO chunk in it claims more bytes", {} },
    // Links planted at the names the renderer once wrote its temporaries to.
    HostileCase { "linksAtTheOldTemporaryNames", [] (const juce::File& d)
                  {
                      d.getChildFile ("victim.txt").createSymbolicLink (d.getChildFile (".out.wav.korvane-tmp"), true);
                      d.getChildFile ("victim.txt").createSymbolicLink (d.getChildFile (".s.bin.korvane-tmp"), true);
                      d.getChildFile ("nowhere").createSymbolicLink (d.getChildFile (".out.flac.korvane-tmp"), true);
                  },
                  { "--modulator", "voice.wav", "--output", "out.wav", "--state-out", "s.bin", "--quiet" }, "", 0, nullptr,
                  { "out.wav", "s.bin" } },
    // The two outputs as one file, however it is named.
    HostileCase { "outputIsStateOut", [] (const juce::File&) {},
                  { "--modulator", "voice.wav", "--output", "out.wav", "--state-out", "out.wav" }, "", 2,
                  "--state-out 'out.wav' is the --output file", {} },
    HostileCase { "outputIsStateOutSpelledOtherwise", [] (const juce::File&) {},
                  { "--modulator", "voice.wav", "--output", "new.wav", "--state-out", "folder/../new.wav" }, "", 2,
                  "is the --output file", {} },
    HostileCase { "stateOutLinksToTheOutput", [] (const juce::File& d) { d.getChildFile ("out.wav").createSymbolicLink (d.getChildFile ("link.bin"), true); },
                  { "--modulator", "voice.wav", "--output", "out.wav", "--state-out", "link.bin" }, "", 2, "is the --output file", {} },
    HostileCase { "stateOutIsAHardLinkOfTheOutput", [] (const juce::File& d)
                  {
                      ASSERT_EQ (::link (d.getChildFile ("out.wav").getFullPathName().toRawUTF8(),
                                         d.getChildFile ("hard.bin").getFullPathName().toRawUTF8()), 0);
                  },
                  { "--modulator", "voice.wav", "--output", "out.wav", "--state-out", "hard.bin" }, "", 2, "is the --output file", {} },
    // Read-only outputs are left as they are.
    HostileCase { "readOnlyOutput", [] (const juce::File& d) { ::chmod (d.getChildFile ("out.wav").getFullPathName().toRawUTF8(), 0444); },
                  { "--modulator", "voice.wav", "--output", "out.wav" }, "", 2, "cannot write 'out.wav': it is read-only", {} },
    HostileCase { "readOnlyStateOut", [] (const juce::File& d) { ::chmod (d.getChildFile ("s.bin").getFullPathName().toRawUTF8(), 0444); },
                  { "--modulator", "voice.wav", "--output", "out.wav", "--state-out", "s.bin" }, "", 2,
                  "cannot write 's.bin': it is read-only", {} },
    // A full disk (a file size limit of 0 or 512 bytes): the old file stays, whole.
    HostileCase { "stateOutOnAFullDisk", [] (const juce::File&) {}, { "--state-out", "s.bin" }, "ulimit -f 0;", 2,
                  "cannot write 's.bin'", {} },
    HostileCase { "wavOnAFullDisk", [] (const juce::File&) {}, { "--modulator", "voice.wav", "--output", "out.wav", "--quiet" },
                  "ulimit -f 0;", 2, "cannot write 'out.wav'", {} },
    // FLAC writes its header (under 512 bytes) at the start and this short a file's audio
    // only in sf_close, past the limit: a failure that sf_close itself does not report.
    HostileCase { "flacFailingAtClose", [] (const juce::File&) {}, { "--modulator", "short.wav", "--output", "out.flac", "--quiet" },
                  "ulimit -f 1;", 2, "cannot write 'out.flac'", {} },
    HostileCase { "oggOnAFullDisk", [] (const juce::File&) {}, { "--modulator", "short.wav", "--output", "out.ogg", "--quiet" },
                  "ulimit -f 1;", 2, "cannot write 'out.ogg'", {} }),
    [] (const auto& param) { return std::string (param.param.name); });

// An output folder that cannot be written is found before the render, not after it: one
// line, no peak. Root may write anywhere, so as root the renderer runs as nobody.
TEST_F (Renderer, UnwritableOutputFolderIsRefusedBeforeTheRender)
{
    writeWav ("voice.wav", 1, 48000.0, 9600, false);
    const auto locked = file ("locked");
    ASSERT_TRUE (locked.createDirectory());
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
    ASSERT_EQ (::chmod (dir.getFullPathName().toRawUTF8(), 0755), 0);

    juce::StringArray command;
    if (::geteuid() == 0)
        command.addArray ({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--" });
    command.addArray ({ KORVANE_RENDER_PATH, "--modulator", file ("voice.wav").getFullPathName(),
                        "--output", locked.getChildFile ("out.wav").getFullPathName() });
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);

    EXPECT_EQ (child.getExitCode(), 2u) << output;
    EXPECT_TRUE (output.contains ("cannot write '") && output.contains ("cannot create a file in its folder: Permission denied"))
        << output;
    EXPECT_EQ (output.trimEnd().indexOfChar ('\n'), -1) << output;
    EXPECT_FALSE (output.contains ("peak")) << output;
    EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0);
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
}

// A note far beyond the end of the voice (its sample number past what 64 bits hold) is
// never played: the render is silent and the notice says the notes go on after it.
TEST_F (Renderer, FarAwayMidiNoteNeverSounds)
{
    writeWav ("voice.wav", 1, 44100.0, 22050, false);

    // One tick a quarter note at the slowest tempo (16.8 s a tick), then 60 000 empty
    // text events each 2^28 - 1 ticks apart: the note comes about 2.7e14 s in.
    juce::MemoryOutputStream body;
    body.write ("\x00\xff\x51\x03\xff\xff\xff", 7);
    for (int i = 0; i < 60000; ++i)
        body.write ("\xff\xff\xff\x7f\xff\x01\x00", 7);
    body.write ("\x00\x90\x45\x64", 4);
    body.write ("\x00\xff\x2f\x00", 4);
    writeMidiTrack ("far.mid", body, 1);

    const auto r = run ({ "--modulator", "voice.wav", "--carrier-midi", "far.mid", "--output", "out.wav" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("notes go on after the voice ends")) << r.output;
    const auto out = read (file ("out.wav")).first;
    ASSERT_EQ (out.getNumSamples(), 22050);
    EXPECT_LT (out.getMagnitude (0, out.getNumSamples()), 1.0e-4f);
}
