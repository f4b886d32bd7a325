#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce { class AudioProcessor; }

namespace korvane
{
// The Standalone's Options menu: JUCE's own items (audio settings, save, load and reset
// of the state, ids 1 to 4, which JUCE's window handles), then the factory presets, one
// item each, from the presets' table.
juce::PopupMenu optionsMenu();

// If a chosen item is a factory preset, applies it to the processor, as a host sets
// parameters, and says true; JUCE's own items are left to the window.
bool applyPresetItem (int itemId, juce::AudioProcessor& processor);
} // namespace korvane
