#pragma once

// The factory presets: one table, the single source for every format that ships them.
// Values are the eleven parameters' 0-to-1 values in parameter order (dbEnable, dbBand8,
// dbBand16, dbBand32, dbLow, dbMid, dbHigh, dbIn, dbFormant, dbRelease, dbOut). Levels
// are 0.5 + dB / 24; FORMANT shifts the carrier's bands by a factor 0.5 + value; RELEASE
// is 50 + 200 x value ms.
namespace factorypresets
{
struct Preset
{
    const char* name;          // the same in every format; plain ASCII
    const char* description;   // one line
    float values[11];
};

extern const Preset presets[];
extern const int count;

// The preset with this name (exact, case included), or null.
const Preset* find (const char* name) noexcept;
} // namespace factorypresets
