#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "DSP.h"
#include "ReferenceVocoder.h"

namespace
{
constexpr double pi = 3.141592653589793;

// Corner frequency of a designed section, recovered from a1 = -2 cos (w0).
double cornerOf (const CDSP& dsp, int row, int slot, double fs)
{
    return std::acos (-dsp.a1[row][slot] / 2.0) * fs / (2.0 * pi);
}

std::unique_ptr<CDSP> clearedEngine()
{
    auto dsp = std::make_unique<CDSP>();
    dsp->ClearState();
    return dsp;
}
} // namespace

TEST (EngineCoefficients, EnvelopeAndLevelConstants)
{
    EXPECT_EQ (CDSP::envelopeCoefficient (5.0, 48000.0), 0.9809947127268773);
    EXPECT_EQ (CDSP::envelopeCoefficient (5.0, 44100.0), 0.9793314582608171);
    EXPECT_EQ (CDSP::envelopeCoefficient ((0.5 * 200.0) + 50.0, 48000.0), 0.9993605975346589);

    EXPECT_EQ (CDSP::levelFactor (0.5), 1.0);
    EXPECT_EQ (CDSP::levelFactor (0.0), 0.251188643150958);
    EXPECT_EQ (CDSP::levelFactor (1.0), 3.9810717055349727);
}

struct LayoutCase
{
    bool b8, b16, b32;
    int bands, lowEnd, midLast;
    double scale;
};

class EngineLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P (EngineLayout, FlagsChooseBandsRegionsAndScale)
{
    const auto c = GetParam();
    const auto layout = CDSP::layoutFor (c.b8, c.b16, c.b32);
    EXPECT_EQ (layout.bandCount, c.bands);
    EXPECT_EQ (layout.lowEnd, c.lowEnd);
    EXPECT_EQ (layout.midLast, c.midLast);
    EXPECT_EQ (layout.outputScale, c.scale);
}

INSTANTIATE_TEST_SUITE_P (AllFlagCombinations, EngineLayout, ::testing::Values (
    LayoutCase { false, false, false, 8, 1, 6, 1.0 },
    LayoutCase { true, false, false, 8, 1, 6, 4.5 },
    LayoutCase { false, true, false, 16, 5, 12, 2.5 },
    LayoutCase { true, true, false, 16, 5, 12, 2.5 },
    LayoutCase { false, false, true, 32, 11, 25, 1.5 },
    LayoutCase { true, true, true, 32, 11, 25, 1.5 },
    LayoutCase { false, true, true, 32, 11, 25, 1.5 }));

TEST (EngineDesign, CornersOfTheFirstEightBandRow)
{
    auto dsp = clearedEngine();
    dsp->DesignFilters (8, 1.0, 48000.0);

    EXPECT_NEAR (cornerOf (*dsp, 0, CDSP::modLowPassL, 48000.0), 258.3, 1e-9);
    EXPECT_NEAR (cornerOf (*dsp, 0, CDSP::modHighPassL, 48000.0), 233.7, 1e-9);
    EXPECT_NEAR (cornerOf (*dsp, 0, CDSP::carLowPassL, 48000.0), 387.45, 1e-9);
    EXPECT_NEAR (cornerOf (*dsp, 0, CDSP::carHighPassL, 48000.0), 350.55, 1e-9);
}

TEST (EngineDesign, LeftAndRightSlotsAreIdenticalAndUpperRowsUntouched)
{
    auto dsp = clearedEngine();
    dsp->DesignFilters (32, 0.3, 44100.0);
    CDSP before = *dsp;

    dsp->DesignFilters (8, 0.8, 48000.0);

    for (int row = 0; row < 8; ++row)
        for (int slot = 0; slot < 8; slot += 2)
            for (auto member : { &CDSP::a0, &CDSP::a1, &CDSP::a2, &CDSP::b0, &CDSP::b1, &CDSP::b2 })
                EXPECT_EQ ((dsp.get()->*member)[row][slot], (dsp.get()->*member)[row][slot + 1]) << row << "/" << slot;

    for (int row = 8; row < 32; ++row)
        EXPECT_EQ (std::memcmp (dsp->a0[row], before.a0[row], sizeof (dsp->a0[row])), 0) << row;
}

