#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
class StandaloneFilterWindow;
class StandalonePluginHolder;
} // namespace juce

namespace korvane
{
// Once a second: the window's title says what stands between the user and sound, and
// with JACK chosen and no device open, a server that has started is joined.
class SoundWatch final : private juce::Timer
{
public:
    SoundWatch (juce::StandaloneFilterWindow&, juce::StandalonePluginHolder&);

private:
    void timerCallback() override;

    // Looks for a JACK server, and opens it as the device if one runs.
    bool joinJack();

    juce::StandaloneFilterWindow& window;
    juce::StandalonePluginHolder& holder;
    juce::uint32 joinedUntilMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundWatch)
};
} // namespace korvane
