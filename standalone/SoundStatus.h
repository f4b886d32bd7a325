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

// What stands between the user and sound, in a few words for the window's title, or
// nothing when the way is clear.
juce::String soundStatus (const SoundState& state);
} // namespace korvane
