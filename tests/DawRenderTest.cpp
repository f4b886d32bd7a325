// A DAW that we did not write: Ardour 7, headless (ardour7-lua with its "None (Dummy)"
// backend), renders a voice through the built LV2 and VST3 with a synth on the
// sidechain, and through Korvane Split with the voice and synth on the left and right of
// one track. The result must be vocoded: unlike the voice, pitched like the synth, and
// silent when the synth is silent. And every factory preset, as Ardour lists and loads it,
// must play in Ardour bit for bit as korvane-render plays it.
#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <unistd.h>

#include "FactoryPresets.h"
#include "PitchAnalysis.h"
#include "SoundFiles.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int frames = 4 * 48000;        // four seconds, within the test player's capacity
constexpr double synthPitch = 150.0;      // the synth's fundamental, Hz

// What is tested: the build's plug-ins and renderer, linked into a scratch home, or with
// KORVANE_TEST_INSTALLED=1 the installed package's, which Ardour must find by itself in
// the system folders (KORVANE_SOURCE_DIR then says where this tree is, if it moved).
struct Subject
{
    bool installed = false;
    juce::File sourceDir;
    juce::String renderer;
    juce::File vst3Presets;   // .../HALVERN
};

const Subject& subject()
{
    static const Subject s = []
    {
        Subject t;
        t.installed = juce::String (std::getenv ("KORVANE_TEST_INSTALLED")) == "1";
        const juce::String source (std::getenv ("KORVANE_SOURCE_DIR"));
        t.sourceDir = juce::File (source.isNotEmpty() ? source : juce::String (KORVANE_SOURCE_DIR));
        t.renderer = t.installed ? "korvane-render" : KORVANE_RENDER_PATH;
        t.vst3Presets = juce::File (t.installed ? "/usr/share/vst3/presets/HALVERN" : KORVANE_VST3_PRESETS_DIR);
        return t;
    }();
    return s;
}

const juce::File sourceDir = subject().sourceDir;

// WAV (what Ardour exports) through JUCE's reader; the demo's FLAC speech through
// libsndfile, as JUCE is built here without FLAC.
juce::AudioBuffer<float> readFile (const juce::File& file, double* fileRate = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        auto [b, rate] = soundfiles::read (file);
        if (fileRate != nullptr)
            *fileRate = rate;
        return b;
    }
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    if (fileRate != nullptr)
        *fileRate = reader->sampleRate;
    return b;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& b)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned) b.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

// The demo's speech sample, at 48 kHz, the first four seconds.
juce::AudioBuffer<float> voice()
{
    double fileRate = 0.0;
    const auto speech = readFile (sourceDir.getChildFile ("tools/demo/speech.flac"), &fileRate);
    juce::AudioBuffer<float> out (1, frames);
    out.clear();
    if (speech.getNumSamples() == 0)
        return out;
    juce::AudioBuffer<float> padded (1, speech.getNumSamples() + 16);
    padded.clear();
    padded.copyFrom (0, 0, speech, 0, 0, speech.getNumSamples());
    const double ratio = fileRate / rate;
    const int available = std::min (frames, (int) ((speech.getNumSamples() - 1) / ratio));
    juce::LagrangeInterpolator().process (ratio, padded.getReadPointer (0), out.getWritePointer (0), available);
    return out;
}

juce::AudioBuffer<float> sawtooth (float level, double pitch = synthPitch)
{
    juce::AudioBuffer<float> out (1, frames);
    for (int i = 0; i < frames; ++i)
        out.setSample (0, i, level * (float) (2.0 * std::fmod (i * pitch / rate, 1.0) - 1.0));
    return out;
}

// How strongly a stretch of the first channel carries a pitch.
double harmonicity (const juce::AudioBuffer<float>& b, int start, int length, double pitch)
{
    return pitchanalysis::harmonicity (b.getReadPointer (0, start), length, rate, pitch);
}

// The strongest frequency from 60 Hz to 4 kHz, in 1 Hz steps.
double dominantFrequency (const juce::AudioBuffer<float>& b, int start, int length)
{
    double best = 0.0, bestPower = -1.0;
    for (double hz = 60.0; hz <= 4000.0; hz += 1.0)
    {
        const double p = pitchanalysis::powerAt (b.getReadPointer (0, start), length, rate, hz);
        if (p > bestPower)
        {
            bestPower = p;
            best = hz;
        }
    }
    return best;
}

