#include "OptionsMenu.h"

#include "FactoryPresetApply.h"

namespace korvane
{
namespace
{
constexpr int firstPresetItem = 100;   // past JUCE's own ids
} // namespace

juce::PopupMenu optionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveStateItem, TRANS ("Save current state..."));
    menu.addItem (loadStateItem, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetStateItem, TRANS ("Reset to default state"));
    menu.addSeparator();
    menu.addSectionHeader ("Factory presets");
    for (int i = 0; i < factorypresets::count; ++i)
        menu.addItem (firstPresetItem + i, factorypresets::presets[i].name);
    return menu;
}

bool applyPresetItem (int itemId, juce::AudioProcessor& processor)
{
    const int index = itemId - firstPresetItem;
    if (index < 0 || index >= factorypresets::count)
        return false;

    factorypresets::apply (factorypresets::presets[index], processor);
    return true;
}
} // namespace korvane
