#pragma once

#include <JuceHeader.h>

#include <optional>

// How korvane-render writes audio: the formats it writes (through libsndfile), chosen by
// the output's extension, and the writing itself, through a temporary that replaces the
// output only once it is whole (OutputFiles). Errors are thrown as Failure.
namespace renderer
{
// What can be known of an output before the render: its format, that its folder exists,
// and that the format can hold the rate.
void checkOutput (const juce::String& path, double sampleRate = 0.0);

void writeAudio (const juce::String& path, const juce::AudioBuffer<float>& audio, double sampleRate);

// Scales the result to the asked peak (if any), says its peak, and warns of what a format
// that cannot hold more than full scale will cut; then writes it.
void writeResult (const juce::String& path, juce::AudioBuffer<float>& result, double rate, std::optional<double> normalizeDb,
                  bool quiet);
} // namespace renderer