struct Ardour
{
    // One folder per test process: ctest runs several renders at once.
    juce::File work = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("korvane-ardour-" + juce::String ((int) getpid()));
    juce::File home = work.getChildFile ("home");
    juce::String log;

    // Kept for a look when the test failed.
    ~Ardour()
    {
        if (! ::testing::Test::HasFailure())
            work.deleteRecursively();
    }

    // A scratch home: the dummy backend made visible, the test player script, and the
    // built plug-ins where Ardour looks for them.
    bool setUp()
    {
        work.deleteRecursively();
        home.getChildFile (".config/ardour7/scripts").createDirectory();
        home.getChildFile (".lv2").createDirectory();
        home.getChildFile (".vst3").createDirectory();
        home.getChildFile (".config/ardour7/config").replaceWithText (
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
            "    <Option name=\"hide-dummy-backend\" value=\"0\"/>\n  </Config>\n</Ardour>\n");
        sourceDir.getChildFile ("tests/daw/korvane-test-player.lua")
            .copyFileTo (home.getChildFile (".config/ardour7/scripts/korvane-test-player.lua"));
        if (! subject().installed)
        {
            juce::File (KORVANE_LV2_BUNDLE).createSymbolicLink (home.getChildFile (".lv2/Korvane.lv2"), true);
            juce::File (KORVANE_SPLIT_LV2_BUNDLE).createSymbolicLink (home.getChildFile (".lv2/Korvane Split.lv2"), true);
            const auto vst3 = juce::File (KORVANE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
            vst3.createSymbolicLink (home.getChildFile (".vst3/Korvane.vst3"), true);
            const auto splitVst3 = juce::File (KORVANE_SPLIT_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
            splitVst3.createSymbolicLink (home.getChildFile (".vst3/Korvane Split.vst3"), true);
        }

        return scanVst3();
    }

    // Ardour indexes VST3 plug-ins with its scanner, into a cache that it reads only while
    // the binary is no newer than the cache: done again before every render.
    bool scanVst3()
    {
        bool scanned = true;
        const auto folder = subject().installed ? juce::File ("/usr/lib/vst3") : home.getChildFile (".vst3");
        for (auto* bundle : { "Korvane.vst3", "Korvane Split.vst3" })
            scanned = run ({ "LD_LIBRARY_PATH=" KORVANE_ARDOUR_LIB_DIR, KORVANE_ARDOUR_VST3_SCANNER, "-f", "-q",
                             folder.getChildFile (bundle).getFullPathName() }, 60) && scanned;
        return scanned;
    }

    // Runs a command with the scratch home, killed by timeout(1) if it hangs.
    bool run (const juce::StringArray& command, int timeoutSeconds)
    {
        juce::StringArray full { "timeout", "-k", "10", juce::String (timeoutSeconds), "env",
                                 "HOME=" + home.getFullPathName(),
                                 "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
                                 "XDG_CACHE_HOME=" + home.getChildFile (".cache").getFullPathName(),
                                 "XDG_DATA_HOME=" + home.getChildFile (".local/share").getFullPathName() };
        // The build's plug-ins only, never an installed copy with the same URIs and IDs.
        if (! subject().installed)
            full.addArray ({ "LV2_PATH=" + home.getChildFile (".lv2").getFullPathName(),
                             "VST3_PATH=" + home.getChildFile (".vst3").getFullPathName() });
        full.addArray (command);
        juce::ChildProcess process;
        if (! process.start (full))
        {
            log << "cannot start " << full.joinIntoString (" ") << "\n";
            return false;
        }
        log << process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        const auto code = process.getExitCode();
        if (code != 0)
            log << full.joinIntoString (" ") << ": exit status " << (int) code << "\n";
        return code == 0;
    }

    // One export of a render: its file's name in out/ (without ".wav"), and the label of
    // the preset Ardour loads into the plug-in for it (none when empty).
    struct Export
    {
        juce::String name, preset;
    };

    // Renders voice.wav with synth.wav on the sidechain through one format of the plug-in,
    // or, through Korvane Split, voiceWav alone holding the voice left and the synth right.
    juce::AudioBuffer<float> render (const juce::String& kind, const juce::File& voiceWav, const juce::File& synthWav,
                                     const juce::String& name, const juce::String& pluginName = "Korvane")
    {
        return std::move (render (kind, voiceWav, synthWav, name, { { name, {} } }, pluginName).front());
    }

    // The same session rendered once per export in one run of Ardour, each export through
    // a fresh instance of the plug-in; read back in the order given (empty where no file
    // came out). `scriptGlobals` adds Lua assignments for the script's optional globals.
    std::vector<juce::AudioBuffer<float>> render (const juce::String& kind, const juce::File& voiceWav,
                                                  const juce::File& synthWav, const juce::String& name,
                                                  const std::vector<Export>& exports,
                                                  const juce::String& pluginName = "Korvane",
                                                  const juce::String& scriptGlobals = {})
    {
        const auto session = work.getChildFile ("session-" + name);
        const auto out = work.getChildFile ("out");
        out.createDirectory();
        const auto script = work.getChildFile ("render-" + name + ".lua");
        auto quoted = [] (const juce::File& f) { return "\"" + f.getFullPathName() + "\""; };
        auto fileOf = [&out] (const Export& e) { return out.getChildFile (e.name + ".wav"); };

        std::vector<juce::AudioBuffer<float>> results (exports.size());
        std::vector<size_t> pending;
        for (size_t i = 0; i < exports.size(); ++i)
            pending.push_back (i);

        // Ardour 7.3 aborts now and then after an export, while Lua lets go of the export
        // object ("double free or corruption" in ARDOUR::PortExportChannel's destructor,
        // caught under gdb; valgrind shows nothing of ours), and more rarely while an
        // export finishes ("free(): invalid pointer" in ARDOUR::ExportGraphBuilder::reset
        // on the engine's thread). Both happen in a session without any plug-in too: of 80
        // runs exporting one file from an empty track, 21 aborted the first way and one the
        // second. A file is complete once the script has printed EXPORTED and its name
        // (Ardour's export has returned), so such an abort is counted but does not void the
        // exports made before it; the length checks of the tests still refuse a file that
        // is not whole. The exports a run did not make get another run; a run that makes
        // none of them is counted, and the second such run ends the render, so that a real
        // fault still fails every time.
        int fruitless = 0;
        for (int attempt = 0; fruitless < 2 && ! pending.empty(); ++attempt)
        {
            juce::String renders;
            for (auto i : pending)
                renders << "  { name = " << luaString (exports[i].name)
                        << (exports[i].preset.isEmpty() ? juce::String() : ", preset = " + luaString (exports[i].preset))
                        << " },\n";
            script.replaceWithText ("session_dir = " + quoted (session) + "\n"
                                    "voice_wav = " + quoted (voiceWav) + "\n"
                                    "synth_wav = " + quoted (synthWav) + "\n"
                                    "plugin_kind = \"" + kind + "\"\n"
                                    "plugin_name = \"" + pluginName + "\"\n"
                                    "out_dir = " + quoted (out) + "\n"
                                    "renders = {\n" + renders + "}\n"
                                    "frames = " + juce::String (frames) + "\n"
                                    + scriptGlobals +
                                    "dofile (" + quoted (sourceDir.getChildFile ("tests/daw/render-in-ardour.lua")) + ")\n");
            session.deleteRecursively();
            for (auto i : pending)
                fileOf (exports[i]).deleteFile();
            if (kind == "VST3")
                scanVst3();

            const int logStart = log.length();
            const bool finished = run ({ "ardour7-lua", script.getFullPathName() }, 150 + 30 * (int) pending.size());
            lastRun = log.substring (logStart);
            if (finished && lastRun.contains ("RENDERED"))
            {
                for (auto i : pending)
                    results[i] = readFile (fileOf (exports[i]));
                pending.clear();
                break;
            }

            std::vector<size_t> missing;
            for (auto i : pending)
            {
                auto b = readFile (fileOf (exports[i]));
                if (lastRun.contains ("EXPORTED " + exports[i].name + "\n") && b.getNumSamples() == frames)
                    results[i] = std::move (b);
                else
                    missing.push_back (i);
            }
            if (missing.empty())
            {
                ++teardownAborts;
                std::printf ("DawRender: Ardour aborted after exporting the %s render\n", name.toRawUTF8());
            }
            else
            {
                ++abortedRenders;
                if (missing.size() == pending.size())
                    ++fruitless;
                std::printf ("DawRender: Ardour did not finish the %s render (attempt %d, %d of %d exports missing)\n",
                             name.toRawUTF8(), attempt + 1, (int) missing.size(), (int) exports.size());
            }
            pending = missing;
        }
        for (auto i : pending)
            results[i] = readFile (fileOf (exports[i]));
        return results;
    }

    // A Lua string literal.
    static juce::String luaString (const juce::String& text)
    {
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
    }

    // Ardour ships a 32-bit float WAV format without dither or normalisation ("BWAV 32float
    // Export") but no export preset that uses it: this one, in the user's export folder,
    // where Ardour looks for presets besides its own. Returns the preset's id.
    juce::String installFloatExportPreset()
    {
        const juce::String id ("0f6c2d8e-4b1a-4e57-9c3d-7a2b5e8f1c64");
        const auto file = home.getChildFile (".config/ardour7/export/korvane-test-float.preset");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<ExportPreset id=\"" + id + "\" name=\"Korvane test: WAV 32-bit float\">\n"
            "  <ExportFormat id=\"20b4ab09-6452-4cb3-bd66-b921cdbd2942\"/>\n"
            "  <ExportFilename>\n"
            "    <Folder relative=\"1\" path=\"export\"/>\n"
            "    <Field name=\"label\" enabled=\"0\"/>\n"
            "    <Field name=\"session\" enabled=\"0\"/>\n"
            "    <Field name=\"snapshot\" enabled=\"0\"/>\n"
            "    <Field name=\"timespan\" enabled=\"1\"/>\n"
            "    <Field name=\"revision\" enabled=\"0\"/>\n"
            "    <Field name=\"time\" enabled=\"0\" value=\"T_None\"/>\n"
            "    <Field name=\"date\" enabled=\"0\" value=\"D_None\"/>\n"
            "  </ExportFilename>\n"
            "</ExportPreset>\n");
        return id;
    }

    // The presets the last run listed for one format (run with list_presets), in Ardour's order.
    juce::StringArray listedPresets (const juce::String& format) const
    {
        juce::StringArray labels;
        const juce::String prefix ("PRESET " + format + " ");
        for (const auto& line : juce::StringArray::fromLines (lastRun))
            if (line.startsWith (prefix))
                labels.add (line.substring (prefix.length()));
        return labels;
    }

    juce::String lastRun;   // what Ardour said in the last run
    int abortedRenders = 0, teardownAborts = 0;
};

// Vocoded: something came out, it is not the voice, and it carries the synth's pitch.
void expectVocoded (const juce::AudioBuffer<float>& vocoded, const juce::AudioBuffer<float>& speech)
{
    const float peak = vocoded.getMagnitude (0, frames);
    EXPECT_GT (peak, 0.05f);
    double difference = 0.0, voicePower = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        const double d = vocoded.getSample (0, i) - speech.getSample (0, i);
        difference += d * d;
        voicePower += (double) speech.getSample (0, i) * speech.getSample (0, i);
    }
    EXPECT_GT (difference, 0.25 * voicePower) << "the output is too close to the voice";

