#pragma once

// How strongly a signal carries a pitch: power on its harmonics against power halfway
// between them, measured with the Goertzel recurrence.
#include <cmath>

namespace pitchanalysis
{
// Power at one frequency over `length` samples.
inline double powerAt (const float* samples, int length, double rate, double hz)
{
    const double w = 2.0 * M_PI * hz / rate;
    const double coeff = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// How much more power lies on the harmonics of a pitch (up to 4 kHz) than halfway
// between them.
inline double harmonicity (const float* samples, int length, double rate, double pitch)
{
    double on = 0.0, between = 1e-30;
    for (int k = 1; k * pitch < 4000.0; ++k)
    {
        on += powerAt (samples, length, rate, k * pitch);
        between += powerAt (samples, length, rate, (k + 0.5) * pitch);
    }
    return on / between;
}
} // namespace pitchanalysis
