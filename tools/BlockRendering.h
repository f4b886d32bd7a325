#pragma once

#include <JuceHeader.h>

#include "PluginProcessor.h"

// The render itself: the processor prepared for the inputs' layout and run over them a
// block at a time, as a host runs it, with a progress bar on a terminal unless `quiet`.
namespace renderer
{
// Korvane's way: the voice on the main input, the carrier (if any) on the sidechain, the
// result with the voice's channels. A shorter carrier ends in silence.
juce::AudioBuffer<float> render (KorvaneAudioProcessor& processor, const juce::AudioBuffer<float>& modulator,
                                 const juce::AudioBuffer<float>* carrier, double sampleRate, int blockSize, bool quiet);

// Korvane Split's way: one stereo input, the voice left and the carrier right; the mono
// result on a mono output.
juce::AudioBuffer<float> renderSplit (KorvaneAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                      double sampleRate, int blockSize, bool quiet);
} // namespace renderer
