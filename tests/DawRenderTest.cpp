// A DAW that we did not write: Ardour 7, headless (ardour7-lua with its "None (Dummy)"
// backend), renders a voice through the built LV2 and VST3 with a synth on the
// sidechain, and through Korvane Split with the voice and synth on the left and right of
// one track. The result must be vocoded: unlike the voice, pitched like the synth, and
// silent when the synth is silent.
#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int frames = 4 * 48000;        // four seconds, within the test player's capacity
constexpr double synthPitch = 150.0;      // the synth's fundamental, Hz

const juce::File sourceDir (KORVANE_SOURCE_DIR);

juce::AudioBuffer<float> readFile (const juce::File& file, double* fileRate = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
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

juce::AudioBuffer<float> sawtooth (float level)
{
    juce::AudioBuffer<float> out (1, frames);
    for (int i = 0; i < frames; ++i)
        out.setSample (0, i, level * (float) (2.0 * std::fmod (i * synthPitch / rate, 1.0) - 1.0));
    return out;
}

// Power at one frequency over a stretch of a channel (Goertzel).
double powerAt (const juce::AudioBuffer<float>& b, int ch, int start, int length, double hz)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    const double coeff = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double s0 = b.getSample (ch, start + i) + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// How much more power lies on the harmonics of a pitch than halfway between them.
double harmonicity (const juce::AudioBuffer<float>& b, int start, int length, double pitch)
{
    double on = 0.0, between = 1e-30;
    for (int k = 1; k * pitch < 4000.0; ++k)
    {
        on += powerAt (b, 0, start, length, k * pitch);
        between += powerAt (b, 0, start, length, (k + 0.5) * pitch);
    }
    return on / between;
}

// The strongest frequency from 60 Hz to 4 kHz, in 1 Hz steps.
double dominantFrequency (const juce::AudioBuffer<float>& b, int start, int length)
{
    double best = 0.0, bestPower = -1.0;
    for (double hz = 60.0; hz <= 4000.0; hz += 1.0)
    {
        const double p = powerAt (b, 0, start, length, hz);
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
        juce::File (KORVANE_LV2_BUNDLE).createSymbolicLink (home.getChildFile (".lv2/Korvane.lv2"), true);
        juce::File (KORVANE_SPLIT_LV2_BUNDLE).createSymbolicLink (home.getChildFile (".lv2/Korvane Split.lv2"), true);
        const auto vst3 = juce::File (KORVANE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
        vst3.createSymbolicLink (home.getChildFile (".vst3/Korvane.vst3"), true);
        const auto splitVst3 = juce::File (KORVANE_SPLIT_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
        splitVst3.createSymbolicLink (home.getChildFile (".vst3/Korvane Split.vst3"), true);

        return scanVst3();
    }

    // Ardour indexes VST3 plug-ins with its scanner, into a cache that it reads only while
    // the binary is no newer than the cache: done again before every render.
    bool scanVst3()
    {
        bool scanned = true;
        for (auto* bundle : { ".vst3/Korvane.vst3", ".vst3/Korvane Split.vst3" })
            scanned = run ({ "LD_LIBRARY_PATH=" KORVANE_ARDOUR_LIB_DIR, KORVANE_ARDOUR_VST3_SCANNER, "-f", "-q",
                             home.getChildFile (bundle).getFullPathName() }, 60) && scanned;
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

    // Renders voice.wav with synth.wav on the sidechain through one format of the plug-in,
    // or, through Korvane Split, voiceWav alone holding the voice left and the synth right.
    juce::AudioBuffer<float> render (const juce::String& kind, const juce::File& voiceWav, const juce::File& synthWav,
                                     const juce::String& name, const juce::String& pluginName = "Korvane")
    {
        const auto session = work.getChildFile ("session-" + name);
        const auto out = work.getChildFile ("out");
        out.createDirectory();
        const auto script = work.getChildFile ("render-" + name + ".lua");
        auto quoted = [] (const juce::File& f) { return "\"" + f.getFullPathName() + "\""; };
        script.replaceWithText ("session_dir = " + quoted (session) + "\n"
                                "voice_wav = " + quoted (voiceWav) + "\n"
                                "synth_wav = " + quoted (synthWav) + "\n"
                                "plugin_kind = \"" + kind + "\"\n"
                                "plugin_name = \"" + pluginName + "\"\n"
                                "out_dir = " + quoted (out) + "\n"
                                "out_name = \"" + name + "\"\n"
                                "frames = " + juce::String (frames) + "\n"
                                "dofile (" + quoted (sourceDir.getChildFile ("tests/daw/render-in-ardour.lua")) + ")\n");
        // Ardour 7.3 aborts now and then after an export, while Lua lets go of the export
        // object ("double free or corruption" in ARDOUR::PortExportChannel's destructor,
        // caught under gdb; valgrind shows nothing of ours). The file is complete by then
        // (the script prints EXPORTED once Ardour's export has returned), so such an
        // abort is counted but does not void the render; the length check below still
        // refuses a file that is not whole. A render that fails before its export gets
        // one more try, counted, so that a real fault still fails every time.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            session.deleteRecursively();
            out.getChildFile (name + ".wav").deleteFile();
            if (kind == "VST3")
                scanVst3();
            const int logStart = log.length();
            const bool finished = run ({ "ardour7-lua", script.getFullPathName() }, 180);
            const auto said = log.substring (logStart);
            if (finished && said.contains ("RENDERED"))
                break;
            if (said.contains ("EXPORTED") && readFile (out.getChildFile (name + ".wav")).getNumSamples() == frames)
            {
                ++teardownAborts;
                std::printf ("DawRender: Ardour aborted after exporting the %s render\n", name.toRawUTF8());
                break;
            }
            ++abortedRenders;
            std::printf ("DawRender: Ardour did not finish the %s render (attempt %d)\n", name.toRawUTF8(), attempt + 1);
        }
        return readFile (out.getChildFile (name + ".wav"));
    }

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
