// The factory presets' table: what every format that ships it relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "FactoryPresets.h"
#include "PluginProcessor.h"
#include "OptionsMenu.h"
#include "TurtleString.h"

TEST (FactoryPresets, NamesAreUniquePlainAndFindable)
{
    ASSERT_GE (factorypresets::count, 12);
    std::set<std::string> names;
    for (int i = 0; i < factorypresets::count; ++i)
    {
        const auto& p = factorypresets::presets[i];
        const std::string name (p.name);
        EXPECT_TRUE (names.insert (name).second) << "twice: " << name;
        EXPECT_FALSE (name.empty());
        EXPECT_LE (name.size(), 24u) << name;
        // Printable ASCII without the characters file names and Turtle strings trip on.
        for (const char c : name)
            EXPECT_TRUE (c >= 0x20 && c < 0x7f && std::strchr ("\"\\/:*?<>|", c) == nullptr) << name;
        EXPECT_GT (std::strlen (p.description), 10u) << name;
        EXPECT_EQ (factorypresets::find (p.name), &p);
    }
    EXPECT_EQ (factorypresets::find ("classic robot 16"), nullptr);   // exact, case included
    EXPECT_EQ (factorypresets::find (""), nullptr);
}

// Each preset sets values the parameters hold as they are (switches 0 or 1, levels in
// range), switched on, and survives a save and restore unchanged.
TEST (FactoryPresets, ValuesAreParameterValuesAndRoundTrip)
{
    for (int i = 0; i < factorypresets::count; ++i)
    {
        const auto& preset = factorypresets::presets[i];
        KorvaneAudioProcessor p;
        const auto& params = p.getParameters();
        ASSERT_EQ (params.size(), 11);

        for (int k = 0; k < 11; ++k)
        {
            const float v = preset.values[k];
            EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << preset.name << " value " << k;
            if (k < 4)
                EXPECT_TRUE (v == 0.0f || v == 1.0f) << preset.name << " switch " << k;
            params[k]->setValueNotifyingHost (v);
        }
        EXPECT_TRUE (p.dbEnable->get()) << preset.name;

        juce::MemoryBlock state;
        p.getStateInformation (state);
        KorvaneAudioProcessor q;
        q.setStateInformation (state.getData(), (int) state.getSize());
        for (int k = 0; k < 11; ++k)
            EXPECT_EQ (q.getParameters()[k]->getValue(), params[k]->getValue()) << preset.name << " value " << k;
    }
}

// The LV2 presets' names and descriptions as Turtle strings: every character that would
// end or corrupt a quoted string is escaped.
TEST (FactoryPresets, TurtleStringsEscapeQuotesBackslashesAndControlCharacters)
{
    const std::pair<juce::String, juce::String> table[] = {
        { "Classic Robot 16", "\"Classic Robot 16\"" },
        { "say \"hi\"", "\"say \\\"hi\\\"\"" },
        { "a\\b", "\"a\\\\b\"" },
        { "two\nlines\r\n", "\"two\\nlines\\r\\n\"" },
        { "tab\there", "\"tab\\there\"" },
        { juce::String::charToString (0x08) + juce::String::charToString (0x0c), "\"\\b\\f\"" },
        { juce::String::charToString (0x01) + "x" + juce::String::charToString (0x1f) + juce::String::charToString (0x7f),
          "\"\\u0001x\\u001F\\u007F\"" },
        { juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9")), juce::String (juce::CharPointer_UTF8 ("\"\xc3\xa9t\xc3\xa9\"")) },
    };
    for (const auto& [text, expected] : table)
        EXPECT_EQ (turtleString (text), expected) << text;
}

// The Standalone's Options menu offers every preset, by its name, and choosing one sets
// the table's values; JUCE's own items stay its window's.
TEST (FactoryPresets, StandaloneOptionsMenuOffersAndAppliesEachPreset)
{
    const auto menu = korvane::optionsMenu();
    std::vector<std::pair<int, juce::String>> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID != 0)
            items.push_back ({ it.getItem().itemID, it.getItem().text });

    ASSERT_EQ ((int) items.size(), 4 + factorypresets::count);
    for (int id = 1; id <= 4; ++id)
    {
        EXPECT_EQ (items[(size_t) id - 1].first, id);
        KorvaneAudioProcessor p;
        EXPECT_FALSE (korvane::applyPresetItem (id, p));
    }

    for (int i = 0; i < factorypresets::count; ++i)
    {
        const auto& [id, text] = items[(size_t) (4 + i)];
        EXPECT_EQ (text, juce::String (factorypresets::presets[i].name));
        KorvaneAudioProcessor p, expected;
        ASSERT_TRUE (korvane::applyPresetItem (id, p)) << text;
        for (int k = 0; k < 11; ++k)
        {
            expected.getParameters()[k]->setValueNotifyingHost (factorypresets::presets[i].values[k]);   // on the parameter's grid
            EXPECT_EQ (p.getParameters()[k]->getValue(), expected.getParameters()[k]->getValue()) << text << " value " << k;
        }
    }
}
