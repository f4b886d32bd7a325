#pragma once

#include <juce_core/juce_core.h>

namespace korvane
{
// What the Standalone knows of its way to sound.
struct SoundState
{
    bool deviceOpen = false;
    bool jackChosen = false;          // the JACK device type is the one chosen
    bool jackServerRunning = false;
    bool inputMuted = false;          // JUCE's guard against feedback, which mutes every input
};

// What stands between the user and sound: a few words for the window's title, and the
// whole of it with what to do for the strip below the panel. Both empty when the way is
// clear. Muted inputs leave the strip empty: JUCE's own strip above the panel says so,
// with its button to the setting.
struct SoundStatus
{
    juce::String title;
    juce::String strip;
};

SoundStatus soundStatus (const SoundState& state);
} // namespace korvane
