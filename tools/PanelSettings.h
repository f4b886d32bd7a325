#pragma once

#include <JuceHeader.h>

#include "FactoryPresets.h"
#include "PluginProcessor.h"

// The panel's values as korvane-render sets them: from a saved state, a factory preset by
// its name, --set values in the panel's own units, and --bands; and the state written
// back. Each throws Failure for what it cannot take.
namespace renderer
{
void loadState (juce::AudioProcessor& p, const juce::String& path);

// Through a temporary that replaces the file only once it is whole and on the disk: a
// full disk never leaves an empty or partial state in place of the old one. A name
// ending .xml gets the plain XML a person can read and edit; any other, the container
// hosts keep. loadState reads either, through the one parser of every state.
void writeState (juce::AudioProcessor& p, const juce::String& path, bool quiet);

// A factory preset by its name, in any case; an unknown name is refused with the nearest.
const factorypresets::Preset& presetNamed (const juce::String& name);

// Every factory preset's name and description, one a line on stdout.
void listPresets();

// "ID=VALUE": a value from 0 to 1, or in the panel's terms (dB, ms, %, on or off).
void applySet (juce::AudioProcessor& p, const juce::String& assignment);

// The band switches as the editor's band buttons leave them: the chosen one on, the others off.
void applyBands (KorvaneAudioProcessor& p, int bands);

// The band switches as a user may not expect them: none on (8 bands without the 8-band
// scale, much quieter), or a lower count switched on under a higher one that wins.
void noticeBandSwitches (const KorvaneAudioProcessor& p, bool quiet);
} // namespace renderer
