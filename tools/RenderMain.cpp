// korvane-render: runs Korvane (or Korvane Split) over audio files, block by block, as a
// host does.

#include <JuceHeader.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

#include "AudioFileLoading.h"
#include "DemoCarrier.h"
#include "FactoryPresetApply.h"
#include "KorvaneDemo.h"
#include "PluginProcessor.h"
#include "Resampling.h"

namespace
{
constexpr int exitUsage = 2;
constexpr const char* demoOutputName = "korvane-demo.wav";

const char* const usageText =
    "usage: korvane-render --modulator FILE [--carrier FILE] --output FILE\n"
    "                      [--preset NAME] [--set ID=VALUE]... [--block-size N]\n"
    "                      [--state-in FILE] [--state-out FILE] [--quiet]\n"
    "       korvane-render --split FILE --output FILE [--preset NAME] [--set ID=VALUE]... [--block-size N]\n"
    "                      [--state-in FILE] [--state-out FILE] [--quiet]\n"
    "       korvane-render --state-out FILE [--state-in FILE] [--preset NAME] [--set ID=VALUE]...\n"
    "       korvane-render --list-presets\n"
    "       korvane-render [--set ID=VALUE]... [--quiet]\n"
    "                      (renders the built-in demo into korvane-demo.wav)\n"
    "       korvane-render --demo-inputs FOLDER\n"
    "                      (writes the demo's speech and carrier into FOLDER as\n"
    "                      korvane-demo-speech.wav and korvane-demo-carrier.wav)\n"
    "\n"
    "  --modulator FILE   the voice (main input), mono or stereo; sets the sample rate\n"
    "  --carrier FILE     the synth (sidechain), mono or stereo; resampled if needed.\n"
    "                     Without it the sidechain is off and the voice passes through.\n"
    "  --split FILE       one stereo file, the voice on the left and the synth on the\n"
    "                     right, through Korvane Split; the output is mono\n"
    "  --output FILE      .wav (32-bit float), .aif/.aiff, .flac or .ogg\n"
    "  --preset NAME      a factory preset by its name (see --list-presets)\n"
    "  --set ID=VALUE     a parameter's value from 0 to 1, e.g. --set dbFormant=0.7\n"
    "                     ids: dbEnable dbBand8 dbBand16 dbBand32 dbLow dbMid dbHigh\n"
    "                          dbIn dbFormant dbRelease dbOut\n"
    "  --block-size N     samples per block, default 512\n"
    "  --state-in FILE    restore a saved state\n"
    "                     They combine in this order: --state-in, then --preset (which sets\n"
    "                     all eleven values), then each --set, so --set adjusts a preset.\n"
    "  --state-out FILE   write the state after the --set values\n"
    "  --quiet            no messages or progress on stderr\n";

// The one way out on error: one line on stderr, status 2.
struct Failure
{
    juce::String message;
};

struct Options
{
    juce::String modulator, carrier, split, output, stateIn, stateOut, demoInputs, preset;
    juce::StringArray sets;
    int blockSize = 512;
    bool quiet = false;
    bool demo = false;
    bool help = false, listPresets = false;   // answered before anything else; the rest is not read
};

juce::File fileFromArg (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

Options parseArgs (int argc, char** argv)
{
    Options o;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        auto value = [&]() -> juce::String
        {
            if (i + 1 >= argc)
                throw Failure { "option " + arg + " needs a value" };
            return juce::String (argv[++i]);
        };

        if (arg == "--help" || arg == "-h")
        {
            o.help = true;
            return o;
        }
        else if (arg == "--modulator")  o.modulator = value();
        else if (arg == "--carrier")    o.carrier = value();
        else if (arg == "--split")      o.split = value();
        else if (arg == "--demo-inputs") o.demoInputs = value();
        else if (arg == "--preset")     o.preset = value();
        else if (arg == "--list-presets")
        {
            o.listPresets = true;
            return o;
        }
        else if (arg == "--output")     o.output = value();
        else if (arg == "--state-in")   o.stateIn = value();
        else if (arg == "--state-out")  o.stateOut = value();
        else if (arg == "--set")        o.sets.add (value());
        else if (arg == "--quiet")      o.quiet = true;
        else if (arg == "--block-size")
        {
            const auto text = value();
            if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 6
                || text.getIntValue() < 1 || text.getIntValue() > 65536)
                throw Failure { "--block-size must be a whole number from 1 to 65536, not '" + text + "'" };
            o.blockSize = text.getIntValue();
        }
        else
        {
            throw Failure { "unknown option '" + arg + "' (see --help)" };
        }
    }