    // The strongest frequency is a harmonic of the synth, and the synth's harmonics hold
    // far more power than the points between them, and far more than the harmonics of an
    // unrelated pitch do.
    const int start = frames / 4, length = frames / 2;
    const double dominant = dominantFrequency (vocoded, start, length);
    const double harmonic = dominant / synthPitch;
    EXPECT_NEAR (harmonic, std::round (harmonic), 0.03) << "dominant frequency " << dominant << " Hz";
    const double onSynth = harmonicity (vocoded, start, length, synthPitch);
    const double onOther = harmonicity (vocoded, start, length, synthPitch * 1.29);
    const double voiceOnSynth = harmonicity (speech, start, length, synthPitch);
    EXPECT_GT (onSynth, 20.0);
    EXPECT_GT (onSynth, 10.0 * onOther);
    EXPECT_GT (onSynth, 10.0 * voiceOnSynth);
    ::testing::Test::RecordProperty ("dominantHz", juce::String (dominant).toStdString());
    ::testing::Test::RecordProperty ("harmonicity", juce::String (onSynth, 1).toStdString());
}

// korvane-render over a voice and a synth file in blocks of 441 frames, with a factory
// preset unless `preset` is empty, into a 32-bit float WAV; read back (empty, and the
// reason in `log`, on failure).
juce::AudioBuffer<float> renderWithRenderer (const juce::File& voiceWav, const juce::File& synthWav,
                                             const juce::String& preset, const juce::File& output, juce::String& log)
{
    juce::StringArray command { subject().renderer,
                                "--modulator", voiceWav.getFullPathName(), "--carrier", synthWav.getFullPathName(),
                                "--output", output.getFullPathName(), "--block-size", "441", "--quiet" };
    if (preset.isNotEmpty())
        command.addArray ({ "--preset", preset });
    output.deleteFile();
    juce::ChildProcess process;
    if (! process.start (command))
    {
        log << "cannot start " << command[0] << "\n";
        return {};
    }
    log << process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    if (process.getExitCode() != 0)
        log << command.joinIntoString (" ") << ": exit status " << (int) process.getExitCode() << "\n";
    return readFile (output);
}

