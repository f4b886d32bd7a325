/*
 * Reads korvane-render's command line in one pass, then checks it as a whole. parseArgs splits any
 * --name=value and answers --help, --list-presets and --version at once. It refuses repeats and
 * bad values as each option is met, then rejects conflicting combinations or falls back to the
 * demo. refuseOutputOverInput works on the finished Options, comparing paths resolved by
 * fileFromArg and fullPath. Every refusal is a thrown Failure carrying the user's message.
 */
#include "RenderOptions.h"

#include <cmath>
#include <cstdlib>

#include "OutputFiles.h"
#include "RenderFailure.h"
#include "RenderMessages.h"

namespace renderer
{
const char* const usageText =
    "usage: korvane-render --modulator FILE [--carrier FILE] --output FILE\n"
    "                      [--preset NAME] [--bands 8|16|32] [--set ID=VALUE]... [--normalize [DBFS]]\n"
    "                      [--block-size N] [--state-in FILE] [--state-out FILE] [--quiet]\n"
    "       korvane-render --modulator FILE --carrier-midi FILE [--synth-wave saw|pulse] --output FILE\n"
    "                      [the same options]\n"
    "       korvane-render --split FILE --output FILE [the same options]\n"
    "       korvane-render --state-out FILE [--state-in FILE] [--preset NAME] [--bands N] [--set ID=VALUE]...\n"
    "       korvane-render --list-presets | --version\n"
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
    "                     dbEnable dbBand8 dbBand16 dbBand32 on or off (yes/no, true/false).\n"
    "                     Ids may be written in any case.\n"
    "                     e.g. --set dbOut=-6dB --set dbRelease=120ms --set dbFormant=0.7\n"
    "  --normalize [DBFS] scales the result so that its peak is DBFS (default -1)\n"
    "  --block-size N     samples per block, default 512\n"
    "  --state-in FILE    restore a saved state (as hosts keep it, or plain XML)\n"
    "                     They combine in this order: --state-in, then --preset (which sets\n"
    "                     all eleven values), then each --set, then --bands.\n"
    "  --state-out FILE   write the state after the --set values (plain XML if FILE ends .xml)\n"
    "  --quiet            no messages or progress on stderr, but for warnings\n"
    "  --version          print the version and exit\n"
    "Every option may also be written --name=value; each but --set at most once.\n";

namespace
{
constexpr double defaultNormalizeDb = -1.0;

// The candidates for the "did you mean" hint on an unknown option; -h is accepted as help but is
// never offered.
const juce::StringArray knownOptions { "--modulator", "--carrier", "--carrier-midi", "--synth-wave", "--split",
                                       "--demo-inputs", "--preset", "--output", "--state-in", "--state-out", "--set",
                                       "--quiet", "--bands", "--normalize", "--block-size", "--help", "--list-presets",
                                       "--version" };

// A file name given without its option: which options take a file like it.
juce::String notAnOption (const juce::String& arg)
{
    // The extension, in any case, picks the hint: "Tune.MID" points to --carrier-midi, "s.xml" to
    // --state-in.
    const auto extension = arg.fromLastOccurrenceOf (".", false, false).toLowerCase();
    juce::String which;
    if (extension == "mid" || extension == "midi" || extension == "smf")
        which = "a MIDI file plays the built-in synth with --carrier-midi " + arg;
    else if (extension == "xml" || extension == "bin" || extension == "state")
        which = "a saved state is read with --state-in " + arg + " (or written with --state-out)";
    else
        which = "give the voice with --modulator " + arg + ", the synth with --carrier " + arg
                + ", one stereo file of both with --split, the result with --output";
    return "'" + arg + "' is not an option: " + which + " (see --help)";
}
} // namespace

Options parseArgs (int argc, char** argv)
{
    Options o;
    juce::StringArray given;

    for (int i = 1; i < argc; ++i)
    {
        juce::String arg (argv[i]);
        std::optional<juce::String> inlineValue;   // from --name=value

        // Only arguments beginning with -- are split, and only at the first '=', so the value may
        // hold more: "--set=dbOut=-6dB" gives the option --set and the value "dbOut=-6dB", while
        // "--set dbOut=-6dB" as two arguments leaves the second whole.
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
        }

        // Gives the inline value if there is one, otherwise consumes the next argument by
        // advancing i, so the loop does not read it again as an option; a trailing option with
        // nothing after it throws.
        auto value = [&]() -> juce::String
        {
            if (inlineValue.has_value())
                return *inlineValue;
            if (i + 1 >= argc)
                throw Failure { "option " + arg + " needs a value" };
            return juce::String (argv[++i]);
        };

        // These three return at once, so later arguments are not read and the checks after the
        // loop do not run; arguments before them were already parsed and can still throw.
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
        if (arg == "--version")
        {
            o.version = true;
            return o;
        }
        // A bare word is taken for a misplaced file name; "-x" passes here and is refused below as
        // unknown.
        if (! arg.startsWith ("-"))
            throw Failure { notAnOption (arg) };

        // Repeats are caught by name after the '=' split, so "--output a.wav --output=b.wav"
        // counts as twice; the check comes before the value is read.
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
            // Trimmed and lowercased before the check, so " Saw" is accepted and stored as "saw".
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
            // value() is never called here, so the argument after --quiet is never consumed.
            if (inlineValue.has_value())
                throw Failure { "option --quiet takes no value" };
            o.quiet = true;
        }
        else if (arg == "--bands")
        {
            const auto text = value().trim();
            // Compared as text, so "08" or "16.0" is refused although it reads as a band count.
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
                // Everything from the last "dBFS", in any case, is dropped before parsing, so
                // "-3dBFS" and "-3 dbfs" both give -3; text without it is parsed whole.
                level = parseFiniteNumber (inlineValue->upToLastOccurrenceOf ("dBFS", false, true));
                if (! level.has_value())
                    throw Failure { "--normalize: '" + *inlineValue + "' is not a level in dBFS" };
            }
            else if (i + 1 < argc)
            {
                // The next argument is consumed only when it parses as a number: "--normalize -3
                // --quiet" takes -3, while "--normalize --quiet" leaves --quiet for the next pass
                // and uses the default.
                if (auto next = parseFiniteNumber (juce::String (argv[i + 1]).upToLastOccurrenceOf ("dBFS", false, true)))
                {
                    level = next;
                    ++i;
                }
            }
            o.normalizeDb = level.value_or (defaultNormalizeDb);
            // Both ends are allowed; the default of -1 lies inside the range.
            if (*o.normalizeDb > 0.0 || *o.normalizeDb < -100.0)
                throw Failure { "--normalize: the peak must be from -100 to 0 dBFS, not " + juce::String (*o.normalizeDb) };
        }
        else if (arg == "--block-size")
        {
            const auto text = value();
            // Digits only, so signs and spaces fail; an empty value passes containsOnly and is
            // refused on its own. At most six digits keeps getIntValue within an int before its
            // range is tested: "99999999999" is refused by length.
            if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 6
                || text.getIntValue() < 1 || text.getIntValue() > 65536)
                throw Failure { "--block-size must be a whole number from 1 to 65536, not '" + text + "'" };
            o.blockSize = text.getIntValue();
        }
        else
        {
            // The suggestion is the nearest known option by edit distance: "--ouput" gives
            // "--output".
            throw Failure { "unknown option '" + arg + "'; did you mean " + nearest (arg, knownOptions) + "? (see --help)" };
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

    // Any one of the four audio sources means a render is asked for.
    const bool inputs = o.modulator.isNotEmpty() || o.carrier.isNotEmpty() || o.split.isNotEmpty() || o.carrierMidi.isNotEmpty();

    // Nothing to read: the built-in demo (with any --set values), into --output if given.
    if (! inputs && o.stateOut.isEmpty() && o.demoInputs.isEmpty())
    {
        // --state-in, --preset, --set, --bands and --output may still come with the demo; only
        // --state-out or --demo-inputs without a source move on to the checks below.
        o.demo = true;
        return o;
    }

    // A carrier, whether a file or MIDI, needs a voice: "--carrier c.wav --output o.wav" alone is
    // refused here.
    if (inputs && o.modulator.isEmpty() && o.split.isEmpty())
        throw Failure { "--modulator FILE (or --split FILE) is required to render audio" };
    if (inputs && o.output.isEmpty())
        throw Failure { "--output FILE is required to render audio" };
    // Reached without inputs only when --state-out or --demo-inputs was given, neither of which
    // writes audio to --output.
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
    // strtod must consume the whole trimmed text, so "3 dB" is refused; "inf", "nan" and
    // overflowing values such as "1e400" parse but are refused as not finite.
    if (end == nullptr || *end != '\0' || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

void refuseOutputOverInput (const Options& o)
{
    const std::pair<const juce::String*, const char*> outputs[] = { { &o.output, "--output" }, { &o.stateOut, "--state-out" } };
    const std::pair<const juce::String*, const char*> inputs[] = {
        { &o.modulator, "--modulator" }, { &o.carrier, "--carrier" }, { &o.split, "--split" }, { &o.stateIn, "--state-in" },
        { &o.carrierMidi, "--carrier-midi" }
    };
    // Each of the two outputs is checked against each of the five inputs, a pair being skipped
    // when either name is empty; every such refusal comes before any replaceability check below.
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

// getChildFile resolves a relative path against the working directory and keeps an absolute one as
// it is, so "out/a.wav" run from /tmp names /tmp/out/a.wav.
juce::File fileFromArg (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// The resolved path as std::string, the form passed to OutputFiles::sameFile above.
std::string fullPath (const juce::String& path)
{
    return fileFromArg (path).getFullPathName().toStdString();
}
} // namespace renderer
