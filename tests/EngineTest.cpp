/*
 * Checks the vocoder engine in CDSP: its coefficient helpers, the band layouts chosen by the three
 * band flags, the filter sections DesignFilters writes into the row and slot tables, and the
 * per-frame DoProcess and per-run ProcessFrames paths. Most tests reach into the engine's public
 * state (section coefficients, x1/x2/y1 history, envelopeL/R) to check what processing leaves
 * behind. The EngineMatchesReference suite runs each selectable kernel next to a ReferenceVocoder
 * fed the same inputs, redesigning both after each layout or formant change, and requires every
 * output sample and the final state to match exactly. Kernels the CPU lacks are skipped, not
 * failed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "DSP.h"

#if defined(__x86_64__)
 #include <xmmintrin.h>
#endif
#include "ReferenceVocoder.h"

namespace
{
constexpr double pi = 3.141592653589793;

// Corner frequency of a designed section, recovered from a1 = -2 cos (w0).
double cornerOf (const CDSP& dsp, int row, int slot, double fs)
{
    // Solving a1 = -2 cos (w0) for w0 and scaling by fs / 2π gives Hz; for example a1 = -2 cos (2π
    // · 258.3 / 48000) comes back as 258.3.
    return std::acos (-dsp.a1 (row, slot) / 2.0) * fs / (2.0 * pi);
}

// Each test starts from a new engine with its filter history and envelopes cleared, so nothing
// carries over between tests.
std::unique_ptr<CDSP> clearedEngine()
{
    auto dsp = std::make_unique<CDSP>();
    dsp->ClearState();
    return dsp;
}
} // namespace

TEST (EngineCoefficients, EnvelopeAndLevelConstants)
{
    // Exact equality on doubles: any change to the arithmetic order in envelopeCoefficient fails
    // here. The third value, for 150, is the coefficient SilentBandDecaysByTheReleaseCoefficient
    // expects when release is 0.5.
    EXPECT_EQ (CDSP::envelopeCoefficient (5.0, 48000.0), 0.9809947127268773);
    EXPECT_EQ (CDSP::envelopeCoefficient (5.0, 44100.0), 0.9793314582608171);
    EXPECT_EQ (CDSP::envelopeCoefficient ((0.5 * 200.0) + 50.0, 48000.0), 0.9993605975346589);

    // A control of 0.5 is unity gain, and the two ends are reciprocals: 0.251188643150958 ×
    // 3.9810717055349727 is 1 to within rounding.
    EXPECT_EQ (CDSP::levelFactor (0.5), 1.0);
    EXPECT_EQ (CDSP::levelFactor (0.0), 0.251188643150958);
    EXPECT_EQ (CDSP::levelFactor (1.0), 3.9810717055349727);
}

// One row of the layout table: the three band flags in, and the band count, region bounds and
// output scale expected out.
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
    // Formant 1.0 in the 8-band layout: the carrier corners expected below are each 1.5 times the
    // modulator corners (387.45 / 258.3 and 350.55 / 233.7).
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
    // Snapshot of the 32-band design, so the check below can show that an 8-band redesign rewrites
    // only rows 0 to 7.
    CDSP before = *dsp;

    dsp->DesignFilters (8, 0.8, 48000.0);

    // Even slots hold left sections and odd slots the right ones; every pair must carry the same
    // six coefficients.
    for (int row = 0; row < 8; ++row)
        for (int slot = 0; slot < 8; slot += 2)
            for (auto member : { &CDSP::a0, &CDSP::a1, &CDSP::a2, &CDSP::b0, &CDSP::b1, &CDSP::b2 })
                EXPECT_EQ ((dsp.get()->*member) (row, slot), (dsp.get()->*member) (row, slot + 1)) << row << "/" << slot;

    for (int row = 8; row < 32; ++row)
        for (int slot = 0; slot < 8; ++slot)
            EXPECT_EQ (dsp->a0 (row, slot), before.a0 (row, slot)) << row;
}

TEST (EngineDesign, NeutralFormantMatchesCornersButNotResonance)
{
    auto dsp = clearedEngine();
    // Formant 0.5 is neutral: the carrier sections take the modulator's corners exactly, while a0
    // still differs because the two chains use different resonance.
    dsp->DesignFilters (16, 0.5, 48000.0);

    for (int row = 0; row < 16; ++row)
    {
        EXPECT_EQ (dsp->a1 (row, CDSP::carLowPassL), dsp->a1 (row, CDSP::modLowPassL));
        EXPECT_EQ (dsp->a1 (row, CDSP::carHighPassL), dsp->a1 (row, CDSP::modHighPassL));
        EXPECT_GT (dsp->a0 (row, CDSP::carLowPassL), dsp->a0 (row, CDSP::modLowPassL));   // Q 1 is wider than Q 1.5
    }
}

// A band passes a sine at its centre and rejects one two octaves away.
TEST (EngineDesign, BandPassesItsCentreFrequency)
{
    const double fs = 48000.0;
    const int row = 5;   // 400 Hz in the 16-band layout

    // Measures one band's peak output for a sine at a given frequency, on a new engine each time
    // so no history leaks between frequencies.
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
                const double a0 = dsp->a0 (row, slot);
                // A direct-form-I biquad normalised by a0, run over the modulator low-pass then
                // high-pass of the row, with each section's history shifted after its output is
                // formed.
                const double out = ((((dsp->b0 (row, slot) / a0) * y) + ((dsp->b1 (row, slot) / a0) * dsp->x1 (row, slot)))
                                    + ((dsp->b2 (row, slot) / a0) * dsp->x2 (row, slot)))
                                   - ((dsp->a1 (row, slot) / a0) * dsp->y1 (row, slot)) - ((dsp->a2 (row, slot) / a0) * dsp->y2 (row, slot));
                dsp->x2 (row, slot) = dsp->x1 (row, slot);
                dsp->x1 (row, slot) = y;
                dsp->y2 (row, slot) = dsp->y1 (row, slot);
                dsp->y1 (row, slot) = out;
                y = out;
            }
            // Only the second half second counts, so the start-up transient does not inflate the
            // peak.
            if (n > 24000)
                peak = std::max (peak, std::abs (y));
        }
        return peak;
    };

    const double centre = gainAt (400.0);
    EXPECT_GT (centre, 0.5);
    // 1600 Hz and 100 Hz are two octaves above and below 400 Hz; each must come out at least 20 dB
    // below the centre.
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
                    // The second-order stability triangle on the normalised denominator: |a2/a0| <
                    // 1 and |a1/a0| < 1 + a2/a0. ASSERT stops at the first unstable section so one
                    // bad design does not flood the log.
                    const double p1 = dsp->a1 (row, slot) / dsp->a0 (row, slot);
                    const double p2 = dsp->a2 (row, slot) / dsp->a0 (row, slot);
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
        // Outputs are preset to 99 so the check proves DoProcess wrote them, and wrote exactly
        // zero, with full-scale noise on the modulator and input level 1.0.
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
    // With zero input, each envelope should be multiplied by the release coefficient and nothing
    // added, so the result is exact. Only the first eight rows are set because the flags select
    // the 8-band layout.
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
    // r starts at 123 so any write to the right output in mono would show.
    double l = 0.0, r = 123.0;

    for (int n = 0; n < 100; ++n)
        dsp->DoProcess (std::sin (n * 0.1), 0.7, std::sin (n * 0.05), 0.3, &l, &r,
                        false, true, false, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 48000.0, true);

    EXPECT_EQ (r, 123.0);
    EXPECT_NE (l, 0.0);
    // In mono the right envelopes and every odd (right) slot's history must be exactly as before
    // processing, over all 32 rows.
    for (int row = 0; row < 32; ++row)
    {
        EXPECT_EQ (dsp->envelopeR[row], before.envelopeR[row]);
        for (int slot : { 1, 3, 5, 7 })
            EXPECT_EQ (dsp->y1 (row, slot), before.y1 (row, slot));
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
        // Different modulators on the two sides but one carrier: the carrier sections must compute
        // the same arithmetic on both sides, bit for bit.
        dsp->DoProcess (std::sin (n * 0.2), std::cos (n * 0.07), carrier, carrier, &l, &r,
                        false, false, true, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 44100.0, false);
    }

    for (int row = 0; row < 32; ++row)
    {
        EXPECT_EQ (dsp->y1 (row, CDSP::carLowPassL), dsp->y1 (row, CDSP::carLowPassR));
        EXPECT_EQ (dsp->y1 (row, CDSP::carHighPassL), dsp->y1 (row, CDSP::carHighPassR));
    }
}

// The engine against the literal formulas, bit for bit, with every kernel this
// machine can run.
struct ReferenceCase
{
    // One engine setting for the reference comparison: band flags, formant, the six controls,
    // sample rate and mono.
    const char* name;
    bool b8, b16, b32;
    double formant, release, low, mid, high, in, out, fs;
    bool mono;
};

struct KernelCase
{
    const char* kernel;
    ReferenceCase c;
};

// Lets gtest print a parameter as kernel/case in failure messages.
void PrintTo (const KernelCase& k, std::ostream* os) { *os << k.kernel << "/" << k.c.name; }

// Each case runs the engine with one kernel next to a fresh reference.
class EngineMatchesReference : public ::testing::TestWithParam<KernelCase>
{
protected:
    void SetUp() override
    {
        dsp = std::make_unique<CDSP>();
        dsp->ClearState();
        // selectKernel returns false for a kernel the CPU cannot run; GTEST_SKIP in SetUp skips
        // the test body, so such cases count as skipped.
        if (! dsp->selectKernel (GetParam().kernel))
            GTEST_SKIP() << GetParam().kernel << " is not available on this CPU";
        ref = std::make_unique<ReferenceVocoder>();
    }

    std::unique_ptr<CDSP> dsp;
    std::unique_ptr<ReferenceVocoder> ref;
};

namespace
{
// A voice-like modulator and a buzzy carrier, deterministic.
struct Signals
{
    // A fixed seed, and four draws per frame in a fixed order, so every run and both engines see
    // the same signals.
    std::mt19937 rng { 7 };
    std::uniform_real_distribution<double> noise { -1.0, 1.0 };

    void next (double t, double& ml, double& mr, double& cl, double& cr)
    {
        ml = 0.6 * std::sin (t * 0.013) * noise (rng);
        mr = noise (rng) * 0.3;
        cl = std::sin (t * 0.05) + 0.2 * noise (rng);
        cr = noise (rng);
    }
};
} // namespace

TEST_P (EngineMatchesReference, BitForBit)
{
    const auto& c = GetParam().c;
    Signals signals;
    // Same priority as the layout table: b32 over b16 over 8 bands.
    const int n = c.b32 ? 32 : (c.b16 ? 16 : 8);

    for (int block = 0; block < 8; ++block)
    {
        // The filters are redesigned with the same settings at each block, so redesigning must not
        // disturb the running history compared with the reference.
        dsp->DesignFilters (n, c.formant, c.fs);
        ref->design (n, c.formant, c.fs);

        for (int j = 0; j < 256; ++j)
        {
            double ml, mr, cl, cr;
            signals.next (block * 256 + j, ml, mr, cl, cr);
            double el = 0, er = 0, rl = 0, rr = 0;
            dsp->DoProcess (ml, mr, cl, cr, &el, &er, c.b8, c.b16, c.b32, c.low, c.mid, c.high, c.in, c.release, c.out, c.fs, c.mono);
            ref->process (ml, mr, cl, cr, &rl, &rr, c.b8, c.b16, c.b32, c.low, c.mid, c.high, c.in, c.release, c.out, c.fs, c.mono);
            ASSERT_EQ (el, rl) << "frame " << block * 256 + j;
            ASSERT_EQ (er, rr) << "frame " << block * 256 + j;
        }
    }
}

// Layouts switching between blocks and every level and the release moving at every
// frame, as automation does.
TEST_P (EngineMatchesReference, LayoutSwitchesAndParameterSweeps)
{
    const auto& c = GetParam().c;
    Signals signals;
    // Six layouts in turn, including 8 bands with and without b8 and all flags set, which must
    // select 32.
    const bool flags[][3] = { { false, false, true }, { true, false, false }, { false, true, false },
                              { false, false, false }, { true, true, true }, { false, true, false } };
    int frame = 0;

    for (const auto& f : flags)
    {
        const int n = f[2] ? 32 : (f[1] ? 16 : 8);
        // The formant drifts by 0.0007 per frame, wrapped into [0, 1), so each redesign uses a new
        // value.
        const double formant = std::fmod (c.formant + frame * 0.0007, 1.0);
        dsp->DesignFilters (n, formant, c.fs);
        ref->design (n, formant, c.fs);

        for (int j = 0; j < 300; ++j, ++frame)
        {
            // A ramp from 0 to 1 over 1000 frames; mid falls as low rises, and release switches
            // between the case value and the ramp every seven frames.
            const double sweep = (frame % 1000) / 999.0;
            const double low = sweep, mid = 1.0 - sweep, high = c.high, in = std::fmod (c.in + sweep, 1.0);
            const double release = (frame / 7 % 2) == 0 ? c.release : sweep, out = c.out;
            double ml, mr, cl, cr;
            signals.next (frame, ml, mr, cl, cr);
            double el = 0, er = 0, rl = 0, rr = 0;
            dsp->DoProcess (ml, mr, cl, cr, &el, &er, f[0], f[1], f[2], low, mid, high, in, release, out, c.fs, c.mono);
            ref->process (ml, mr, cl, cr, &rl, &rr, f[0], f[1], f[2], low, mid, high, in, release, out, c.fs, c.mono);
            ASSERT_EQ (el, rl) << "frame " << frame;
            ASSERT_EQ (er, rr) << "frame " << frame;
        }
    }

    // The engine's state matches too, rows and envelopes alike.
    for (int row = 0; row < 32; ++row)
    {
        // After the run the reference's env and the y1 history in hy[row][slot][0] must match
        // across all 32 rows, not only those in use.
        EXPECT_EQ (dsp->envelopeL[row], ref->env[0][row]) << row;
        EXPECT_EQ (dsp->envelopeR[row], ref->env[1][row]) << row;
        for (int slot = 0; slot < 8; ++slot)
            EXPECT_EQ (dsp->y1 (row, slot), ref->hy[row][slot][0]) << row << "/" << slot;
    }
}

// The block path the audio callback uses: runs of frames of awkward lengths, in place,
// with a layout switch between runs and every control moving at every frame.
TEST_P (EngineMatchesReference, FrameRunsInPlace)
{
    const auto& c = GetParam().c;
    Signals signals;
    // Runs of one frame, either side of 64, and odd lengths, so any split of a run inside
    // ProcessFrames is exercised at its edges.
    const int runLengths[] = { 1, 63, 64, 65, 200, 7, 130 };
    int frame = 0, run = 0;

    for (const int length : runLengths)
    {
        // Alternate between the case's layout and another one.
        const bool b8 = run % 2 == 0 ? c.b8 : ! c.b8;
        // Odd runs flip b8 and b32 and clear b16: for b32stereo48k run 0 is 32 bands and run 1 is
        // 8 bands with b8 set.
        const bool b16 = run % 2 == 0 ? c.b16 : false;
        const bool b32 = run % 2 == 0 ? c.b32 : ! c.b32;
        const int n = b32 ? 32 : (b16 ? 16 : 8);
        ++run;

        dsp->DesignFilters (n, c.formant, c.fs);
        ref->design (n, c.formant, c.fs);

        std::vector<double> ml (length), mr (length), cl (length), cr (length);
        std::vector<double> low (length), mid (length), high (length), in (length), rel (length), out (length);
        std::vector<double> expectL (length), expectR (length);

        for (int f = 0; f < length; ++f, ++frame)
        {
            signals.next (frame, ml[f], mr[f], cl[f], cr[f]);
            const double sweep = (frame % 500) / 499.0;
            low[f] = sweep; mid[f] = c.mid; high[f] = 1.0 - sweep;
            in[f] = (frame / 50) % 2 ? c.in : sweep;
            rel[f] = (frame / 3) % 2 ? c.release : sweep;
            out[f] = c.out;
            // The reference is computed frame by frame before ProcessFrames runs, because the
            // engine's outputs overwrite ml and mr.
            ref->process (ml[f], mr[f], cl[f], cr[f], &expectL[f], &expectR[f], b8, b16, b32,
                          low[f], mid[f], high[f], in[f], rel[f], out[f], c.fs, c.mono);
        }

        // In place: the outputs overwrite the modulator arrays, as the callback does.
        const auto rightBefore = mr;
        // The output pointers equal the modulator inputs, so each frame must be read before its
        // output is written.
        dsp->ProcessFrames (ml.data(), mr.data(), cl.data(), cr.data(), ml.data(), mr.data(), length, b8, b16, b32,
                            low.data(), mid.data(), high.data(), in.data(), rel.data(), out.data(), c.fs, c.mono);

        for (int f = 0; f < length; ++f)
        {
            ASSERT_EQ (ml[f], expectL[f]) << "run " << run << " frame " << f;
            // In mono the right array must keep its input values, which is why they were copied
            // beforehand.
            if (c.mono)
                ASSERT_EQ (mr[f], rightBefore[f]) << "mono leaves the right side alone";
            else
                ASSERT_EQ (mr[f], expectR[f]) << "run " << run << " frame " << f;
        }
    }

    for (int row = 0; row < 32; ++row)
    {
        EXPECT_EQ (dsp->envelopeL[row], ref->env[0][row]) << row;
        EXPECT_EQ (dsp->envelopeR[row], ref->env[1][row]) << row;
        for (int slot = 0; slot < 8; ++slot)
        {
            EXPECT_EQ (dsp->y1 (row, slot), ref->hy[row][slot][0]) << row << "/" << slot;
            // x2 is compared with hx[row][slot][1] as well, checking the input history and not
            // only the output history.
            EXPECT_EQ (dsp->x2 (row, slot), ref->hx[row][slot][1]) << row << "/" << slot;
        }
    }
}

// Controls usually hold still over a run and the engine then forms its constants once;
// a single control moving at a single frame, whichever it is, must still count.
TEST_P (EngineMatchesReference, OneControlMovingOnceInARun)
{
    const auto& c = GetParam().c;
    const int n = c.b32 ? 32 : (c.b16 ? 16 : 8);
    // One run of framesPerRun frames with a single control stepping at frame 100, so any constants
    // formed once for the run must be re-formed at that frame.
    constexpr int length = CDSP::framesPerRun, movesAt = 100;
    Signals signals;
    int frame = 0;

    for (int moving = 0; moving < 6; ++moving)
    {
        dsp->DesignFilters (n, c.formant, c.fs);
        ref->design (n, c.formant, c.fs);

        // low, mid, high, in, release, out
        std::vector<double> controls[6];
        const double held[6] = { c.low, c.mid, c.high, c.in, c.release, c.out };
        for (int k = 0; k < 6; ++k)
            controls[k].assign (length, held[k]);
        // The new value is 0.1 if the held value is above 0.5, else 0.9, so it always differs from
        // the held value.
        for (int f = movesAt; f < length; ++f)
            controls[moving][(size_t) f] = held[moving] > 0.5 ? 0.1 : 0.9;

        std::vector<double> ml (length), mr (length), cl (length), cr (length), expectL (length), expectR (length);
        for (int f = 0; f < length; ++f, ++frame)
        {
            signals.next (frame, ml[(size_t) f], mr[(size_t) f], cl[(size_t) f], cr[(size_t) f]);
            ref->process (ml[(size_t) f], mr[(size_t) f], cl[(size_t) f], cr[(size_t) f], &expectL[(size_t) f], &expectR[(size_t) f],
                          c.b8, c.b16, c.b32, controls[0][(size_t) f], controls[1][(size_t) f], controls[2][(size_t) f],
                          controls[3][(size_t) f], controls[4][(size_t) f], controls[5][(size_t) f], c.fs, c.mono);
        }

        std::vector<double> outL (length), outR (length);
        dsp->ProcessFrames (ml.data(), mr.data(), cl.data(), cr.data(), outL.data(), outR.data(), length, c.b8, c.b16, c.b32,
                            controls[0].data(), controls[1].data(), controls[2].data(), controls[3].data(),
                            controls[4].data(), controls[5].data(), c.fs, c.mono);

        for (int f = 0; f < length; ++f)
        {
            ASSERT_EQ (outL[(size_t) f], expectL[(size_t) f]) << "control " << moving << ", frame " << f;
            // In mono the right output is not checked, since nothing is written to it.
            if (! c.mono)
                ASSERT_EQ (outR[(size_t) f], expectR[(size_t) f]) << "control " << moving << ", frame " << f;
        }
    }
}

// A caller that knows its controls held still passes one value of each (stride 0), over
// runs of any length.
TEST_P (EngineMatchesReference, ControlsHeldByTheCaller)
{
    const auto& c = GetParam().c;
    const int n = c.b32 ? 32 : (c.b16 ? 16 : 8);
    Signals signals;
    int frame = 0;

    for (const int length : { 1, 2, 127, 300 })
    {
        dsp->DesignFilters (n, c.formant, c.fs);
        ref->design (n, c.formant, c.fs);

        std::vector<double> ml ((size_t) length), mr ((size_t) length), cl ((size_t) length), cr ((size_t) length);
        std::vector<double> expectL ((size_t) length), expectR ((size_t) length);
        for (size_t f = 0; f < (size_t) length; ++f, ++frame)
        {
            signals.next (frame, ml[f], mr[f], cl[f], cr[f]);
            ref->process (ml[f], mr[f], cl[f], cr[f], &expectL[f], &expectR[f], c.b8, c.b16, c.b32,
                          c.low, c.mid, c.high, c.in, c.release, c.out, c.fs, c.mono);
        }

        std::vector<double> outL ((size_t) length), outR ((size_t) length);
        // The final 0 is the control stride: each control pointer addresses a single value read
        // for every frame.
        dsp->ProcessFrames (ml.data(), mr.data(), cl.data(), cr.data(), outL.data(), outR.data(), length, c.b8, c.b16, c.b32,
                            &c.low, &c.mid, &c.high, &c.in, &c.release, &c.out, c.fs, c.mono, 0);

        for (size_t f = 0; f < (size_t) length; ++f)
        {
            ASSERT_EQ (outL[f], expectL[f]) << "length " << length << ", frame " << f;
            if (! c.mono)
                ASSERT_EQ (outR[f], expectR[f]) << "length " << length << ", frame " << f;
        }
    }
}

#if defined(__x86_64__)
// The audio callback flushes denormals to zero. Under that mode too, and through a
// decay deep into the denormal range, the engine and the formulas agree bit for bit.
TEST_P (EngineMatchesReference, DecayIntoDenormalsWithFlushing)
{
    const auto& c = GetParam().c;

    struct FlushScope
    {
        // The saved control register is restored on scope exit, including when an ASSERT returns
        // early from the test.
        unsigned int saved = _mm_getcsr();
        FlushScope() { _mm_setcsr (saved | 0x8040); }   // flush to zero, denormals are zero
        ~FlushScope() { _mm_setcsr (saved); }
    } flush;

    const int n = c.b32 ? 32 : (c.b16 ? 16 : 8);
    dsp->DesignFilters (n, c.formant, c.fs);
    ref->design (n, c.formant, c.fs);

    const int length = 4000;
    // Level controls all sit at 0.5 and release at 0.0, the same values given to the reference
    // below.
    std::vector<double> ml (length), mr (length), cl (length), cr (length), ctl (length, 0.5), rel (length, 0.0);
    std::vector<double> expectL (length), expectR (length);
    for (int f = 0; f < length; ++f)
    {
        // A short burst, then a carrier and modulator fading through the denormal range.
        const double fade = f < 200 ? 1.0 : std::pow (1e-30, (f - 200) / 100.0);
        ml[f] = std::sin (f * 0.3) * fade;
        mr[f] = std::sin (f * 0.2) * fade;
        cl[f] = std::sin (f * 0.05) * fade;
        cr[f] = std::sin (f * 0.07) * fade;
        // The reference also runs inside the flushing scope, so both sides use the same
        // floating-point mode.
        ref->process (ml[f], mr[f], cl[f], cr[f], &expectL[f], &expectR[f], c.b8, c.b16, c.b32,
                      0.5, 0.5, 0.5, 0.5, 0.0, 0.5, c.fs, c.mono);
    }

    // In place, as in FrameRunsInPlace, over one 4000-frame run.
    dsp->ProcessFrames (ml.data(), mr.data(), cl.data(), cr.data(), ml.data(), mr.data(), length, c.b8, c.b16, c.b32,
                        ctl.data(), ctl.data(), ctl.data(), ctl.data(), rel.data(), ctl.data(), c.fs, c.mono);

    for (int f = 0; f < length; ++f)
    {
        ASSERT_EQ (ml[f], expectL[f]) << "frame " << f;
        if (! c.mono)
            ASSERT_EQ (mr[f], expectR[f]) << "frame " << f;
    }
}
#endif

namespace
{
std::vector<KernelCase> referenceCases()
{
    // Eight settings spread over the layouts, rates of 44.1, 48 and 96 kHz, mono and stereo, and
    // control extremes including 0 and 1.
    const ReferenceCase cases[] = {
        { "b32stereo48k", false, false, true, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 48000.0, false },
        { "b16stereo44k", false, true, false, 0.0, 0.0, 0.2, 0.9, 0.4, 0.7, 0.3, 44100.0, false },
        { "b8loud96k", true, false, false, 1.0, 1.0, 1.0, 0.0, 1.0, 0.1, 0.8, 96000.0, false },
        { "b8quietMono48k", false, false, false, 0.25, 0.75, 0.5, 0.5, 0.5, 0.5, 0.5, 48000.0, true },
        { "b32mono44k", true, true, true, 0.9, 0.123, 0.3, 0.6, 0.8, 0.55, 0.45, 44100.0, true },
        { "b16mono96k", false, true, false, 0.6, 0.9, 0.7, 0.2, 0.5, 0.9, 0.6, 96000.0, true },
        { "b32stereo96k", false, false, true, 0.1, 0.3, 0.4, 0.6, 0.9, 0.2, 0.7, 96000.0, false },
        // Low and mid at 0 dB, high not: some groups of bands skip the level, some do not.
        { "b32partly0dBMono48k", false, false, true, 0.5, 0.3, 0.5, 0.5, 0.8, 0.5, 0.5, 48000.0, true },
    };
    std::vector<KernelCase> all;
    // Each case is paired with each kernel name; unavailable kernels are skipped in SetUp rather
    // than left out here.
    for (const char* kernel : { "sse2", "avx2", "avx512" })
        for (const auto& c : cases)
            all.push_back ({ kernel, c });
    return all;
}
} // namespace

// Test names join kernel and case name with an underscore, so each stays a valid gtest name.
INSTANTIATE_TEST_SUITE_P (Kernels, EngineMatchesReference, ::testing::ValuesIn (referenceCases()),
                          [] (const auto& info) { return std::string (info.param.kernel) + "_" + info.param.c.name; });