// Whether a file is a WAV of 32-bit floats: a comparison bit for bit means nothing otherwise.
bool isFloatWav (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    return reader != nullptr && reader->usesFloatingPointData && reader->bitsPerSample == 32;
}

// How two renders differ bit for bit, every sample of every channel (so +0 and -0 differ,
// and a NaN never matches): empty when they are the same.
juce::String bitDifference (const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& expected)
{
    if (got.getNumChannels() != expected.getNumChannels() || got.getNumSamples() != expected.getNumSamples())
        return juce::String (got.getNumChannels()) + " channels of " + juce::String (got.getNumSamples()) + " samples, not "
               + juce::String (expected.getNumChannels()) + " of " + juce::String (expected.getNumSamples());

    juce::String report;
    for (int ch = 0; ch < got.getNumChannels(); ++ch)
    {
        const float* a = got.getReadPointer (ch);
        const float* b = expected.getReadPointer (ch);
        int differing = 0, first = -1;
        double largest = 0.0;
        for (int i = 0; i < got.getNumSamples(); ++i)
        {
            if (std::memcmp (a + i, b + i, sizeof (float)) == 0)
                continue;
            if (differing++ == 0)
                first = i;
            largest = std::max (largest, std::abs ((double) a[i] - (double) b[i]));
        }
        if (differing > 0)
            report << "channel " << ch << ": " << differing << " samples differ, the first at " << first
                   << juce::String::formatted (" (%.9g instead of %.9g), by at most %.3g\n", a[first], b[first], largest);
    }
    return report;
}