    if (o.split.isNotEmpty() && (o.modulator.isNotEmpty() || o.carrier.isNotEmpty()))
        throw Failure { "--split takes voice and carrier from one file: leave out --modulator and --carrier" };

    const bool audio = o.modulator.isNotEmpty() || o.carrier.isNotEmpty() || o.split.isNotEmpty() || o.output.isNotEmpty();

    // Nothing to read and nothing to write: the built-in demo (with any --set values).
    if (! audio && o.stateOut.isEmpty() && o.demoInputs.isEmpty())
    {
        o.demo = true;
        return o;
    }

    if (audio && o.modulator.isEmpty() && o.split.isEmpty())
        throw Failure { "--modulator FILE (or --split FILE) is required to render audio" };
    if (audio && o.output.isEmpty())
        throw Failure { "--output FILE is required to render audio" };

    return o;
}

std::optional<double> parseFiniteNumber (const juce::String& text)
{
    const auto s = text.trim();
    if (s.isEmpty())
        return std::nullopt;

    char* end = nullptr;
    const double v = std::strtod (s.toRawUTF8(), &end);
    if (end == nullptr || *end != '\0' || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

juce::RangedAudioParameter* findParameter (juce::AudioProcessor& p, const juce::String& id)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (ranged->paramID == id)
                return ranged;
    return nullptr;
}

void applySet (juce::AudioProcessor& p, const juce::String& assignment)
{
    if (! assignment.containsChar ('='))
        throw Failure { "--set '" + assignment + "' must look like ID=VALUE" };

    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto text = assignment.fromFirstOccurrenceOf ("=", false, false);
    auto* param = findParameter (p, id);

    if (param == nullptr)
        throw Failure { "--set: unknown parameter id '" + id + "' (see --help)" };

    const auto v = parseFiniteNumber (text);
    if (! v.has_value())
        throw Failure { "--set " + id + ": '" + text + "' is not a finite number" };
    if (*v < 0.0 || *v > 1.0)
        throw Failure { "--set " + id + ": " + text + " is outside 0 to 1" };

    param->setValueNotifyingHost ((float) *v);
}

void loadState (juce::AudioProcessor& p, const juce::String& path)
{
    const auto file = fileFromArg (path);
    juce::MemoryBlock data;

    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        throw Failure { "cannot read state file '" + path + "'" };

    juce::String whyNot;
    if (KorvaneAudioProcessor::readStateXml (data.getData(), (int) data.getSize(), &whyNot) == nullptr)
        throw Failure { "'" + path + "' is not a saved Korvane state (refused: " + whyNot + ")" };

    p.setStateInformation (data.getData(), (int) data.getSize());
}

// Writes to a temporary file beside the target and renames it at the end, so that a
// failed run leaves nothing behind.
class AtomicOutput
{
public:
    explicit AtomicOutput (const juce::String& path)
        : target (fileFromArg (path)),
          temp (target.getSiblingFile ("." + target.getFileName() + ".korvane-tmp"))
    {
        if (! target.getParentDirectory().isDirectory())
            throw Failure { "cannot write '" + path + "': no such folder" };
    }

    ~AtomicOutput() { temp.deleteFile(); }

    const juce::File& tempFile() const { return temp; }

    void commit (const juce::String& path)
    {
        if (! temp.moveFileTo (target))
            throw Failure { "cannot write '" + path + "'" };
    }

private:
    juce::File target, temp;
};

void writeState (juce::AudioProcessor& p, const juce::String& path)
{
    juce::MemoryBlock data;
    p.getStateInformation (data);

    AtomicOutput out (path);
    if (! out.tempFile().replaceWithData (data.getData(), data.getSize()))
        throw Failure { "cannot write '" + path + "'" };
    out.commit (path);
}

using AudioFileLoading::LoadedAudio;

LoadedAudio loadAudio (juce::AudioFormatManager& formats, const juce::String& path, const char* role)
{
    const auto file = fileFromArg (path);

    if (! file.existsAsFile())
        throw Failure { juce::String (role) + " file '" + path + "' does not exist" };

    if (juce::FileInputStream in (file); in.openedOk() && ! AudioFileLoading::aiffMetadataIsPlausible (in))
        throw Failure { juce::String (role) + " file '" + path + "' is damaged: its AIFF markers or comments claim more entries than the file holds" };

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    LoadedAudio audio;

    switch (AudioFileLoading::readWhole (reader.get(), audio))
    {
        case AudioFileLoading::Outcome::loaded:
            return audio;
        case AudioFileLoading::Outcome::notAudio:
            throw Failure { juce::String (role) + " file '" + path + "' is not audio that can be read (WAV, AIFF, FLAC or Ogg Vorbis)" };
        case AudioFileLoading::Outcome::badChannelCount:
            throw Failure { juce::String (role) + " file '" + path + "' has " + juce::String (reader->numChannels)
                            + " channels; mono or stereo only" };
        case AudioFileLoading::Outcome::badSampleRate:
            throw Failure { juce::String (role) + " file '" + path + "' has an unusable sample rate" };
        case AudioFileLoading::Outcome::tooLong:
            throw Failure { juce::String (role) + " file '" + path + "' is too long" };
        case AudioFileLoading::Outcome::implausibleLength:
            throw Failure { juce::String (role) + " file '" + path + "' claims more audio than a file of its size can hold" };
        case AudioFileLoading::Outcome::unreadable:
            break;
    }

    throw Failure { juce::String (role) + " file '" + path + "' could not be read to the end" };
}

// The formats the renderer writes, by extension: 32-bit float WAV, 24-bit AIFF and FLAC,
// Ogg Vorbis at quality 8.
struct OutputFormat
{
    const char* extension;
    int bits, quality;
    std::unique_ptr<juce::AudioFormat> (*make)();
};

template <typename Format>
std::unique_ptr<juce::AudioFormat> makeFormat() { return std::make_unique<Format>(); }

const OutputFormat outputFormats[] = {
    { ".wav", 32, 0, makeFormat<juce::WavAudioFormat> },
    { ".aif", 24, 0, makeFormat<juce::AiffAudioFormat> },
    { ".aiff", 24, 0, makeFormat<juce::AiffAudioFormat> },
    { ".flac", 24, 0, makeFormat<juce::FlacAudioFormat> },
    { ".ogg", 16, 8, makeFormat<juce::OggVorbisAudioFormat> },
};

// The output's format, from its extension; an unknown one is refused before any work.
const OutputFormat& outputFormatFor (const juce::String& path)
{
    const auto ext = fileFromArg (path).getFileExtension().toLowerCase();
    juce::StringArray known;
    for (const auto& f : outputFormats)
    {
        if (ext == f.extension)
            return f;
        known.add (f.extension);
    }
    throw Failure { "output '" + path + "': unknown format; use " + known.joinIntoString (", ") };
}

std::unique_ptr<juce::AudioFormatWriter> createWriter (const juce::File& temp, const juce::String& path,
                                                       double sampleRate, int channels)
{
    const auto& output = outputFormatFor (path);
    const auto format = output.make();

    auto stream = std::make_unique<juce::FileOutputStream> (temp);
    if (stream->failedToOpen())
        throw Failure { "cannot write '" + path + "'" };

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) channels, output.bits, {}, output.quality));

    if (writer == nullptr)
        throw Failure { "output '" + path + "': the format cannot hold " + juce::String (channels)
                        + " channels at " + juce::String (sampleRate) + " Hz" };

    stream.release();   // the writer owns it now
    return writer;
}

