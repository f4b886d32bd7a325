// Renders the same speech and synth through Korvane and through other LV2 vocoders
// installed from Debian, all loaded as plug-ins in this one process, and prints the
// CPU time each one spends in its audio callback.
//
//   korvane-compare [--seconds S] [--runs N] [--rates 48000,96000,192000]
//
// One table per sample rate; a plug-in that refuses a rate says so in its row.
//
// The other plug-ins are black boxes: they are set up through their published
// parameters only.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <cstdio>
#include <ctime>
#include <vector>

#include "AudioFileLoading.h"
#include "DemoCarrier.h"
#include "KorvaneDemo.h"

namespace
{
constexpr int blockSize = 512;

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

// The demo's speech at the given rate, repeated to the wanted length.
juce::AudioBuffer<float> speech (double sampleRate, int length)
{
    AudioFileLoading::LoadedAudio loaded;
    if (AudioFileLoading::readBytes (KorvaneDemo::speech_flac, (size_t) KorvaneDemo::speech_flacSize, loaded)
        != AudioFileLoading::Outcome::loaded)
    {
        std::fprintf (stderr, "korvane-compare: the demo's speech does not decode\n");
        std::exit (1);
    }
    const int frames = loaded.buffer.getNumSamples();
    juce::AudioBuffer<float> raw (1, frames + 8);
    raw.clear();
    raw.copyFrom (0, 0, loaded.buffer, 0, 0, frames);

    const double ratio = loaded.sampleRate / sampleRate;
    const int once = (int) (frames / ratio);
    juce::AudioBuffer<float> atRate (1, once);
    juce::LagrangeInterpolator interpolator;
    interpolator.process (ratio, raw.getReadPointer (0), atRate.getWritePointer (0), once);

    juce::AudioBuffer<float> out (1, length);
    for (int i = 0; i < length; ++i)
        out.setSample (0, i, atRate.getSample (0, i % once));
    return out;
}

struct Contender
{
    juce::String name;
    juce::String format;     // "LV2" or "VST3"
    juce::String id;         // URI or bundle path
    int bands;
    bool stereo;
    // Parameter settings by parameter name, as normalised values.
    std::vector<std::pair<juce::String, float>> settings;
    // What each input channel carries: 'v' voice, 'c' carrier (synth).
    juce::String inputs;
    juce::String configuration;   // matching Korvane configuration, for the ratio
};

struct Timing
{
    std::vector<double> seconds;
    juce::String error;
};

std::unique_ptr<juce::AudioPluginInstance> load (const Contender& c, double sampleRate, juce::String& error)
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    if (c.format == "VST3")
        format = std::make_unique<juce::VST3PluginFormat>();
    else
        format = std::make_unique<juce::LV2PluginFormat>();

    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, c.id);
    if (types.isEmpty())
    {
        error = "not found: " + c.id;
        return {};
    }
    return format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

