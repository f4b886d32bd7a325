// The factory presets' table: what every format that ships it relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "FactoryPresets.h"
#include "PluginProcessor.h"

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