class Progress
{
public:
    explicit Progress (bool wanted) : enabled (wanted && isatty (STDERR_FILENO)) {}

    void update (double fraction)
    {
        if (! enabled)
            return;

        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - start < 1000.0 || now - lastDraw < 100.0)
            return;

        lastDraw = now;
        drawn = true;
        const int width = 40;
        const int filled = juce::jlimit (0, width, (int) (fraction * width));
        std::fprintf (stderr, "\r[%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                      juce::String::repeatedString (" ", width - filled).toRawUTF8(), (int) (fraction * 100.0));
        std::fflush (stderr);
    }

    void finish()
    {
        if (drawn)
            std::fprintf (stderr, "\r%60s\r", "");
    }

private:
    bool enabled;
    bool drawn = false;
    double start = juce::Time::getMillisecondCounterHiRes();
    double lastDraw = 0.0;
};

// Prepares the processor for `layout` and runs `length` frames through it a block at a
// time: `fill` puts a block's inputs in place (the block arrives cleared), and the main
// output's channels of every processed block make the result.
template <typename Fill>
juce::AudioBuffer<float> renderInBlocks (KorvaneAudioProcessor& processor, const juce::AudioProcessor::BusesLayout& layout,
                                         const juce::String& whenRefused, int length, double sampleRate, int blockSize,
                                         bool quiet, Fill&& fill)
{
    if (! processor.setBusesLayout (layout))
        throw Failure { whenRefused };

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const int outputs = layout.getMainOutputChannels();
    const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> output (outputs, length);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    Progress progress (! quiet);

    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        block.setSize (channels, n, false, false, true);
        block.clear();
        fill (block, start, n);

        processor.processBlock (block, midi);

        for (int ch = 0; ch < outputs; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
        progress.update ((double) (start + n) / length);
    }

    progress.finish();
    processor.releaseResources();
    return output;
}

