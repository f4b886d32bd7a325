// korvane-render: runs Korvane (or Korvane Split) over audio files, block by block, as a
// host does.

#include <JuceHeader.h>

#include <csignal>
#include <cstdio>
#include <new>
#include <optional>

#include "AudioFileWriting.h"
#include "BlockRendering.h"
#include "FactoryPresetApply.h"
#include "MidiCarrier.h"
#include "PanelSettings.h"
#include "PluginProcessor.h"
#include "RenderFailure.h"
#include "RenderInputs.h"
#include "RenderMessages.h"
#include "RenderOptions.h"

namespace
{
using namespace renderer;

constexpr int exitUsage = 2;
constexpr const char* demoOutputName = "korvane-demo.wav";

// The panel as the options leave it, in this order: the saved state, the preset (all
// eleven values), each --set, then --bands.
void setPanel (KorvaneAudioProcessor& processor, const Options& options)
{
    if (options.stateIn.isNotEmpty())
        loadState (processor, options.stateIn);

    if (options.preset.isNotEmpty())
        factorypresets::apply (presetNamed (options.preset), processor);

    for (const auto& s : options.sets)
        applySet (processor, s);

    if (options.bands != 0)
        applyBands (processor, options.bands);
    if (options.split.isEmpty())
        noticeBandSwitches (processor, options.quiet);
}

// The demo's speech and carrier as files in a folder, made if needed.
void writeDemoInputs (const Options& options)
{
    const auto demo = demoInputs();
    const auto folder = fileFromArg (options.demoInputs);
    if (! folder.isDirectory() && ! folder.createDirectory())
        throw Failure { "--demo-inputs: cannot make the folder '" + options.demoInputs + "'" };

    // The speech as the demo feeds it (on both sides), so that the two files rendered
    // as --modulator and --carrier give the demo itself.
    writeAudio (folder.getChildFile ("korvane-demo-speech.wav").getFullPathName(), demo.speech, demo.sampleRate);
    writeAudio (folder.getChildFile ("korvane-demo-carrier.wav").getFullPathName(), demo.carrier, demo.sampleRate);
    say (options.quiet, "Wrote the demo's speech and carrier into " + folder.getFullPathName());
}

// The built-in demo, into --output if given.
void renderDemo (KorvaneAudioProcessor& processor, const Options& options)
{
    const auto demo = demoInputs();
    const auto path = options.output.isNotEmpty() ? options.output : juce::String (demoOutputName);
    checkOutput (path, demo.sampleRate);   // an unknown output type or folder fails before the render
    auto result = render (processor, demo.speech, &demo.carrier, demo.sampleRate, options.blockSize, options.quiet);
    writeResult (path, result, demo.sampleRate, options.normalizeDb, options.quiet);
    say (options.quiet, juce::String ("Rendered the demo (built-in speech through a sawtooth chord) into ")
                            + fileFromArg (path).getFullPathName());
}

// One stereo file through Korvane Split.
void renderSplitFile (KorvaneAudioProcessor& processor, const Options& options)
{
    const auto input = loadAudio (options.split, "split");
    refuseEmptyVoice (input, options.split);

    if (input.buffer.getNumChannels() != 2)
        throw Failure { "split file '" + options.split + "' is mono; --split needs a stereo file, the voice on the left and the synth on the right" };

    checkOutput (options.output, input.sampleRate);   // an unknown output type or folder fails before the render

    auto result = renderSplit (processor, input.buffer, input.sampleRate, options.blockSize, options.quiet);
    writeResult (options.output, result, input.sampleRate, options.normalizeDb, options.quiet);
}

// The voice under its carrier: one played from a MIDI file, one from an audio file, or
// none (the sidechain off).
void renderVoice (KorvaneAudioProcessor& processor, const Options& options)
{
    const auto modulator = loadAudio (options.modulator, "modulator");
    refuseEmptyVoice (modulator, options.modulator);
    std::optional<LoadedAudio> carrier;

    if (options.carrierMidi.isNotEmpty())
    {
        const auto midi = loadMidi (options.carrierMidi);
        checkOutput (options.output, modulator.sampleRate);
        carrier = playMidiCarrier (midi, options.carrierMidi, options.synthWave, modulator, options.quiet);
    }
    else if (options.carrier.isNotEmpty())
    {
        carrier = loadCarrier (options.carrier, modulator, options.quiet);
    }

    // Fail on an unknown output type or folder before spending time on the render, and
    // before any notice: a refusal is one line.
    checkOutput (options.output, modulator.sampleRate);

    noticeVoice (modulator.buffer, options.quiet);
    if (carrier.has_value())
        noticeCarrier (modulator.buffer, carrier->buffer, modulator.sampleRate, options.quiet);
    else
        notice (options.quiet, "no --carrier: the sidechain is off and the voice passes through unchanged; add a synth "
                               "with --carrier FILE, or play one from a MIDI file with --carrier-midi FILE");

    auto result = render (processor, modulator.buffer, carrier ? &carrier->buffer : nullptr,
                          modulator.sampleRate, options.blockSize, options.quiet);
    writeResult (options.output, result, modulator.sampleRate, options.normalizeDb, options.quiet);
}

int run (int argc, char** argv)
{
    const auto options = parseArgs (argc, argv);
    if (options.help)
    {
        std::fputs (usageText, stdout);
        return 0;
    }
    if (options.listPresets)
    {
        listPresets();
        return 0;
    }
    if (options.version)
    {
        std::printf ("korvane-render %s\n", KORVANE_VERSION);
        return 0;
    }

    refuseOutputOverInput (options);

    KorvaneAudioProcessor processor (options.split.isNotEmpty() ? KorvaneAudioProcessor::Variant::split
                                                                : KorvaneAudioProcessor::Variant::korvane);
    setPanel (processor, options);

    if (options.demoInputs.isNotEmpty())
        writeDemoInputs (options);

    if (options.demo)
    {
        renderDemo (processor, options);
        return 0;
    }

    if (options.split.isNotEmpty())
        renderSplitFile (processor, options);

    if (options.modulator.isNotEmpty())
        renderVoice (processor, options);

    if (options.stateOut.isNotEmpty())
        writeState (processor, options.stateOut, options.quiet);

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Past a file size limit (ulimit -f) a write fails with EFBIG, which is reported,
    // instead of the signal ending the program with half a temporary left behind.
    std::signal (SIGXFSZ, SIG_IGN);

    try
    {
        return run (argc, argv);
    }
    catch (const Failure& f)
    {
        std::fprintf (stderr, "korvane-render: %s\n", f.message.toRawUTF8());
        return exitUsage;
    }
    catch (const std::bad_alloc&)
    {
        std::fputs ("korvane-render: out of memory: the input is too large for the memory this process may use\n", stderr);
        return exitUsage;
    }
}
