#include "PanelSettings.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "FactoryPresetApply.h"
#include "InputFiles.h"
#include "OutputFiles.h"
#include "RenderFailure.h"
#include "RenderMessages.h"
#include "RenderOptions.h"
#include "StateParser.h"

namespace renderer
{
namespace
{
// What each id takes besides a plain 0-to-1 value: the panel's own terms.
enum class Terms { level, release, formant, toggle, none };

struct TermsOf
{
    const char* unit;     // as written after the number, or null for a switch
    double low, high;     // in that unit
    const char* says;     // for messages: what the id takes
};

Terms termsOf (const juce::String& id)
{
    if (id == "dbLow" || id == "dbMid" || id == "dbHigh" || id == "dbIn" || id == "dbOut")
        return Terms::level;
    if (id == "dbRelease")
        return Terms::release;
    if (id == "dbFormant")
        return Terms::formant;
    if (id == "dbEnable" || id.startsWith ("dbBand"))
        return Terms::toggle;
    return Terms::none;
}

TermsOf describe (Terms t)
{
    switch (t)
    {
        case Terms::level:   return { "dB", -12.0, 12.0, "dB (-12dB to 12dB)" };
        case Terms::release: return { "ms", 50.0, 250.0, "ms (50ms to 250ms)" };
        case Terms::formant: return { "%", -100.0, 100.0, "% (-100% to 100%)" };
        case Terms::toggle:  return { nullptr, 0.0, 1.0, "on or off (also yes/no, true/false, 1/0)" };
        case Terms::none:    break;
    }
    return { nullptr, 0.0, 1.0, "a value from 0 to 1" };
}

// The number at the start of text and what follows it ("0.12s": 0.12 and "s"), or nullopt
// when the text does not start with a number.
std::optional<std::pair<double, juce::String>> numberAndSuffix (const juce::String& text)
{
    int end = 0;
    while (end < text.length() && juce::String ("+-0123456789.eE").containsChar (text[end]))
        ++end;
    // An exponent's letter belongs to the number only if digits follow it.
    while (end > 0 && (text[end - 1] == 'e' || text[end - 1] == 'E' || text[end - 1] == '+' || text[end - 1] == '-'))
        --end;
    if (end == 0)
        return std::nullopt;
    const auto v = parseFiniteNumber (text.substring (0, end));
    if (! v.has_value())
        return std::nullopt;
    return std::pair { *v, text.substring (end).trim() };
}

juce::String numberText (double v)
{
    return juce::String (v, 4).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

// A value in the panel's own terms as the 0-to-1 value the parameter holds, or a plain
// number from 0 to 1. Levels are 0.5 + dB / 24, RELEASE is 50 + 200 x value ms, FORMANT
// -100 to +100 % of the knob's travel, switches on or off. What it cannot take is refused
// with what the id does take.
double valueOf (const juce::String& id, const juce::String& text)
{
    const auto t = text.trim();
    const auto terms = termsOf (id);
    const auto d = describe (terms);
    const juce::String takes = id + " takes " + d.says + " or a value from 0 to 1";

    if (terms == Terms::toggle)
        for (auto [on, off] : { std::pair { "on", "off" }, std::pair { "yes", "no" }, std::pair { "true", "false" } })
            if (t.equalsIgnoreCase (on) || t.equalsIgnoreCase (off))
                return t.equalsIgnoreCase (on) ? 1.0 : 0.0;

    const auto parsed = numberAndSuffix (t);
    if (! parsed.has_value())
        throw Failure { "--set " + id + ": '" + t + "' is not a number; " + takes };
    const auto [v, suffix] = *parsed;

    if (suffix.isNotEmpty())
    {
        if (d.unit == nullptr || ! suffix.equalsIgnoreCase (d.unit))
            throw Failure { "--set " + id + ": '" + t + "' is not in " + id + "'s unit; it takes " + d.says
                            + " or a value from 0 to 1" };
        if (v < d.low || v > d.high)
            throw Failure { "--set " + id + ": " + t + " is outside " + numberText (d.low) + d.unit + " to "
                            + numberText (d.high) + d.unit };
        switch (terms)
        {
            case Terms::level:   return 0.5 + v / 24.0;
            case Terms::release: return (v - 50.0) / 200.0;
            case Terms::formant: return 0.5 + v / 200.0;
            case Terms::toggle:
            case Terms::none:    break;
        }
    }

    if (v < 0.0 || v > 1.0)
    {
        // A bare number that reads as the panel's units was most likely meant in them.
        if (d.unit != nullptr && v >= d.low && v <= d.high)
            throw Failure { "--set " + id + ": " + t + " is outside 0 to 1; did you mean " + id + "=" + t + d.unit + "?" };
        throw Failure { "--set " + id + ": " + t + " is outside 0 to 1; " + takes };
    }
    return v;
}

} // namespace

namespace
{
// Plain XML in the framework's container (as hosts keep a state), so that the one reader
// of containers reads it.
juce::MemoryBlock containerOf (const char* text, size_t length)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) stateparser::containerMagic);
    out.writeInt ((int) length);
    out.write (text, length);
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The processor's own state as XML for a person: the declaration, then the element with
// one value a line. Only ever made from what getStateInformation wrote.
juce::String readableText (const juce::MemoryBlock& container)
{
    const auto* bytes = static_cast<const char*> (container.getData());
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto text = juce::String::fromUTF8 (bytes + 8, (int) std::min (length, container.getSize() - 8)).trim();
    const auto declaration = text.upToFirstOccurrenceOf ("?>", true, false);
    const auto element = text.fromFirstOccurrenceOf ("?>", false, false).trim().replaceFirstOccurrenceOf (" ", "\n    ");
    return declaration + "\n" + element.replace ("\" ", "\"\n    ").replace ("/>", "\n/>") + "\n";
}
} // namespace

