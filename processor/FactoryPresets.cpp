/*
 * Builds the factory preset table, writing each parameter in readable units (dB, milliseconds, a
 * formant factor) that the helpers turn into the parameter's 0-to-1 value by the header's
 * formulas. find does a linear, exact-name lookup over that table, and count follows the table's
 * length.
 */
#include "FactoryPresets.h"

#include <cstring>

namespace factorypresets
{
namespace
{
// Maps -12 to +12 dB onto 0 to 1: dB (0) is 0.5, dB (2.5) is about 0.604, dB (-12) is 0.
constexpr float dB (float level) { return 0.5f + level / 24.0f; }
// Maps 50 to 250 ms onto 0 to 1: releaseMs (90) is 40 / 200 = 0.2.
constexpr float releaseMs (float ms) { return (ms - 50.0f) / 200.0f; }
// Maps a factor of 0.5 to 1.5 onto 0 to 1: formant (1.35f) is 0.85, formant (0.7f) is 0.2.
constexpr float formant (float factor) { return factor - 0.5f; }
} // namespace

//                                            Enable Band8 Band16 Band32  LOW  MID  HIGH  IN  FORMANT  RELEASE  OUT
const Preset presets[] = {
    { "Classic Robot 16", "The classic vocoder: 16 bands, even levels, a quick release",
      { 1, 0, 1, 0, dB (0), dB (0), dB (0), dB (0), formant (1.0f), releaseMs (90), dB (2.5f) } },
    { "Clear Speech 32", "32 bands with a lift in the mids and highs so every word reads",
      { 1, 0, 0, 1, dB (-2), dB (2), dB (4), dB (0), formant (1.0f), releaseMs (70), dB (0.5f) } },
    { "Chiptune 8", "8 wide bands, fast and loud, for 8-bit leads",
      { 1, 1, 0, 0, dB (0), dB (0), dB (-3), dB (0), formant (1.0f), releaseMs (50), dB (3) } },
    { "Choir Pad", "32 bands that close slowly: a soft, sustained choir on a pad",
      { 1, 0, 0, 1, dB (3), dB (0), dB (-4), dB (0), formant (0.95f), releaseMs (250), dB (-2.5f) } },
    { "Small Voice", "Formant up: the carrier's bands sit higher, a small, bright voice",
      { 1, 0, 0, 1, dB (-3), dB (0), dB (2), dB (0), formant (1.35f), releaseMs (90), dB (3) } },
    { "Giant", "Formant down: the carrier's bands sit lower, a huge, dark voice",
      { 1, 0, 0, 1, dB (3), dB (0), dB (-2), dB (0), formant (0.7f), releaseMs (120), dB (-2.5f) } },
    { "Bright Air", "High bands up for breath and sparkle on top of the synth",
      { 1, 0, 0, 1, dB (-2), dB (0), dB (8), dB (0), formant (1.0f), releaseMs (80), dB (2) } },
    { "Telephone", "Lows and highs cut: a narrow, boxy line",
      { 1, 0, 1, 0, dB (-12), dB (4), dB (-12), dB (0), formant (1.0f), releaseMs (80), dB (-1) } },
    { "Whisper Fast", "The shortest release and the highs up, for whispered and breathy parts",
      { 1, 0, 0, 1, dB (-3), dB (0), dB (6), dB (3), formant (1.0f), releaseMs (50), dB (0) } },
    { "Dark Radio", "16 bands, highs down and lows up, a warm, muffled broadcast",
      { 1, 0, 1, 0, dB (3), dB (0), dB (-9), dB (0), formant (1.0f), releaseMs (130), dB (1) } },
    { "Soft Pad 8", "8 wide bands and a slow release: a gentle bed under the mix",
      { 1, 1, 0, 0, dB (0), dB (0), dB (0), dB (2), formant (1.0f), releaseMs (210), dB (-1.06f) } },
    { "Talkbox 16", "16 bands, mids forward and a snappy release, like a talkbox on a lead",
      { 1, 0, 1, 0, dB (-2), dB (4), dB (0), dB (0), formant (1.05f), releaseMs (60), dB (0) } },
};

// Taken from the array's own size here, where its length is known, so a row added to the table is
// counted without further edits.
const int count = (int) (sizeof (presets) / sizeof (presets[0]));

const Preset* find (const char* name) noexcept
{
    // Scans in table order and returns the first exact, case-sensitive match; name must be a
    // terminated string.
    for (const auto& p : presets)
        if (std::strcmp (p.name, name) == 0)
            return &p;
    // No preset has that name.
    return nullptr;
}
} // namespace factorypresets
