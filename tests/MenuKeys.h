#pragma once

// The keys that reach an item of a JUCE popup menu opened by a click, where no item is
// highlighted yet: Down once for each item a key can land on, up to and including the one
// wanted. Nothing if no item of the menu itself (submenus are not searched) is wanted.
// Counted from the menu as the program builds it, so that a new item cannot send a test's
// keys to the wrong one.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

inline std::optional<std::vector<std::string>> keysToReach (const juce::PopupMenu& menu,
                                                            const std::function<bool (const juce::PopupMenu::Item&)>& wanted)
{
    std::vector<std::string> keys;
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
    {
        const auto& item = items.getItem();
        if (! item.isEnabled || item.isSeparator || item.isSectionHeader || (item.itemID == 0 && item.subMenu == nullptr))
            continue;
        keys.push_back ("Down");
        if (wanted (item))
            return keys;
    }
    return std::nullopt;
}

// The keys that choose the item with this text: reach it, then Return.
inline std::vector<std::string> keysToChoose (const juce::PopupMenu& menu, const juce::String& text)
{
    auto keys = keysToReach (menu, [&text] (const juce::PopupMenu::Item& item) { return item.text == text; });
    if (! keys)
        return {};
    keys->push_back ("Return");
    return *keys;
}
