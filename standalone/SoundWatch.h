#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "SoundStatus.h"

namespace juce
{
class StandalonePluginHolder;
} // namespace juce

namespace korvane
{
// Once a second: what stands between the user and sound is handed to the window to show,
// and with JACK chosen and no device open, a server that has started is joined (which
// the title then says for a few seconds).
class SoundWatch final : private juce::Timer
{
public:
    using Show = std::function<void (const SoundStatus&)>;

    SoundWatch (juce::StandalonePluginHolder&, Show);

private:
    void timerCallback() override;

    // Looks for a JACK server, and opens it as the device if one runs.
    bool joinJack();

    juce::StandalonePluginHolder& holder;
    const Show show;
    juce::uint32 joinedUntilMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundWatch)
};
} // namespace korvane