juce::AudioBuffer<float> render (KorvaneAudioProcessor& processor, const juce::AudioBuffer<float>& modulator,
                                 const juce::AudioBuffer<float>* carrier, double sampleRate, int blockSize, bool quiet)
{
    const int mainChannels = modulator.getNumChannels();
    const int sideChannels = carrier != nullptr ? carrier->getNumChannels() : 0;
    const auto mainSet = juce::AudioChannelSet::canonicalChannelSet (mainChannels);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (mainSet);
    layout.inputBuses.add (sideChannels > 0 ? juce::AudioChannelSet::canonicalChannelSet (sideChannels)
                                            : juce::AudioChannelSet::disabled());
    layout.outputBuses.add (mainSet);

    return renderInBlocks (processor, layout, "the processor refused a " + juce::String (mainChannels) + "-channel layout",
                           modulator.getNumSamples(), sampleRate, blockSize, quiet,
                           [&] (juce::AudioBuffer<float>& block, int start, int n)
    {
        for (int ch = 0; ch < mainChannels; ++ch)
            block.copyFrom (ch, 0, modulator, ch, start, n);

        // A shorter carrier ends in silence.
        const int available = juce::jlimit (0, n, sideChannels > 0 ? carrier->getNumSamples() - start : 0);
        for (int ch = 0; ch < sideChannels && available > 0; ++ch)
            block.copyFrom (mainChannels + ch, 0, *carrier, ch, start, available);
    });
}

// Korvane Split's way: one stereo input, the voice left and the carrier right; the mono
// result on a mono output.
juce::AudioBuffer<float> renderSplit (KorvaneAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                      double sampleRate, int blockSize, bool quiet)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::mono());

    return renderInBlocks (processor, layout, "Korvane Split refused its stereo-in, mono-out layout",
                           input.getNumSamples(), sampleRate, blockSize, quiet,
                           [&] (juce::AudioBuffer<float>& block, int start, int n)
    {
        block.copyFrom (0, 0, input, 0, start, n);
        block.copyFrom (1, 0, input, 1, start, n);
    });
}

void writeAudio (const juce::String& path, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    AtomicOutput out (path);
    {
        auto writer = createWriter (out.tempFile(), path, sampleRate, audio.getNumChannels());
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            throw Failure { "cannot write '" + path + "'" };
    }   // the writer finishes the file's header as it goes

    if (out.tempFile().getSize() == 0)
        throw Failure { "cannot write '" + path + "'" };
    out.commit (path);
}

// The built-in demo's inputs: the speech sample on both sides (so the two detuned halves
// of the chord stay apart) and the sawtooth chord.
struct DemoInputs
{
    juce::AudioBuffer<float> speech, carrier;
    double sampleRate = 0.0;
};

DemoInputs demoInputs()
{
    auto speechStream = std::make_unique<juce::MemoryInputStream> (KorvaneDemo::speech_flac,
                                                                    (size_t) KorvaneDemo::speech_flacSize, false);
    std::unique_ptr<juce::AudioFormatReader> reader (juce::FlacAudioFormat().createReaderFor (speechStream.release(), true));
    if (reader == nullptr)
        throw Failure { "the built-in speech sample is damaged" };

    DemoInputs demo;
    demo.sampleRate = reader->sampleRate;
    demo.speech.setSize (2, (int) reader->lengthInSamples);
    reader->read (&demo.speech, 0, demo.speech.getNumSamples(), 0, true, false);
    demo.speech.copyFrom (1, 0, demo.speech, 0, 0, demo.speech.getNumSamples());
    demo.carrier = makeDemoCarrier (demo.sampleRate, demo.speech.getNumSamples());
    return demo;
}

