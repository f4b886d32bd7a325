#pragma once

#include <JuceHeader.h>

// Band-limited sample-rate conversion for the renderer's carrier (libsoxr at its very
// high quality: linear phase, flat to within 0.01 dB up to 91 % of the lower Nyquist
// frequency, and everything above the lower rate's Nyquist frequency removed before it
// could fold back).
namespace resampling
{
// Every channel from one rate to the other. The result holds ceil (length x to / from)
// samples, aligned with the input (the filter's delay is taken out).
juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& in, double fromRate, double toRate);
} // namespace resampling
