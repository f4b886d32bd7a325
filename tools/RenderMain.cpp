// korvane-render: runs Korvane (or Korvane Split) over audio files, block by block, as a
// host does.

#include <JuceHeader.h>

#include <sndfile.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "AudioFileLoading.h"
#include "CarrierSynth.h"
#include "DemoCarrier.h"
#include "FactoryPresetApply.h"
#include "InputFiles.h"
#include "KorvaneDemo.h"
#include "MidiFile.h"
#include "OutputFiles.h"
#include "PluginProcessor.h"
#include "Resampling.h"

namespace
{
constexpr int exitUsage = 2;
constexpr const char* demoOutputName = "korvane-demo.wav";

const char* const usageText =
    "usage: korvane-render --modulator FILE [--carrier FILE] --output FILE\n"
    "                      [--preset NAME] [--bands 8|16|32] [--set ID=VALUE]... [--normalize [DBFS]]\n"
    "                      [--block-size N] [--state-in FILE] [--state-out FILE] [--quiet]\n"
    "       korvane-render --modulator FILE --carrier-midi FILE [--synth-wave saw|pulse] --output FILE\n"
    "                      [the same options]\n"
    "       korvane-render --split FILE --output FILE [the same options]\n"
    "       korvane-render --state-out FILE [--state-in FILE] [--preset NAME] [--bands N] [--set ID=VALUE]...\n"
    "       korvane-render --list-presets\n"
    "       korvane-render [--output FILE] [--preset NAME] [--set ID=VALUE]... [--quiet]\n"
    "                      (renders the built-in demo, into korvane-demo.wav without --output)\n"
    "       korvane-render --demo-inputs FOLDER\n"
    "                      (writes the demo's speech and carrier into FOLDER, made if needed, as\n"
    "                      korvane-demo-speech.wav and korvane-demo-carrier.wav)\n"
    "\n"
    "  --modulator FILE   the voice (main input), mono or stereo; sets the sample rate\n"
    "  --carrier FILE     the synth (sidechain), mono or stereo; resampled if needed.\n"
    "                     Without it the sidechain is off and the voice passes through.\n"
    "  --carrier-midi FILE  a Standard MIDI File (type 0 or 1) played by the built-in synth\n"
    "                     as the carrier under the whole voice, at the voice's sample rate\n"
    "  --synth-wave W     the built-in synth's wave: saw (the default) or pulse\n"
    "  --split FILE       one stereo file, the voice on the left and the synth on the\n"
    "                     right, through Korvane Split; the output is mono\n"
    "  --output FILE      .wav, .rf64, .w64 or .caf (32-bit float), .aif/.aiff or .flac\n"
    "                     (24-bit), .ogg (Vorbis) or .opus; never an input\n"
    "  --preset NAME      a factory preset by its name, in any case (see --list-presets)\n"
    "  --bands N          8, 16 or 32 bands, as the editor's band buttons set them\n"
    "  --set ID=VALUE     a parameter's value: from 0 to 1, or in the panel's terms:\n"
    "                     dbLow dbMid dbHigh dbIn dbOut in dB (-12dB to 12dB),\n"
    "                     dbRelease in ms (50ms to 250ms), dbFormant in % (-100% to 100%),\n"
    "                     dbEnable dbBand8 dbBand16 dbBand32 on or off.\n"
    "                     e.g. --set dbOut=-6dB --set dbRelease=120ms --set dbFormant=0.7\n"
    "  --normalize [DBFS] scales the result so that its peak is DBFS (default -1)\n"
    "  --block-size N     samples per block, default 512\n"
    "  --state-in FILE    restore a saved state\n"
    "                     They combine in this order: --state-in, then --preset (which sets\n"
    "                     all eleven values), then each --set, then --bands.\n"
    "  --state-out FILE   write the state after the --set values\n"
    "  --quiet            no messages or progress on stderr, but for warnings\n"
    "Every option may also be written --name=value; each but --set at most once.\n";

// The one way out on error: one line on stderr, status 2.
struct Failure
{
    juce::String message;
};

struct Options
{
    juce::String modulator, carrier, split, output, stateIn, stateOut, demoInputs, preset, carrierMidi, synthWave;
    juce::StringArray sets;
    int bands = 0;                      // 0: as the state and the preset leave them
    std::optional<double> normalizeDb;  // the peak the result is scaled to
    int blockSize = 512;
    bool quiet = false;
    bool demo = false;
    bool help = false, listPresets = false;   // answered before anything else; the rest is not read
};

juce::File fileFromArg (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

std::optional<double> parseFiniteNumber (const juce::String& text);

constexpr double defaultNormalizeDb = -1.0;

Options parseArgs (int argc, char** argv)
{
    Options o;
    juce::StringArray given;

    for (int i = 1; i < argc; ++i)
    {
        juce::String arg (argv[i]);
        std::optional<juce::String> inlineValue;   // from --name=value

        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
        }

        auto value = [&]() -> juce::String
        {
            if (inlineValue.has_value())
                return *inlineValue;
            if (i + 1 >= argc)
                throw Failure { "option " + arg + " needs a value" };
            return juce::String (argv[++i]);
        };

        if (arg == "--help" || arg == "-h")
        {
            o.help = true;
            return o;
        }
        if (arg == "--list-presets")
        {
            o.listPresets = true;
            return o;
        }

        if (arg != "--set")
        {
            if (given.contains (arg))
                throw Failure { "option " + arg + " is given twice" };
            given.add (arg);
        }

        if (arg == "--modulator")       o.modulator = value();
        else if (arg == "--carrier")    o.carrier = value();
        else if (arg == "--carrier-midi") o.carrierMidi = value();
        else if (arg == "--synth-wave")
        {
            o.synthWave = value().trim().toLowerCase();
            if (o.synthWave != "saw" && o.synthWave != "pulse")
                throw Failure { "--synth-wave must be saw or pulse, not '" + o.synthWave + "'" };
        }
        else if (arg == "--split")      o.split = value();
        else if (arg == "--demo-inputs") o.demoInputs = value();
        else if (arg == "--preset")     o.preset = value();
        else if (arg == "--output")     o.output = value();
        else if (arg == "--state-in")   o.stateIn = value();
        else if (arg == "--state-out")  o.stateOut = value();
        else if (arg == "--set")        o.sets.add (value());
        else if (arg == "--quiet")
        {
            if (inlineValue.has_value())
                throw Failure { "option --quiet takes no value" };
            o.quiet = true;
        }
        else if (arg == "--bands")
        {
            const auto text = value().trim();
            if (text != "8" && text != "16" && text != "32")
                throw Failure { "--bands must be 8, 16 or 32, not '" + text + "'" };
            o.bands = text.getIntValue();
        }
        else if (arg == "--normalize")
        {
            // The level is optional: taken from the next argument only if that is a number.
            std::optional<double> level;
            if (inlineValue.has_value())
            {
                level = parseFiniteNumber (inlineValue->upToLastOccurrenceOf ("dBFS", false, true));
                if (! level.has_value())
                    throw Failure { "--normalize: '" + *inlineValue + "' is not a level in dBFS" };
            }
            else if (i + 1 < argc)
            {
                if (auto next = parseFiniteNumber (juce::String (argv[i + 1]).upToLastOccurrenceOf ("dBFS", false, true)))
                {
                    level = next;
                    ++i;
                }
            }
            o.normalizeDb = level.value_or (defaultNormalizeDb);
            if (*o.normalizeDb > 0.0 || *o.normalizeDb < -100.0)
                throw Failure { "--normalize: the peak must be from -100 to 0 dBFS, not " + juce::String (*o.normalizeDb) };
        }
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

    if (o.carrierMidi.isNotEmpty() && o.carrier.isNotEmpty())
        throw Failure { "--carrier-midi plays the carrier itself: leave out --carrier" };
    if (o.carrierMidi.isNotEmpty() && o.split.isNotEmpty())
        throw Failure { "--carrier-midi plays the carrier under a --modulator voice; it cannot be used with --split" };
    if (o.synthWave.isNotEmpty() && o.carrierMidi.isEmpty())
        throw Failure { "--synth-wave sets the built-in synth's wave: it needs --carrier-midi FILE" };

    if (o.split.isNotEmpty() && (o.modulator.isNotEmpty() || o.carrier.isNotEmpty()))
        throw Failure { "--split takes voice and carrier from one file: leave out --modulator and --carrier" };

    const bool inputs = o.modulator.isNotEmpty() || o.carrier.isNotEmpty() || o.split.isNotEmpty() || o.carrierMidi.isNotEmpty();

    // Nothing to read: the built-in demo (with any --set values), into --output if given.
    if (! inputs && o.stateOut.isEmpty() && o.demoInputs.isEmpty())
    {
        o.demo = true;
        return o;
    }

    if (inputs && o.modulator.isEmpty() && o.split.isEmpty())
        throw Failure { "--modulator FILE (or --split FILE) is required to render audio" };
    if (inputs && o.output.isEmpty())
        throw Failure { "--output FILE is required to render audio" };
    if (! inputs && o.output.isNotEmpty())
        throw Failure { "--output needs --modulator or --split (or nothing else, for the demo)" };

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

// A value in the panel's own terms, as the 0-to-1 value the parameter holds, or nullopt
// when the text has no unit. Levels are 0.5 + dB / 24, RELEASE is 50 + 200 x value ms,
// FORMANT -100 to +100 % of the knob's travel, switches on or off.
std::optional<double> valueInUnits (const juce::String& id, const juce::String& text)
{
    const auto t = text.trim();
    auto number = [&t, &id] (int unitLength, double low, double high, const char* unit) -> double
    {
        const auto v = parseFiniteNumber (t.dropLastCharacters (unitLength));
        if (! v.has_value())
            throw Failure { "--set " + id + ": '" + t + "' is not a number of " + unit };
        if (*v < low || *v > high)
            throw Failure { "--set " + id + ": " + t + " is outside " + juce::String (low) + unit + " to " + juce::String (high) + unit };
        return *v;
    };

    const bool level = id == "dbLow" || id == "dbMid" || id == "dbHigh" || id == "dbIn" || id == "dbOut";
    const bool toggle = id == "dbEnable" || id.startsWith ("dbBand");

    if (level && t.endsWithIgnoreCase ("dB"))
        return 0.5 + number (2, -12.0, 12.0, "dB") / 24.0;
    if (id == "dbRelease" && t.endsWithIgnoreCase ("ms"))
        return (number (2, 50.0, 250.0, "ms") - 50.0) / 200.0;
    if (id == "dbFormant" && t.endsWithChar ('%'))
        return 0.5 + number (1, -100.0, 100.0, "%") / 200.0;
    if (toggle && (t.equalsIgnoreCase ("on") || t.equalsIgnoreCase ("off")))
        return t.equalsIgnoreCase ("on") ? 1.0 : 0.0;
    return std::nullopt;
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

    auto v = valueInUnits (id, text);
    if (! v.has_value())
    {
        v = parseFiniteNumber (text);
        if (! v.has_value())
            throw Failure { "--set " + id + ": '" + text + "' is not a finite number (see --help for units)" };
        if (*v < 0.0 || *v > 1.0)
            throw Failure { "--set " + id + ": " + text + " is outside 0 to 1 (see --help for units)" };
    }

    param->setValueNotifyingHost ((float) *v);
}

// The band switches as the editor's band buttons leave them: the chosen one on, the others off.
void applyBands (KorvaneAudioProcessor& p, int bands)
{
    p.dbBand8->setValueNotifyingHost (bands == 8 ? 1.0f : 0.0f);
    p.dbBand16->setValueNotifyingHost (bands == 16 ? 1.0f : 0.0f);
    p.dbBand32->setValueNotifyingHost (bands == 32 ? 1.0f : 0.0f);
}

void loadState (juce::AudioProcessor& p, const juce::String& path)
{
    // A saved state is about 200 bytes; a megabyte is generous.
    constexpr std::int64_t largestState = 1024 * 1024;
    const auto contents = InputFiles::readWhole (fileFromArg (path).getFullPathName().toStdString(), largestState);
    if (! contents.ok())
        throw Failure { "cannot read state file '" + path + "': " + juce::String (contents.error) };
    const juce::MemoryBlock data (contents.bytes.data(), contents.bytes.size());

    juce::String whyNot;
    if (! KorvaneAudioProcessor::readState (data.getData(), data.getSize(), &whyNot))
        throw Failure { "'" + path + "' is not a saved Korvane state (refused: " + whyNot + ")" };

    p.setStateInformation (data.getData(), (int) data.getSize());
}

// Runs `write`, turning a failure to write the file into the one line.
template <typename Write>
void writingTo (const juce::String& path, Write&& write)
{
    try
    {
        write();
    }
    catch (const OutputFiles::Error& e)
    {
        throw Failure { "cannot write '" + path + "': " + juce::String (e.reason) };
    }
}

std::string fullPath (const juce::String& path)
{
    return fileFromArg (path).getFullPathName().toStdString();
}

// Through a temporary that replaces the file only once it is whole and on the disk: a
// full disk never leaves an empty or partial state in place of the old one.
void writeState (juce::AudioProcessor& p, const juce::String& path)
{
    juce::MemoryBlock data;
    p.getStateInformation (data);

    writingTo (path, [&]
    {
        OutputFiles::Replacement out (fullPath (path));
        out.write (data.getData(), data.getSize());
        out.commit();
    });
}

using AudioFileLoading::LoadedAudio;

LoadedAudio loadAudio (const juce::String& path, const char* role)
{
    const auto file = fileFromArg (path);

    if (! file.exists())
        throw Failure { juce::String (role) + " file '" + path + "' does not exist" };
    if (const InputFiles::RegularFile probe (file.getFullPathName().toStdString(), std::numeric_limits<std::int64_t>::max());
        ! probe.isOpen())
        throw Failure { "cannot read " + juce::String (role) + " file '" + path + "': " + juce::String (probe.error()) };

    LoadedAudio audio;
    switch (AudioFileLoading::readFile (file, audio))
    {
        case AudioFileLoading::Outcome::loaded:
            return audio;
        case AudioFileLoading::Outcome::notAudio:
            throw Failure { juce::String (role) + " file '" + path + "' is not audio that can be read ("
                            + juce::String (sf_strerror (nullptr)) + ")" };
        case AudioFileLoading::Outcome::badChannelCount:
            throw Failure { juce::String (role) + " file '" + path + "' has " + juce::String (audio.channelsFound)
                            + " channels; mono or stereo only" };
        case AudioFileLoading::Outcome::badSampleRate:
            throw Failure { juce::String (role) + " file '" + path + "' has an unusable sample rate" };
        case AudioFileLoading::Outcome::tooLong:
            throw Failure { juce::String (role) + " file '" + path + "' is too long" };
        case AudioFileLoading::Outcome::implausibleLength:
            throw Failure { juce::String (role) + " file '" + path + "' claims more audio than a file of its size can hold" };
        case AudioFileLoading::Outcome::headerNeverEnds:
            throw Failure { juce::String (role) + " file '" + path + "' is damaged: reading its header did not end within "
                            + juce::String (AudioFileLoading::openSeconds) + " s" };
        case AudioFileLoading::Outcome::damagedMetadata:
            throw Failure { juce::String (role) + " file '" + path + "' is damaged: a LIST or INFO chunk in it claims "
                            "more bytes than it holds" };
        case AudioFileLoading::Outcome::notRegularFile:
            throw Failure { "cannot read " + juce::String (role) + " file '" + path + "': it is not a regular file" };
        case AudioFileLoading::Outcome::unreadable:
            break;
    }

    throw Failure { juce::String (role) + " file '" + path + "' could not be read to the end" };
}

// The formats the renderer writes (through libsndfile), by extension: 32-bit float WAV
// (RF64 past 4 GB), W64, RF64 and CAF; 24-bit AIFF and FLAC; Ogg Vorbis and Opus.
struct OutputFormat
{
    const char* extension;
    int format;
    bool keepsFullScaleAndAbove;   // float; the others cut what lies beyond full scale
};

const OutputFormat outputFormats[] = {
    { ".wav", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, true },   // written as plain WAV below 4 GB
    { ".rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, true },
    { ".w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, true },
    { ".caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, true },
    { ".aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, false },
    { ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, false },
    { ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false },
    { ".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false },
    { ".opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, false },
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

// What can be known of an output before the render: its format, that its folder exists,
// and that the format can hold the rate.
void checkOutput (const juce::String& path, double sampleRate = 0.0)
{
    const auto& output = outputFormatFor (path);
    writingTo (path, [&] { OutputFiles::checkReplaceable (fullPath (path)); });

    const bool opus = (output.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS;
    if (opus && sampleRate > 0.0 && ! juce::Array<double> { 8000.0, 12000.0, 16000.0, 24000.0, 48000.0 }.contains (sampleRate))
        throw Failure { "output '" + path + "': Opus holds only 8, 12, 16, 24 or 48 kHz, not " + juce::String (sampleRate)
                        + " Hz; write another format, or resample the voice" };
}

struct SoundFileCloser
{
    void operator() (SNDFILE* f) const { sf_close (f); }
};

// libsndfile writing through the temporary's descriptor, every write checked: also those
// it makes inside sf_close (FLAC and Ogg flush their last blocks there, WAV rewrites its
// header), which sf_close itself does not report.
namespace descriptorio
{
OutputFiles::Replacement& out (void* user) { return *static_cast<OutputFiles::Replacement*> (user); }

sf_count_t length (void* user)
{
    struct stat info {};
    return ::fstat (out (user).descriptor(), &info) == 0 ? (sf_count_t) info.st_size : -1;
}

sf_count_t seek (sf_count_t offset, int whence, void* user) { return ::lseek (out (user).descriptor(), (off_t) offset, whence); }

sf_count_t read (void* into, sf_count_t count, void* user)
{
    const auto n = ::read (out (user).descriptor(), into, (size_t) count);
    return n < 0 ? 0 : n;
}

sf_count_t write (const void* from, sf_count_t count, void* user)
{
    return (sf_count_t) out (user).writeNoThrow (from, (size_t) count);
}

sf_count_t tell (void* user) { return ::lseek (out (user).descriptor(), 0, SEEK_CUR); }
} // namespace descriptorio

// Writes the audio into `out` in the format `path` names, and closes it.
void writeSoundFile (OutputFiles::Replacement& out, const juce::String& path, const juce::AudioBuffer<float>& audio,
                     double sampleRate)
{
    const auto& output = outputFormatFor (path);
    SF_INFO info {};
    info.format = output.format;
    info.channels = audio.getNumChannels();
    info.samplerate = (int) sampleRate;

    if (! sf_format_check (&info) || (double) info.samplerate != sampleRate)
        throw Failure { "output '" + path + "': the format cannot hold " + juce::String (info.channels)
                        + " channels at " + juce::String (sampleRate) + " Hz" };

    SF_VIRTUAL_IO io { descriptorio::length, descriptorio::seek, descriptorio::read, descriptorio::write, descriptorio::tell };
    std::unique_ptr<SNDFILE, SoundFileCloser> file (sf_open_virtual (&io, SFM_WRITE, &info, &out));
    if (file == nullptr && ! out.firstFailure().empty())
        throw OutputFiles::Error { out.firstFailure() };
    if (file == nullptr)
        throw Failure { "output '" + path + "': " + juce::String (sf_strerror (nullptr)) };

    if ((output.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 && juce::String (output.extension) == ".wav")
        sf_command (file.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    sf_command (file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);   // beyond full scale is cut, never wrapped round
    if ((output.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
    {
        double quality = 0.8;   // Vorbis's -q 7 or so; Opus's bit rate to match
        sf_command (file.get(), SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof (quality));
    }

    // A block at a time, interleaved.
    constexpr int blockFrames = 8192;
    const int channels = audio.getNumChannels();
    std::vector<float> block ((size_t) blockFrames * (size_t) channels);
    for (int start = 0; start < audio.getNumSamples(); start += blockFrames)
    {
        const int n = std::min (blockFrames, audio.getNumSamples() - start);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* in = audio.getReadPointer (ch, start);
            for (int i = 0; i < n; ++i)
                block[(size_t) i * (size_t) channels + (size_t) ch] = in[i];
        }
        if (sf_writef_float (file.get(), block.data(), n) != n)
            throw OutputFiles::Error { out.firstFailure().empty() ? std::string (sf_strerror (file.get())) : out.firstFailure() };
    }

    if (const int closed = sf_close (file.release()); closed != SF_ERR_NO_ERROR)
        out.noteFailure (sf_error_number (closed));
    if (::lseek (out.descriptor(), 0, SEEK_END) <= 0)
        out.noteFailure ("nothing was written");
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
    writingTo (path, [&]
    {
        OutputFiles::Replacement out (fullPath (path));
        writeSoundFile (out, path, audio, sampleRate);   // closed, its header finished
        out.commit();
    });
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
    LoadedAudio speech;
    if (AudioFileLoading::readBytes (KorvaneDemo::speech_flac, (size_t) KorvaneDemo::speech_flacSize, speech)
            != AudioFileLoading::Outcome::loaded
        || speech.buffer.getNumChannels() != 1)
        throw Failure { "the built-in speech sample is damaged" };

    DemoInputs demo;
    demo.sampleRate = speech.sampleRate;
    demo.speech.setSize (2, speech.buffer.getNumSamples());
    demo.speech.copyFrom (0, 0, speech.buffer, 0, 0, demo.speech.getNumSamples());
    demo.speech.copyFrom (1, 0, speech.buffer, 0, 0, demo.speech.getNumSamples());
    demo.carrier = makeDemoCarrier (demo.sampleRate, demo.speech.getNumSamples());
    return demo;
}

void say (bool quiet, const juce::String& text)
{
    if (! quiet)
        std::fprintf (stderr, "%s\n", text.toRawUTF8());
}

// For a result a user would not expect: not an error, but worth a line.
void notice (bool quiet, const juce::String& text)
{
    say (quiet, "korvane-render: notice: " + text);
}

int editDistance (const juce::String& a, const juce::String& b)
{
    std::vector<int> row ((size_t) b.length() + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = (int) j;
    for (int i = 1; i <= a.length(); ++i)
    {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.length(); ++j)
        {
            const int above = row[(size_t) j];
            row[(size_t) j] = std::min ({ above + 1, row[(size_t) j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row.back();
}

// A factory preset by its name, in any case; an unknown name is refused with the nearest.
const factorypresets::Preset& presetNamed (const juce::String& name)
{
    const factorypresets::Preset* nearest = nullptr;
    int best = std::numeric_limits<int>::max();
    for (int i = 0; i < factorypresets::count; ++i)
    {
        const auto& preset = factorypresets::presets[i];
        if (name.trim().equalsIgnoreCase (preset.name))
            return preset;
        const int d = editDistance (name.trim().toLowerCase(), juce::String (preset.name).toLowerCase());
        if (d < best)
        {
            best = d;
            nearest = &preset;
        }
    }
    throw Failure { "--preset: no preset named '" + name + "'; the nearest is '" + juce::String (nearest->name)
                    + "' (see --list-presets)" };
}

// Refuses, before anything is read or written, an output that is one of the inputs,
// two outputs that are one file, and an output that cannot be replaced.
void refuseOutputOverInput (const Options& o)
{
    const std::pair<const juce::String*, const char*> outputs[] = { { &o.output, "--output" }, { &o.stateOut, "--state-out" } };
    const std::pair<const juce::String*, const char*> inputs[] = {
        { &o.modulator, "--modulator" }, { &o.carrier, "--carrier" }, { &o.split, "--split" }, { &o.stateIn, "--state-in" },
        { &o.carrierMidi, "--carrier-midi" }
    };
    for (const auto& [out, outName] : outputs)
        for (const auto& [in, inName] : inputs)
            if (out->isNotEmpty() && in->isNotEmpty() && OutputFiles::sameFile (fullPath (*out), fullPath (*in)))
                throw Failure { juce::String (outName) + " '" + *out + "' is the " + inName + " file: it would be overwritten; "
                                "choose another name" };

    // Nor may the two outputs be one file, in any spelling.
    if (o.output.isNotEmpty() && o.stateOut.isNotEmpty() && OutputFiles::sameFile (fullPath (o.output), fullPath (o.stateOut)))
        throw Failure { "--state-out '" + o.stateOut + "' is the --output file: one would overwrite the other; choose another name" };

    // An output that cannot be replaced is refused before any work.
    for (const auto& [out, outName] : outputs)
        if (out->isNotEmpty())
            writingTo (*out, [&, path = out] { OutputFiles::checkReplaceable (fullPath (*path)); });
}

// The band switches as a user may not expect them: none on (8 bands without the 8-band
// scale, much quieter), or a lower count switched on under a higher one that wins.
void noticeBandSwitches (const KorvaneAudioProcessor& p, const Options& o)
{
    const bool b8 = p.dbBand8->get(), b16 = p.dbBand16->get(), b32 = p.dbBand32->get();
    if (! b8 && ! b16 && ! b32)
        notice (o.quiet, "no band switch is on: 8 bands without the 8-band scale, about 13 dB quieter than --bands 8");
    else if ((b8 && (b16 || b32)) || (b16 && b32))
        notice (o.quiet, "more than one band switch is on and the highest wins: " + juce::String (b32 ? 32 : 16)
                             + " bands (--bands N sets one and clears the others)");
}

// What a user would not expect of the carrier, said before the render.
void noticeCarrier (const juce::AudioBuffer<float>& voice, const juce::AudioBuffer<float>& carrier, double rate, bool quiet)
{
    auto seconds = [rate] (int samples) { return juce::String ((double) samples / rate, 2) + " s"; };

    if (carrier.getNumSamples() == 0 || carrier.getMagnitude (0, carrier.getNumSamples()) == 0.0f)
        notice (quiet, "the carrier is empty or silent: the output is silent wherever the voice is");
    else if (carrier.getNumSamples() < voice.getNumSamples())
        notice (quiet, "the carrier (" + seconds (carrier.getNumSamples()) + ") is shorter than the voice ("
                           + seconds (voice.getNumSamples()) + "): the output is silent from " + seconds (carrier.getNumSamples()));

    if (voice.getNumChannels() == 1 && carrier.getNumChannels() == 2)
        notice (quiet, "the voice is mono and the carrier stereo: only the carrier's left channel is used; "
                       "mix the carrier down to mono to use both (e.g. sox carrier.wav -c 1 carrier-mono.wav)");
}

// A MIDI file for the built-in synth, read whole and checked: it must hold notes.
korvane::synth::MidiFileContents loadMidi (const juce::String& path)
{
    // The reader keeps at most maxMidiFileEvents (4 million) events, and a note event
    // takes 3 or 4 bytes (a time, a status or running status, its data): the most it
    // plays fits in 12 to 16 MB, while a song's MIDI file is rarely a megabyte. A larger
    // file is mostly data the synth skips (system exclusive, meta events), or not MIDI.
    constexpr std::int64_t largestMidiFile = 16 * 1024 * 1024;
    const auto file = fileFromArg (path);
    if (! file.exists())
        throw Failure { "carrier MIDI file '" + path + "' does not exist" };

    const auto data = InputFiles::readWhole (file.getFullPathName().toStdString(), largestMidiFile);
    if (! data.ok())
        throw Failure { "cannot read carrier MIDI file '" + path + "': " + juce::String (data.error) };

    auto contents = korvane::synth::readMidiFile (data.bytes.data(), data.bytes.size());
    if (! contents.ok())
        throw Failure { "carrier MIDI file '" + path + "' cannot be played: " + juce::String (contents.error) };
    if (contents.noteCount == 0)
        throw Failure { "carrier MIDI file '" + path + "' has no notes" };
    return contents;
}

// The built-in synth playing the MIDI file: a mono carrier as long as the voice, each
// message applied at its own sample.
juce::AudioBuffer<float> playMidi (const korvane::synth::MidiFileContents& midi, korvane::synth::Wave wave,
                                   double sampleRate, int length)
{
    korvane::synth::CarrierSynth synth;
    synth.prepare (sampleRate, length);
    synth.setWave (wave);

    juce::AudioBuffer<float> carrier (1, length);
    auto* out = carrier.getWritePointer (0);
    int position = 0;

    for (const auto& m : midi.messages)
    {
        const auto at = korvane::synth::samplePosition (m.seconds, sampleRate);
        if (at >= length)
            break;
        if (at > position)
        {
            synth.process (out + position, (int) at - position);
            position = (int) at;
        }
        synth.handleMidi (m.bytes, m.size);
    }
    synth.process (out + position, length - position);
    return carrier;
}

// Scales the result to the asked peak, says its peak, and warns of what a format that
// cannot hold more than full scale will cut; then writes it.
void writeResult (const Options& o, const juce::String& path, juce::AudioBuffer<float>& result, double rate)
{
    auto peakOf = [&result] { return result.getNumSamples() > 0 ? result.getMagnitude (0, result.getNumSamples()) : 0.0f; };
    auto dBFS = [] (float peak)
    {
        if (peak <= 0.0f)
            return juce::String ("silence");
        const auto dB = juce::Decibels::gainToDecibels (peak, -1000.0f);
        return (dB > 0.0f ? "+" : "") + juce::String (dB, 1) + " dBFS";
    };

    if (o.normalizeDb.has_value() && peakOf() > 0.0f)
        result.applyGain ((float) (juce::Decibels::decibelsToGain (*o.normalizeDb) / (double) peakOf()));

    const float peak = peakOf();
    say (o.quiet, "korvane-render: peak " + dBFS (peak));

    if (! outputFormatFor (path).keepsFullScaleAndAbove && peak > 1.0f)
    {
        juce::int64 cut = 0;
        for (int ch = 0; ch < result.getNumChannels(); ++ch)
            for (auto* x = result.getReadPointer (ch), *end = x + result.getNumSamples(); x != end; ++x)
                cut += std::abs (*x) > 1.0f ? 1 : 0;
        std::fprintf (stderr, "korvane-render: warning: %lld samples above full scale (peak %s) are cut off in '%s'; "
                              "use --normalize, lower OUT (e.g. --set dbOut=-6dB), or write a .wav file, which keeps them\n",
                      (long long) cut, dBFS (peak).toRawUTF8(), path.toRawUTF8());
    }

    writeAudio (path, result, rate);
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

    refuseOutputOverInput (options);

    KorvaneAudioProcessor processor (options.split.isNotEmpty() ? KorvaneAudioProcessor::Variant::split
                                                                : KorvaneAudioProcessor::Variant::korvane);

    if (options.stateIn.isNotEmpty())
        loadState (processor, options.stateIn);

    if (options.preset.isNotEmpty())
        factorypresets::apply (presetNamed (options.preset), processor);

    for (const auto& s : options.sets)
        applySet (processor, s);

    if (options.bands != 0)
        applyBands (processor, options.bands);
    if (options.split.isEmpty())
        noticeBandSwitches (processor, options);

    if (options.demoInputs.isNotEmpty())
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

    if (options.demo)
    {
        const auto demo = demoInputs();
        const auto path = options.output.isNotEmpty() ? options.output : juce::String (demoOutputName);
        checkOutput (path, demo.sampleRate);   // an unknown output type or folder fails before the render
        auto result = render (processor, demo.speech, &demo.carrier, demo.sampleRate, options.blockSize, options.quiet);
        writeResult (options, path, result, demo.sampleRate);
        say (options.quiet, juce::String ("Rendered the demo (built-in speech through a sawtooth chord) into ")
                                + fileFromArg (path).getFullPathName());
        return 0;
    }

    if (options.split.isNotEmpty())
    {
        const auto input = loadAudio (options.split, "split");

        if (input.buffer.getNumChannels() != 2)
            throw Failure { "split file '" + options.split + "' is mono; --split needs a stereo file, the voice on the left and the synth on the right" };

        checkOutput (options.output, input.sampleRate);   // an unknown output type or folder fails before the render

        auto result = renderSplit (processor, input.buffer, input.sampleRate, options.blockSize, options.quiet);
        writeResult (options, options.output, result, input.sampleRate);
    }

    if (options.modulator.isNotEmpty())
    {
        const auto modulator = loadAudio (options.modulator, "modulator");
        std::optional<LoadedAudio> carrier;

        if (options.carrierMidi.isNotEmpty())
        {
            const auto midi = loadMidi (options.carrierMidi);
            checkOutput (options.output, modulator.sampleRate);

            const auto wave = options.synthWave == "pulse" ? korvane::synth::Wave::pulse : korvane::synth::Wave::saw;
            const double voiceSeconds = modulator.buffer.getNumSamples() / modulator.sampleRate;
            say (options.quiet, "korvane-render: the built-in synth (" + juce::String (wave == korvane::synth::Wave::pulse ? "pulse" : "saw")
                                    + ") plays " + juce::String (midi.noteCount) + (midi.noteCount == 1 ? " note" : " notes")
                                    + " from '" + options.carrierMidi + "'");
            if (midi.lastNoteOnSeconds >= voiceSeconds)
                notice (options.quiet, "the MIDI file's notes go on after the voice ends (" + juce::String (voiceSeconds, 2)
                                           + " s); the render stops there");

            carrier = LoadedAudio {};
            carrier->sampleRate = modulator.sampleRate;
            carrier->buffer = playMidi (midi, wave, modulator.sampleRate, modulator.buffer.getNumSamples());
            noticeCarrier (modulator.buffer, carrier->buffer, modulator.sampleRate, options.quiet);
        }

        if (options.carrier.isNotEmpty())
        {
            carrier = loadAudio (options.carrier, "carrier");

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

            noticeCarrier (modulator.buffer, carrier->buffer, modulator.sampleRate, options.quiet);
        }

        // Fail on an unknown output type or folder before spending time on the render.
        checkOutput (options.output, modulator.sampleRate);

        auto result = render (processor, modulator.buffer, carrier ? &carrier->buffer : nullptr,
                              modulator.sampleRate, options.blockSize, options.quiet);
        writeResult (options, options.output, result, modulator.sampleRate);
    }

    if (options.stateOut.isNotEmpty())
        writeState (processor, options.stateOut);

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
