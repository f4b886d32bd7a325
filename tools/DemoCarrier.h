#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// The demo's carrier: a sustained minor-seventh chord of detuned sawtooth pairs,
// band-limited with polyBLEP so the top bands do not fill with aliasing.
juce::AudioBuffer<float> makeDemoCarrier (double sampleRate, int numSamples);