class DawRender : public ::testing::TestWithParam<const char*> {};
} // namespace

TEST_P (DawRender, ArdourVocodesTheVoiceWithTheSynthsPitch)
{
    const juce::String kind (GetParam());
    Ardour ardour;
    ASSERT_TRUE (ardour.setUp()) << ardour.log;

    const auto voiceWav = ardour.work.getChildFile ("voice.wav");
    const auto synthWav = ardour.work.getChildFile ("synth.wav");
    const auto silenceWav = ardour.work.getChildFile ("silence.wav");
    const auto speech = voice();
    ASSERT_GT (speech.getMagnitude (0, 0, frames), 0.1f) << "no speech sample";
    juce::AudioBuffer<float> silence (1, frames);
    silence.clear();
    ASSERT_TRUE (writeWav (voiceWav, speech));
    ASSERT_TRUE (writeWav (synthWav, sawtooth (0.5f)));
    ASSERT_TRUE (writeWav (silenceWav, silence));

    const auto vocoded = ardour.render (kind, voiceWav, synthWav, kind.toLowerCase());
    ASSERT_EQ (vocoded.getNumSamples(), frames) << ardour.log;
    ASSERT_EQ (vocoded.getNumChannels(), 2);

    expectVocoded (vocoded, speech);

    // A silent sidechain gives silence (Ardour's export dithers to 16 bits: a few LSB).
    const auto silent = ardour.render (kind, voiceWav, silenceWav, kind.toLowerCase() + "-silent-sidechain");
    ASSERT_EQ (silent.getNumSamples(), frames) << ardour.log;
    EXPECT_LT (silent.getMagnitude (0, frames), 0.001f);
    RecordProperty ("ardourRetries", ardour.abortedRenders);
    RecordProperty ("ardourTeardownAborts", ardour.teardownAborts);
}

