#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace juce { class AudioProcessor; }

namespace korvane
{
// The Standalone's Options menu: JUCE's own items (audio settings, save, load and reset
// of the state, ids 1 to 4, which JUCE's window handles), then the factory presets, one
// item each, from the presets' table.
juce::PopupMenu optionsMenu();

// JUCE's "Load a saved state..." item, which the Standalone handles itself.
constexpr int loadStateItem = 3;

// If a chosen item is a factory preset, applies it to the processor, as a host sets
// parameters, and says true; JUCE's own items are left to the window.
bool applyPresetItem (int itemId, juce::AudioProcessor& processor);

// Where the carrier comes from: inputs 3-4 (as a host's sidechain), or the built-in synth
// played from MIDI. Two items, the current one ticked.
enum class Carrier
{
    sidechainInputs,
    builtInSynth
};

void addCarrierItems (juce::PopupMenu& menu, Carrier current);

// The carrier a chosen item asks for; nothing if the item is not one of the two.
std::optional<Carrier> carrierItem (int itemId);

// The settings' words for each, and back (the sidechain inputs for anything else).
juce::String carrierSettingValue (Carrier);
Carrier carrierFromSetting (const juce::String&);
} // namespace korvane
