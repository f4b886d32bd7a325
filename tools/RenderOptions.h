#pragma once

#include <JuceHeader.h>

#include <optional>

// korvane-render's command line: its usage text, the options read from it and checked
// on their own and against each other, and the paths it names.
namespace renderer
{
extern const char* const usageText;

struct Options
{
    juce::String modulator, carrier, split, output, stateIn, stateOut, demoInputs, preset, carrierMidi, synthWave;
    juce::StringArray sets;
    int bands = 0;                      // 0: as the state and the preset leave them
    std::optional<double> normalizeDb;  // the peak the result is scaled to
    int blockSize = 512;
    bool quiet = false;
    bool demo = false;
    bool help = false, listPresets = false, version = false;   // answered before anything else; the rest is not read
};

// Throws Failure for an option that is unknown, given twice, missing its value or out of
// range, and for options that do not go together.
Options parseArgs (int argc, char** argv);

// Refuses, before anything is read or written, an output that is one of the inputs,
// two outputs that are one file, and an output that cannot be replaced.
void refuseOutputOverInput (const Options& o);

// A number as the whole of `text` (spaces around it aside), and finite.
std::optional<double> parseFiniteNumber (const juce::String& text);

// A path as given on the command line: from the working directory when relative.
juce::File fileFromArg (const juce::String& path);
std::string fullPath (const juce::String& path);
} // namespace renderer
