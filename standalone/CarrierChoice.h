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

// The built-in synth's sound: its wave, and its noise layer (for the voice's consonants:
// white noise beside the notes, so that the vocoder's upper bands have something to open).
enum class Noise
{
    off,
    soft,   // a quarter of the saw's level (-12 dB)
    loud    // half of it (-6 dB)
};

struct SynthSound
{
    korvane::synth::Wave wave = korvane::synth::Wave::saw;
    Noise noise = Noise::off;
};

float noiseLevelOf (Noise);

class CarrierChoice;

// The Options menu's items for the carrier (the current one ticked) and, in a submenu,
// the built-in synth's wave and noise layer.
void addCarrierItems (juce::PopupMenu& menu, const CarrierChoice& choice);
void addCarrierItems (juce::PopupMenu& menu, Carrier current, SynthSound sound);

// Applies a chosen item of those; false if the item is not one of them.
bool applyCarrierItem (int itemId, CarrierChoice& choice);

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

    SynthSound sound() const { return synthSound; }
    void chooseSound (SynthSound);

private:
    void timerCallback() override { apply(); }
    void apply();

    juce::StandalonePluginHolder& holder;
    juce::PropertySet& settings;
    BuiltInCarrier carrier;
    Carrier chosen = Carrier::sidechainInputs;
    SynthSound synthSound;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CarrierChoice)
};
} // namespace korvane
