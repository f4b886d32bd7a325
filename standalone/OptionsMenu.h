#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce { class AudioProcessor; }

namespace korvane
{
// JUCE's window's own Options items, by the ids its handleMenuResult takes. JUCE makes its
// menu inside its button's click and offers no function that returns it, so the items are
// made again here; a test opens the Options menu of JUCE's own window and fails as soon
// as its items (ids, texts, separators) differ from the start of this menu.
constexpr int audioSettingsItem = 1;
constexpr int saveStateItem = 2;
constexpr int loadStateItem = 3;   // handled by the Standalone itself
constexpr int resetStateItem = 4;

// The Standalone's Options menu: JUCE's own items, which JUCE's window handles, then the
// factory presets, one item each, from the presets' table.
juce::PopupMenu optionsMenu();

// If a chosen item is a factory preset, applies it to the processor, as a host sets
// parameters, and says true; JUCE's own items are left to the window.
bool applyPresetItem (int itemId, juce::AudioProcessor& processor);
} // namespace korvane