void loadState (juce::AudioProcessor& p, const juce::String& path)
{
    // A saved state is about 200 bytes; a megabyte is generous.
    constexpr std::int64_t largestState = 1024 * 1024;
    const auto contents = InputFiles::readWhole (fileFromArg (path).getFullPathName().toStdString(), largestState);
    if (! contents.ok())
        throw Failure { "cannot read state file '" + path + "': " + juce::String (contents.error) };

    // A container as hosts keep it, or its XML as --state-out writes it for a person: the
    // XML goes into a container, so that one route reads both.
    const juce::MemoryBlock data = stateparser::isContainer (contents.bytes.data(), contents.bytes.size())
                                       ? juce::MemoryBlock (contents.bytes.data(), contents.bytes.size())
                                       : containerOf (reinterpret_cast<const char*> (contents.bytes.data()),
                                                      contents.bytes.size());

    juce::String whyNot;
    if (! KorvaneAudioProcessor::readState (data.getData(), data.getSize(), &whyNot))
        throw Failure { "'" + path + "' is not a saved Korvane state (refused: " + whyNot + ")" };

    p.setStateInformation (data.getData(), (int) data.getSize());
}

void writeState (juce::AudioProcessor& p, const juce::String& path, bool quiet)
{
    juce::MemoryBlock data;
    p.getStateInformation (data);

    // Named .xml: the XML alone, for a person to read and edit; otherwise the container.
    const bool plain = fileFromArg (path).hasFileExtension ("xml");
    if (plain)
    {
        const auto text = readableText (data);
        data.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    writingTo (path, [&]
    {
        OutputFiles::Replacement out (fullPath (path));
        out.write (data.getData(), data.getSize());
        out.commit();
    });
    say (quiet, "korvane-render: wrote the panel's eleven values to '" + path + "'"
                    + (plain ? " as plain XML (edit it, and read it back with --state-in)"
                             : " as a saved state, as hosts keep it (name it .xml for plain XML)"));
}

const factorypresets::Preset& presetNamed (const juce::String& name)
{
    juce::StringArray names, containing;
    for (int i = 0; i < factorypresets::count; ++i)
    {
        const auto& preset = factorypresets::presets[i];
        if (name.trim().equalsIgnoreCase (preset.name))
            return preset;
        names.add (preset.name);
        if (name.trim().isNotEmpty() && juce::String (preset.name).containsIgnoreCase (name.trim()))
            containing.add (juce::String ("'") + preset.name + "'");
    }
    // Names that hold the word come before the nearest by spelling ("robot": Classic Robot 16).
    if (! containing.isEmpty())
        throw Failure { "--preset: no preset named '" + name + "'; did you mean " + containing.joinIntoString (" or ")
                        + "? (see --list-presets)" };
    throw Failure { "--preset: no preset named '" + name + "'; the nearest is '" + nearest (name, names)
                    + "' (see --list-presets)" };
}

void listPresets()
{
    for (int p = 0; p < factorypresets::count; ++p)
        std::printf ("%-18s %s\n", factorypresets::presets[p].name, factorypresets::presets[p].description);
}

void applySet (juce::AudioProcessor& p, const juce::String& assignment)
{
    if (! assignment.containsChar ('='))
        throw Failure { "--set '" + assignment + "' must look like ID=VALUE" };

    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto text = assignment.fromFirstOccurrenceOf ("=", false, false);

    // Ids in any case; an unknown one is refused with the nearest.
    juce::RangedAudioParameter* param = nullptr;
    juce::StringArray ids;
    for (auto* candidate : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (candidate))
        {
            ids.add (ranged->paramID);
            if (ranged->paramID.equalsIgnoreCase (id))
                param = ranged;
        }

    if (param == nullptr)
        throw Failure { "--set: unknown parameter id '" + id + "'; the nearest is '" + nearest (id, ids) + "' (see --help)" };

    param->setValueNotifyingHost ((float) valueOf (param->paramID, text));
}

void applyBands (KorvaneAudioProcessor& p, int bands)
{
    p.dbBand8->setValueNotifyingHost (bands == 8 ? 1.0f : 0.0f);
    p.dbBand16->setValueNotifyingHost (bands == 16 ? 1.0f : 0.0f);
    p.dbBand32->setValueNotifyingHost (bands == 32 ? 1.0f : 0.0f);
}

void noticeBandSwitches (const KorvaneAudioProcessor& p, bool quiet)
{
    const bool b8 = p.dbBand8->get(), b16 = p.dbBand16->get(), b32 = p.dbBand32->get();
    if (! b8 && ! b16 && ! b32)
        notice (quiet, "no band switch is on: 8 bands without the 8-band scale, about 13 dB quieter than --bands 8");
    else if ((b8 && (b16 || b32)) || (b16 && b32))
        notice (quiet, "more than one band switch is on and the highest wins: " + juce::String (b32 ? 32 : 16)
                           + " bands (--bands N sets one and clears the others)");
}
} // namespace renderer
