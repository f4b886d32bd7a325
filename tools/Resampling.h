#pragma once

#include <JuceHeader.h>

#include <stdexcept>

// Band-limited sample-rate conversion for the renderer's carrier (libsoxr at its very
// high quality: linear phase, flat to within 0.01 dB up to 91 % of the lower Nyquist
// frequency, and everything above the lower rate's Nyquist frequency removed before it
// could fold back).
namespace resampling
{
// A conversion that cannot be done: the result would be too long for a buffer, or
// libsoxr failed (its message).
struct Error : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Every channel from one rate to the other. The whole result holds ceil (length x to /
// from) samples, aligned with the input (the filter's delay is taken out); with
// `maxLength` at 0 or more, only its first `maxLength` samples are made, from only as much
// of the input as they need, and they are the same samples, bit for bit.
juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& in, double fromRate, double toRate,
                                   int maxLength = -1);
} // namespace resampling