TEST (EngineDesign, NeutralFormantMatchesCornersButNotResonance)
{
    auto dsp = clearedEngine();
    dsp->DesignFilters (16, 0.5, 48000.0);

    for (int row = 0; row < 16; ++row)
    {
        EXPECT_EQ (dsp->a1[row][CDSP::carLowPassL], dsp->a1[row][CDSP::modLowPassL]);
        EXPECT_EQ (dsp->a1[row][CDSP::carHighPassL], dsp->a1[row][CDSP::modHighPassL]);
        EXPECT_GT (dsp->a0[row][CDSP::carLowPassL], dsp->a0[row][CDSP::modLowPassL]);   // Q 1 is wider than Q 1.5
    }
}

// A band passes a sine at its centre and rejects one two octaves away.
TEST (EngineDesign, BandPassesItsCentreFrequency)
{
    const double fs = 48000.0;
    const int row = 5;   // 400 Hz in the 16-band layout

    auto gainAt = [&] (double hz)
    {
        auto dsp = clearedEngine();
        dsp->DesignFilters (16, 0.5, fs);
        double peak = 0.0;

        for (int n = 0; n < 48000; ++n)
        {
            const double x = std::sin (2.0 * pi * hz * n / fs);
            double y = x;
            // Run the modulator chain of the row directly through public state: use DoProcess
            // with a carrier of 1.0 (DC) would mix bands, so drive the sections by hand.
            for (int slot : { (int) CDSP::modLowPassL, (int) CDSP::modHighPassL })
            {
                const double a0 = dsp->a0[row][slot];
                const double out = ((((dsp->b0[row][slot] / a0) * y) + ((dsp->b1[row][slot] / a0) * dsp->x1[row][slot]))
                                    + ((dsp->b2[row][slot] / a0) * dsp->x2[row][slot]))
                                   - ((dsp->a1[row][slot] / a0) * dsp->y1[row][slot]) - ((dsp->a2[row][slot] / a0) * dsp->y2[row][slot]);
                dsp->x2[row][slot] = dsp->x1[row][slot];
                dsp->x1[row][slot] = y;
                dsp->y2[row][slot] = dsp->y1[row][slot];
                dsp->y1[row][slot] = out;
                y = out;
            }
            if (n > 24000)
                peak = std::max (peak, std::abs (y));
        }
        return peak;
    };

    const double centre = gainAt (400.0);
    EXPECT_GT (centre, 0.5);
    EXPECT_LT (gainAt (1600.0), centre * 0.1);
    EXPECT_LT (gainAt (100.0), centre * 0.1);
}

// Below 33075 Hz the highest corners would reach half the sample rate; they are held
// just below it so every section keeps its poles inside the unit circle.
TEST (EngineDesign, StableAtLowSampleRates)
{
    for (double fs : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0 })
    {
        for (int bands : { 8, 16, 32 })
        {
            auto dsp = clearedEngine();
            dsp->DesignFilters (bands, 1.0, fs);

            for (int row = 0; row < bands; ++row)
                for (int slot = 0; slot < 8; ++slot)
                {
                    const double p1 = dsp->a1[row][slot] / dsp->a0[row][slot];
                    const double p2 = dsp->a2[row][slot] / dsp->a0[row][slot];
                    ASSERT_TRUE (std::abs (p2) < 1.0 && std::abs (p1) < 1.0 + p2)
                        << fs << " Hz, " << bands << " bands, row " << row << " slot " << slot;
                }
        }
    }
}

TEST (EngineKernel, SilentCarrierGivesExactSilence)
{
    auto dsp = clearedEngine();
    dsp->DesignFilters (32, 0.5, 48000.0);
    std::mt19937 rng (1);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);

    for (int n = 0; n < 2000; ++n)
    {
        double l = 99.0, r = 99.0;
        dsp->DoProcess (noise (rng), noise (rng), 0.0, 0.0, &l, &r, false, false, true,
                        0.5, 0.5, 0.5, 1.0, 0.5, 1.0, 48000.0, false);
        ASSERT_EQ (l, 0.0);
        ASSERT_EQ (r, 0.0);
    }
}

TEST (EngineKernel, SilentBandDecaysByTheReleaseCoefficient)
{
    auto dsp = clearedEngine();
    dsp->DesignFilters (8, 0.5, 48000.0);
    for (int i = 0; i < 8; ++i)
        dsp->envelopeL[i] = dsp->envelopeR[i] = 0.25;

    double l = 0.0, r = 0.0;
    dsp->DoProcess (0.0, 0.0, 0.0, 0.0, &l, &r, false, false, false, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 48000.0, false);

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (dsp->envelopeL[i], 0.9993605975346589 * 0.25);
        EXPECT_EQ (dsp->envelopeR[i], 0.9993605975346589 * 0.25);
    }
}