Timing run (const Contender& c, double sampleRate, const juce::AudioBuffer<float>& voice, const juce::AudioBuffer<float>& synth, int runs)
{
    Timing result;
    juce::String error;
    auto plugin = load (c, sampleRate, error);
    if (plugin == nullptr)
    {
        result.error = error;
        return result;
    }

    if (c.format == "VST3" && ! c.stereo)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        if (! plugin->setBusesLayout (mono))
        {
            result.error = "mono layout refused";
            return result;
        }
    }

    for (const auto& [name, value] : c.settings)
    {
        bool found = false;
        for (auto* p : plugin->getParameters())
            if (p->getName (100) == name)
            {
                p->setValueNotifyingHost (value);
                found = true;
            }
        if (! found)
        {
            result.error = "no parameter named " + name;
            return result;
        }
    }

    const int ins = plugin->getTotalNumInputChannels();
    const int outs = plugin->getTotalNumOutputChannels();
    if (ins != c.inputs.length())
    {
        result.error = "expected " + juce::String (c.inputs.length()) + " inputs, found " + juce::String (ins);
        return result;
    }

    juce::AudioBuffer<float> block (std::max (ins, outs), blockSize);
    juce::MidiBuffer midi;
    const int length = voice.getNumSamples();

    for (int r = 0; r < runs; ++r)
    {
        plugin->prepareToPlay (sampleRate, blockSize);
        double spent = 0.0;

        for (int start = 0; start + blockSize <= length; start += blockSize)
        {
            block.clear();
            for (int ch = 0; ch < ins; ++ch)
                block.copyFrom (ch, 0, c.inputs[ch] == 'v' ? voice : synth, c.inputs[ch] == 'v' ? 0 : ch % synth.getNumChannels(), start, blockSize);

            const double t0 = threadCpuSeconds();
            plugin->processBlock (block, midi);
            spent += threadCpuSeconds() - t0;
        }

        plugin->releaseResources();
        result.seconds.push_back (spent);
    }
    return result;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    double seconds = 60.0;
    int runs = 3;
    std::vector<double> rates { 48000.0, 96000.0, 192000.0 };

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String opt (argv[i]);
        if (opt == "--seconds")
            seconds = juce::String (argv[i + 1]).getDoubleValue();
        else if (opt == "--runs")
            runs = std::max (1, juce::String (argv[i + 1]).getIntValue());
        else if (opt == "--rates")
        {
            rates.clear();
            for (const auto& r : juce::StringArray::fromTokens (argv[i + 1], ",", {}))
                if (r.getDoubleValue() >= 8000.0)
                    rates.push_back (r.getDoubleValue());
        }
    }

    // JUCE finds LV2 plug-ins under ~/.lv2 and the system folders: link our fresh
    // build into a scratch home so the installed copy, if any, does not stand in.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvane-compare-home");
    home.getChildFile (".lv2").createDirectory();
    home.getChildFile (".lv2/Korvane.lv2").deleteFile();
    juce::File (KORVANE_LV2_BUNDLE).createSymbolicLink (home.getChildFile (".lv2/Korvane.lv2"), true);
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    const juce::String vst3 = juce::File (KORVANE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();

    const std::vector<Contender> contenders = {
        { "Korvane (VST3)", "VST3", vst3, 32, true, {}, "vvcc", "32 stereo" },
        { "Korvane (VST3)", "VST3", vst3, 16, false, { { "Band16", 1.0f }, { "Band32", 0.0f } }, "vc", "16 mono" },
        { "Korvane (LV2)", "LV2", KORVANE_LV2_URI, 32, true, {}, "vvcc", "32 stereo" },
        // Calf's Bands control steps through its layouts; the top one is 32 bands.
        { "Calf Vocoder", "LV2", "http://calf.sourceforge.net/plugins/Vocoder", 32, true, { { "Bands", 1.0f } }, "ccvv", "32 stereo" },
        // MDA's Quality switch: the setting that costs more is its 16-band mode.
        { "MDA Vocoder (Quality on)", "LV2", "http://drobilla.net/plugins/mda/Vocoder", 16, false, { { "Quality", 1.0f }, { "Mod In", 1.0f } }, "cv", "16 mono" },
        { "MDA Vocoder (Quality off)", "LV2", "http://drobilla.net/plugins/mda/Vocoder", 16, false, { { "Quality", 0.0f }, { "Mod In", 1.0f } }, "cv", "16 mono" },
        { "lv2vocoder", "LV2", "http://home.gna.org/lv2vocoder/1", 16, false, { { "Number of active bands", 1.0f } }, "vc", "16 mono" },
    };

    for (const double sampleRate : rates)
    {
        const int length = (int) (seconds * sampleRate);
        const auto voice = speech (sampleRate, length);
        const auto synth = makeDemoCarrier (sampleRate, length);

        std::printf ("%.0f s of speech and synth at %.0f Hz, blocks of %d, %d runs each (CPU seconds in the audio callback)\n\n",
                     seconds, sampleRate, blockSize, runs);
        std::printf ("%-28s %6s %9s %10s %10s %9s %10s %10s %11s\n", "plug-in", "bands", "channels", "min s", "median s",
                     "ns/frame", "% of core", "vs Korvane", "Korvane/it");

        // The contenders take turns, run after run, so that whatever else the machine is
        // doing weighs on all of them alike; the best run of each counts.
        std::vector<Timing> results (contenders.size());
        for (int r = 0; r < runs; ++r)
            for (size_t i = 0; i < contenders.size(); ++i)
            {
                if (results[i].error.isNotEmpty())
                    continue;
                auto one = run (contenders[i], sampleRate, voice, synth, 1);
                if (one.error.isNotEmpty())
                    results[i].error = one.error;
                else
                    results[i].seconds.push_back (one.seconds[0]);
            }

        std::map<juce::String, double> korvane;
        for (size_t i = 0; i < contenders.size(); ++i)
        {
            const auto& c = contenders[i];
            const auto& r = results[i];
            if (r.error.isNotEmpty())
            {
                std::printf ("%-28s %6d %9s  could not run: %s\n", c.name.toRawUTF8(), c.bands, c.stereo ? "stereo" : "mono", r.error.toRawUTF8());
                continue;
            }

            const double best = *std::min_element (r.seconds.begin(), r.seconds.end());
            if (c.name.startsWith ("Korvane (VST3)"))
                korvane[c.configuration] = best;

            // To a tenth of a millisecond and a hundredth of a nanosecond a frame: a step
            // under half a percent of even the cheapest row at 60 s.
            juce::String ratio = "-", inverse = "-";
            if (! c.name.startsWith ("Korvane") && korvane.count (c.configuration) > 0)
            {
                ratio = juce::String (best / korvane[c.configuration], 3) + "x";
                inverse = juce::String (korvane[c.configuration] / best, 3);
            }

            // The share of one core the plug-in takes while playing in real time.
            const double load = 100.0 * best / seconds;
            const double perFrame = 1.0e9 * best / (double) length;
            std::printf ("%-28s %6d %9s %10.4f %10.4f %9.2f %10.3f %10s %11s\n", c.name.toRawUTF8(), c.bands,
                         c.stereo ? "stereo" : "mono", best, median (r.seconds), perFrame, load, ratio.toRawUTF8(), inverse.toRawUTF8());
        }
        std::printf ("\n");
    }
    return 0;
}
