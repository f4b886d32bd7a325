#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "BuiltInCarrier.h"

#include <optional>

namespace juce { class StandalonePluginHolder; }

namespace korvane
{
// Where the carrier comes from: inputs 3-4 (as a host's sidechain), or the built-in synth
// played from MIDI.
enum class Carrier
{
    sidechainInputs,
    builtInSynth
};

// The two items of the Options menu, the current one ticked.
void addCarrierItems (juce::PopupMenu& menu, Carrier current);

// The carrier a chosen item asks for; nothing if the item is not one of the two.
std::optional<Carrier> carrierItem (int itemId);

// The settings' words for each, and back (the sidechain inputs for anything else).
juce::String carrierSettingValue (Carrier);
Carrier carrierFromSetting (const juce::String&);

// Which carrier the player runs the plug-in with. With the built-in synth, the player runs
// BuiltInCarrier in the plug-in's place. The choice is saved with the settings, and held
// across JUCE's "Reset to default state", which makes a new plug-in and plays it directly.
class CarrierChoice final : private juce::Timer
{
public:
    CarrierChoice (juce::StandalonePluginHolder&, juce::PropertySet& settings);
    ~CarrierChoice() override;

    Carrier current() const { return chosen; }
    void choose (Carrier);

private:
    void timerCallback() override { apply(); }
    void apply();

    juce::StandalonePluginHolder& holder;
    juce::PropertySet& settings;
    BuiltInCarrier carrier;
    Carrier chosen = Carrier::sidechainInputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CarrierChoice)
};
} // namespace korvane