TEST (EngineKernel, MonoLeavesTheRightSideAlone)
{
    auto dsp = clearedEngine();
    dsp->DesignFilters (16, 0.5, 48000.0);
    const CDSP before = *dsp;
    double l = 0.0, r = 123.0;

    for (int n = 0; n < 100; ++n)
        dsp->DoProcess (std::sin (n * 0.1), 0.7, std::sin (n * 0.05), 0.3, &l, &r,
                        false, true, false, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 48000.0, true);

    EXPECT_EQ (r, 123.0);
    EXPECT_NE (l, 0.0);
    for (int row = 0; row < 32; ++row)
    {
        EXPECT_EQ (dsp->envelopeR[row], before.envelopeR[row]);
        for (int slot : { 1, 3, 5, 7 })
            EXPECT_EQ (dsp->y1[row][slot], before.y1[row][slot]);
    }
}

TEST (EngineKernel, SameCarrierOnBothSidesKeepsCarrierBandsIdentical)
{
    auto dsp = clearedEngine();
    dsp->DesignFilters (32, 0.7, 44100.0);
    double l = 0.0, r = 0.0;

    for (int n = 0; n < 500; ++n)
    {
        const double carrier = std::sin (n * 0.03) + 0.5 * std::sin (n * 0.31);
        dsp->DoProcess (std::sin (n * 0.2), std::cos (n * 0.07), carrier, carrier, &l, &r,
                        false, false, true, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 44100.0, false);
    }

    for (int row = 0; row < 32; ++row)
    {
        EXPECT_EQ (dsp->y1[row][CDSP::carLowPassL], dsp->y1[row][CDSP::carLowPassR]);
        EXPECT_EQ (dsp->y1[row][CDSP::carHighPassL], dsp->y1[row][CDSP::carHighPassR]);
    }
}

// The engine against the literal formulas, bit for bit.
struct ReferenceCase
{
    bool b8, b16, b32;
    double formant, release, low, mid, high, in, out, fs;
    bool mono;
};

class EngineMatchesReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P (EngineMatchesReference, BitForBit)
{
    const auto c = GetParam();
    auto dsp = clearedEngine();
    auto ref = std::make_unique<ReferenceVocoder>();
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    const int n = c.b32 ? 32 : (c.b16 ? 16 : 8);

    for (int block = 0; block < 8; ++block)
    {
        dsp->DesignFilters (n, c.formant, c.fs);
        ref->design (n, c.formant, c.fs);

        for (int j = 0; j < 256; ++j)
        {
            const double t = block * 256 + j;
            const double ml = 0.6 * std::sin (t * 0.013) * noise (rng), mr = noise (rng) * 0.3;
            const double cl = std::sin (t * 0.05) + 0.2 * noise (rng), cr = noise (rng);
            double el = 0, er = 0, rl = 0, rr = 0;
            dsp->DoProcess (ml, mr, cl, cr, &el, &er, c.b8, c.b16, c.b32, c.low, c.mid, c.high, c.in, c.release, c.out, c.fs, c.mono);
            ref->process (ml, mr, cl, cr, &rl, &rr, c.b8, c.b16, c.b32, c.low, c.mid, c.high, c.in, c.release, c.out, c.fs, c.mono);
            ASSERT_EQ (el, rl) << "frame " << t;
            ASSERT_EQ (er, rr) << "frame " << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Configurations, EngineMatchesReference, ::testing::Values (
    ReferenceCase { false, false, true, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 48000.0, false },
    ReferenceCase { false, true, false, 0.0, 0.0, 0.2, 0.9, 0.4, 0.7, 0.3, 44100.0, false },
    ReferenceCase { true, false, false, 1.0, 1.0, 1.0, 0.0, 1.0, 0.1, 0.8, 96000.0, false },
    ReferenceCase { false, false, false, 0.25, 0.75, 0.5, 0.5, 0.5, 0.5, 0.5, 48000.0, true },
    ReferenceCase { true, true, true, 0.9, 0.123, 0.3, 0.6, 0.8, 0.55, 0.45, 44100.0, true }));
