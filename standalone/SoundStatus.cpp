#include "SoundStatus.h"

namespace korvane
{
SoundStatus soundStatus (const SoundState& s)
{
    if (s.jackChosen && ! s.jackServerRunning)
        return { "no JACK server", "No JACK server is running. Start one (jackd, or PipeWire's): Korvane joins it." };
    if (! s.deviceOpen)
        return { "no audio device", "No audio device is open, so nothing is heard. Choose one in the settings." };
    if (s.inputMuted)
        return { "inputs muted", {} };
    return {};
}
} // namespace korvane