void say (bool quiet, const juce::String& text)
{
    if (! quiet)
        std::fprintf (stderr, "%s\n", text.toRawUTF8());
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
        for (int p = 0; p < factorypresets::count; ++p)
            std::printf ("%-18s %s\n", factorypresets::presets[p].name, factorypresets::presets[p].description);
        return 0;
    }

    KorvaneAudioProcessor processor (options.split.isNotEmpty() ? KorvaneAudioProcessor::Variant::split
                                                                : KorvaneAudioProcessor::Variant::korvane);

    if (options.stateIn.isNotEmpty())
        loadState (processor, options.stateIn);

    if (options.preset.isNotEmpty())
    {
        const auto* preset = factorypresets::find (options.preset.toRawUTF8());
        if (preset == nullptr)
            throw Failure { "--preset: no preset named '" + options.preset + "' (see --list-presets)" };

        factorypresets::apply (*preset, processor);
    }

    for (const auto& s : options.sets)
        applySet (processor, s);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    if (options.demoInputs.isNotEmpty())
    {
        const auto demo = demoInputs();
        const auto folder = fileFromArg (options.demoInputs);
        if (! folder.isDirectory())
            throw Failure { "--demo-inputs: no such folder '" + options.demoInputs + "'" };

        juce::AudioBuffer<float> speech (1, demo.speech.getNumSamples());
        speech.copyFrom (0, 0, demo.speech, 0, 0, speech.getNumSamples());
        writeAudio (folder.getChildFile ("korvane-demo-speech.wav").getFullPathName(), speech, demo.sampleRate);
        writeAudio (folder.getChildFile ("korvane-demo-carrier.wav").getFullPathName(), demo.carrier, demo.sampleRate);
        say (options.quiet, "Wrote the demo's speech and carrier into " + folder.getFullPathName());
    }

    if (options.demo)
    {
        const auto demo = demoInputs();
        const auto result = render (processor, demo.speech, &demo.carrier, demo.sampleRate, options.blockSize, options.quiet);
        writeAudio (demoOutputName, result, demo.sampleRate);
        say (options.quiet, juce::String ("Rendered the demo (built-in speech through a sawtooth chord) into ")
                                + fileFromArg (demoOutputName).getFullPathName());
        return 0;
    }

    if (options.split.isNotEmpty())
    {
        const auto input = loadAudio (formats, options.split, "split");

        if (input.buffer.getNumChannels() != 2)
            throw Failure { "split file '" + options.split + "' is mono; it must be stereo, the voice on the left and the synth on the right" };

        outputFormatFor (options.output);   // an unknown output type fails before the render

        const auto result = renderSplit (processor, input.buffer, input.sampleRate, options.blockSize, options.quiet);
        writeAudio (options.output, result, input.sampleRate);
    }

    if (options.modulator.isNotEmpty())
    {
        const auto modulator = loadAudio (formats, options.modulator, "modulator");
        std::optional<LoadedAudio> carrier;

        if (options.carrier.isNotEmpty())
        {
            carrier = loadAudio (formats, options.carrier, "carrier");

            if (carrier->sampleRate != modulator.sampleRate)
            {
                say (options.quiet, "korvane-render: resampling the carrier from " + juce::String (carrier->sampleRate)
                                        + " Hz to " + juce::String (modulator.sampleRate) + " Hz");
                // Only as much as the render uses: the voice's length.
                try
                {
                    carrier->buffer = resampling::resample (carrier->buffer, carrier->sampleRate, modulator.sampleRate,
                                                            modulator.buffer.getNumSamples());
                }
                catch (const resampling::Error& e)
                {
                    throw Failure { "cannot resample carrier file '" + options.carrier + "': " + e.what() };
                }
            }
        }

        // Fail on an unknown output type before spending time on the render.
        outputFormatFor (options.output);

        const auto result = render (processor, modulator.buffer, carrier ? &carrier->buffer : nullptr,
                                    modulator.sampleRate, options.blockSize, options.quiet);
        writeAudio (options.output, result, modulator.sampleRate);
    }

    if (options.stateOut.isNotEmpty())
        writeState (processor, options.stateOut);

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        return run (argc, argv);
    }
    catch (const Failure& f)
    {
        std::fprintf (stderr, "korvane-render: %s\n", f.message.toRawUTF8());
        return exitUsage;
    }
}
