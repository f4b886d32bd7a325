#include "PanelSettings.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "FactoryPresetApply.h"
#include "InputFiles.h"
#include "OutputFiles.h"
#include "RenderFailure.h"
#include "RenderMessages.h"
#include "RenderOptions.h"

namespace renderer
{
namespace
{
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

// The fewest one-character insertions, deletions and replacements that turn a into b.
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
} // namespace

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
