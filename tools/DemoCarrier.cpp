#include "DemoCarrier.h"

#include <cmath>

namespace
{
// Correction that rounds off the saw's jump over one sample on either side.
double polyBlep (double t, double dt)
{
    if (t < dt)
    {
        t /= dt;
        return t + t - t * t - 1.0;
    }

    if (t > 1.0 - dt)
    {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }

    return 0.0;
}
} // namespace

juce::AudioBuffer<float> makeDemoCarrier (double sampleRate, int numSamples)
{
    // C3, Eb3, G3, Bb3 and C4; each voice is two saws 7 cents apart, one per side.
    const double notes[] = { 130.81, 155.56, 196.00, 233.08, 261.63 };
    const double detuneCents = 7.0;
    const double gain = 0.05;

    juce::AudioBuffer<float> carrier (2, numSamples);
    carrier.clear();

    for (int side = 0; side < 2; ++side)
    {
        auto* out = carrier.getWritePointer (side);
        const double cents = side == 0 ? -detuneCents : detuneCents;

        for (const double note : notes)
        {
            const double dt = note * std::pow (2.0, cents / 1200.0) / sampleRate;
            double phase = side * 0.37;   // different start phases keep the sides apart

            for (int i = 0; i < numSamples; ++i)
            {
                const double saw = (2.0 * phase - 1.0) - polyBlep (phase, dt);
                out[i] += (float) (gain * saw);
                phase += dt;

                if (phase >= 1.0)
                    phase -= 1.0;
            }
        }
    }

    return carrier;
}