// Korvane Split on one track playing a stereo file: the voice left, the synth right.
TEST_P (DawRender, ArdourVocodesThroughKorvaneSplitFromOneStereoTrack)
{
    const juce::String kind (GetParam());
    Ardour ardour;
    ASSERT_TRUE (ardour.setUp()) << ardour.log;

    const auto speech = voice();
    ASSERT_GT (speech.getMagnitude (0, 0, frames), 0.1f) << "no speech sample";
    juce::AudioBuffer<float> both (2, frames);
    both.copyFrom (0, 0, speech, 0, 0, frames);
    both.copyFrom (1, 0, sawtooth (0.5f), 0, 0, frames);
    const auto bothWav = ardour.work.getChildFile ("voice-and-synth.wav");
    ASSERT_TRUE (writeWav (bothWav, both));

    const auto vocoded = ardour.render (kind, bothWav, {}, "split-" + kind.toLowerCase(), "Korvane Split");
    ASSERT_EQ (vocoded.getNumSamples(), frames) << ardour.log;
    ASSERT_EQ (vocoded.getNumChannels(), 2);
    expectVocoded (vocoded, speech);

    // The mono result on both outputs (the export dithers each channel on its own).
    double apart = 0.0;
    for (int i = 0; i < frames; ++i)
        apart = std::max (apart, (double) std::abs (vocoded.getSample (0, i) - vocoded.getSample (1, i)));
    EXPECT_LT (apart, 0.001);

    // A silent right channel gives silence.
    both.clear (1, 0, frames);
    ASSERT_TRUE (writeWav (bothWav, both));
    const auto silent = ardour.render (kind, bothWav, {}, "split-" + kind.toLowerCase() + "-silent-synth", "Korvane Split");
    ASSERT_EQ (silent.getNumSamples(), frames) << ardour.log;
    EXPECT_LT (silent.getMagnitude (0, frames), 0.001f);
    RecordProperty ("ardourRetries", ardour.abortedRenders);
    RecordProperty ("ardourTeardownAborts", ardour.teardownAborts);
}

INSTANTIATE_TEST_SUITE_P (Formats, DawRender, ::testing::Values ("LV2", "VST3"),
                          [] (const auto& param) { return std::string (param.param); });

