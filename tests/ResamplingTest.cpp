// The renderer's resampling of a carrier at another rate: no alias of what lies above the
// lower Nyquist frequency, a flat passband, and the expected length.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>

#include "Resampling.h"

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

juce::AudioBuffer<float> sine (double hz, double rate, int length, float amplitude)
{
    juce::AudioBuffer<float> b (1, length);
    for (int i = 0; i < length; ++i)
        b.setSample (0, i, amplitude * (float) std::sin (2.0 * pi * hz * i / rate));
    return b;
}

// Amplitude of one frequency over a stretch (a windowed single-bin DFT).
double amplitudeAt (const juce::AudioBuffer<float>& b, int start, int length, double hz, double rate)
{
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * i / (length - 1));   // Hann
        const double x = b.getSample (0, start + i) * w;
        re += x * std::cos (2.0 * pi * hz * i / rate);
        im -= x * std::sin (2.0 * pi * hz * i / rate);
        windowSum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

// The loudest sample over the middle of a buffer (away from the ends' transients).
double peakInMiddle (const juce::AudioBuffer<float>& b)
{
    const int n = b.getNumSamples();
    return b.getMagnitude (0, n / 4, n / 2);
}

double dB (double ratio) { return 20.0 * std::log10 (ratio); }
} // namespace

// A tone the lower rate cannot hold vanishes instead of folding back into the audible band.
TEST (Resampling, ToneAboveTheLowerNyquistDoesNotAlias)
{
    struct Case { double from, to, hz; };
    const Case cases[] = {
        { 96000.0, 44100.0, 30000.0 },   // would fold to 14.1 kHz
        { 96000.0, 44100.0, 23000.0 },   // just above 22.05 kHz: would fold to 21.1 kHz
        { 192000.0, 48000.0, 50000.0 },  // would fold to 2 kHz
        { 48000.0, 44100.0, 23500.0 },   // would fold to 20.6 kHz
    };

    for (const auto& c : cases)
    {
        const float amplitude = 0.5f;
        const auto out = resampling::resample (sine (c.hz, c.from, (int) c.from, amplitude), c.from, c.to);
        EXPECT_LT (dB (peakInMiddle (out) / amplitude), -90.0) << c.hz << " Hz from " << c.from << " to " << c.to;
    }
}

// Tones inside the passband keep their level, going down and going up in rate.
TEST (Resampling, PassbandIsFlat)
{
    for (const auto& [from, to] : { std::pair { 96000.0, 44100.0 }, std::pair { 44100.0, 48000.0 }, std::pair { 48000.0, 96000.0 } })
        for (const double hz : { 50.0, 1000.0, 5000.0, 10000.0, 15000.0, 19000.0 })
        {
            const float amplitude = 0.5f;
            const auto out = resampling::resample (sine (hz, from, (int) from, amplitude), from, to);
            const int n = out.getNumSamples();
            const double level = amplitudeAt (out, n / 4, n / 2, hz, to);
            EXPECT_NEAR (dB (level / amplitude), 0.0, 0.05) << hz << " Hz from " << from << " to " << to;
        }
}

TEST (Resampling, LengthAndChannels)
{
    juce::AudioBuffer<float> in (2, 1000);
    in.clear();
    in.setSample (1, 500, 1.0f);
    const auto out = resampling::resample (in, 44100.0, 48000.0);
    EXPECT_EQ (out.getNumChannels(), 2);
    EXPECT_EQ (out.getNumSamples(), (int) std::ceil (1000 * 48000.0 / 44100.0));
    EXPECT_EQ (out.getMagnitude (0, 0, out.getNumSamples()), 0.0f);   // channels stay apart
    // The impulse stays where it was in time (the filter's delay is taken out).
    int loudest = 0;
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (std::abs (out.getSample (1, i)) > std::abs (out.getSample (1, loudest)))
            loudest = i;
    EXPECT_NEAR (loudest, 500 * 48000.0 / 44100.0, 1.0);

    EXPECT_EQ (resampling::resample (juce::AudioBuffer<float> (1, 0), 96000.0, 48000.0).getNumSamples(), 0);
}

// The renderer converts only as much of a carrier as the voice's length uses: those
// samples are the whole conversion's first ones, bit for bit, however much longer the
// carrier is.
TEST (Resampling, AShortenedResultIsTheWholeOnesBeginning)
{
    struct Case { double from, to; int seconds, wanted; };
    const Case cases[] = {
        { 44100.0, 48000.0, 12, 48000 },
        { 48000.0, 44100.0, 12, 100000 },
        { 96000.0, 22050.0, 6, 30000 },
        { 22050.0, 96000.0, 12, 500000 },
        { 8000.0, 192000.0, 8, 192000 },
    };

    for (const auto& c : cases)
    {
        auto in = sine (437.0, c.from, (int) c.from * c.seconds, 0.5f);
        for (int i = 0; i < in.getNumSamples(); i += 997)
            in.setSample (0, i, -0.9f);   // something broadband too

        const auto whole = resampling::resample (in, c.from, c.to);
        const auto part = resampling::resample (in, c.from, c.to, c.wanted);
        ASSERT_EQ (part.getNumSamples(), c.wanted);
        ASSERT_GT (whole.getNumSamples(), c.wanted);
        int differing = 0;
        for (int i = 0; i < c.wanted; ++i)
            differing += whole.getSample (0, i) != part.getSample (0, i);
        EXPECT_EQ (differing, 0) << c.from << " to " << c.to;
    }

    // Longer than the input gives: the whole result.
    const auto in = sine (100.0, 44100.0, 4410, 0.5f);
    EXPECT_EQ (resampling::resample (in, 44100.0, 48000.0, 1 << 20).getNumSamples(), 4800);
}

TEST (Resampling, ImpossibleConversionsAreErrors)
{
    const juce::AudioBuffer<float> in (1, 1000);
    EXPECT_THROW (resampling::resample (in, 0.0, 48000.0), resampling::Error);
    EXPECT_THROW (resampling::resample (in, 44100.0, std::nan ("")), resampling::Error);
    // A result longer than a buffer can hold.
    EXPECT_THROW (resampling::resample (in, 1.0, 1.0e7), resampling::Error);
}
