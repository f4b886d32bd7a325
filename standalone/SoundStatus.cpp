#include "SoundStatus.h"

namespace korvane
{
juce::String soundStatus (const SoundState& s)
{
    if (s.jackChosen && ! s.jackServerRunning)
        return "no JACK server is running: start one (jackd, or PipeWire's) and Korvane joins it";
    if (! s.deviceOpen)
        return "no audio device is open: choose one in Options > Audio/MIDI Settings";
    if (s.inputMuted)
        return "the inputs are muted, voice and carrier: untick Mute audio input in Options > Audio/MIDI Settings";
    return {};
}
} // namespace korvane