// Every factory preset, as Ardour lists it and loads it by its label into the LV2, plays
// bit for bit as korvane-render plays it: the synth's send, the voice track's fader and
// panner and the master bus are all at unity and pass the floats through untouched, the
// plug-in's output does not depend on Ardour's periods of 1024 frames (the renderer's
// blocks here are 441, lined up with neither Ardour's periods nor the engine's runs of
// 128 frames), and a preset sets exactly the values of the renderer's table. Ardour
// lists the same presets for the VST3 (from the .vstpreset files the build saved) but
// cannot load one: Ardour 7.3's VST3Plugin::load_preset locks a mutex of the plug-in's
// and, holding it, has JUCE's setComponentState restore the state; JUCE then calls
// restartComponent (kParamValuesChanged), where Ardour locks the same mutex again on the
// same thread and waits for ever (the one mutex locked twice, seen under gdb).
TEST (DawPresets, ArdourListsEveryFactoryPresetAndPlaysItBitForBitAsTheRenderer)
{
    Ardour ardour;
    ASSERT_TRUE (ardour.setUp()) << ardour.log;
    const auto vst3Presets = subject().vst3Presets.getChildFile ("Korvane");
    ASSERT_TRUE (vst3Presets.isDirectory()) << "no VST3 presets at " << vst3Presets.getFullPathName();
    if (! subject().installed)
    {
        ardour.home.getChildFile (".vst3/presets/HALVERN").createDirectory();
        ASSERT_TRUE (vst3Presets.createSymbolicLink (ardour.home.getChildFile (".vst3/presets/HALVERN/Korvane"), true));
    }

    // Left and right differ, so that a swapped or shared channel shows: the voice, and the
    // voice a quarter of a second later; the synth at two pitches.
    const auto speech = voice();
    ASSERT_GT (speech.getMagnitude (0, 0, frames), 0.1f) << "no speech sample";
    juce::AudioBuffer<float> voices (2, frames), synths (2, frames);
    voices.clear();
    voices.copyFrom (0, 0, speech, 0, 0, frames);
    voices.copyFrom (1, frames / 16, speech, 0, 0, frames - frames / 16);
    synths.copyFrom (0, 0, sawtooth (0.5f), 0, 0, frames);
    synths.copyFrom (1, 0, sawtooth (0.4f, synthPitch * 4.0 / 3.0), 0, 0, frames);
    const auto voiceWav = ardour.work.getChildFile ("voice.wav");
    const auto synthWav = ardour.work.getChildFile ("synth.wav");
    ASSERT_TRUE (writeWav (voiceWav, voices));
    ASSERT_TRUE (writeWav (synthWav, synths));

    juce::StringArray names;
    std::vector<Ardour::Export> exports;
    for (int i = 0; i < factorypresets::count; ++i)
    {
        names.add (factorypresets::presets[i].name);
        exports.push_back ({ "lv2-preset-" + juce::String (i + 1), names[i] });
    }

    // All of them in one run of Ardour, one instance of the plug-in after another.
    const auto floatExport = ardour.installFloatExportPreset();
    const auto played = ardour.render ("LV2", voiceWav, synthWav, "lv2-presets", exports, "Korvane",
                                       "export_preset = \"" + floatExport + "\"\nlist_presets = true\n");

    auto sorted = [] (juce::StringArray labels)
    {
        labels.sort (false);
        return labels.joinIntoString (" | ").toStdString();
    };
    EXPECT_EQ (sorted (ardour.listedPresets ("LV2")), sorted (names)) << ardour.log;
    // Ardour 7.3 lists .vstpreset files from the user's folder only: it finds the package's
    // in /usr/share/vst3/presets (the VST3 SDK's shared factory folder) but offers none.
    if (! subject().installed)
        EXPECT_EQ (sorted (ardour.listedPresets ("VST3")), sorted (names)) << ardour.log;

    const auto rendererDir = ardour.work.getChildFile ("renderer");
    rendererDir.createDirectory();
    juce::String rendererLog;
    const auto defaults = renderWithRenderer (voiceWav, synthWav, {}, rendererDir.getChildFile ("defaults.wav"), rendererLog);
    ASSERT_EQ (defaults.getNumSamples(), frames) << rendererLog;

    for (size_t i = 0; i < exports.size(); ++i)
    {
        SCOPED_TRACE (names[(int) i].toStdString());
        const auto expected = renderWithRenderer (voiceWav, synthWav, names[(int) i],
                                                  rendererDir.getChildFile (exports[i].name + ".wav"), rendererLog);
        ASSERT_EQ (expected.getNumSamples(), frames) << rendererLog;
        ASSERT_EQ (expected.getNumChannels(), 2);
        EXPECT_GT (expected.getMagnitude (0, frames), 0.05f) << "the renderer played next to nothing";
        // Otherwise the comparison could not tell whether Ardour loaded the preset at all.
        EXPECT_FALSE (bitDifference (expected, defaults).isEmpty()) << "the preset plays as the defaults do";

        ASSERT_EQ (played[i].getNumSamples(), frames) << ardour.log;
        EXPECT_TRUE (isFloatWav (ardour.work.getChildFile ("out/" + exports[i].name + ".wav")))
            << "Ardour's export is not 32-bit float";
        const auto difference = bitDifference (played[i], expected);
        EXPECT_TRUE (difference.isEmpty()) << difference;
    }
    RecordProperty ("ardourRetries", ardour.abortedRenders);
    RecordProperty ("ardourTeardownAborts", ardour.teardownAborts);
}
