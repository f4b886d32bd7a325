/*
 * Holds the per-band filter design, the cached control constants and the choice of band kernel for
 * a processor that takes a modulator and a carrier signal. DesignFilters fills low-pass and
 * high-pass sections for each band of modulator and carrier. updateConstants, cachedLevel and
 * cachedRelease turn control values into envelope coefficients and gain factors, forming an
 * exponential only when its argument changes. DoProcess runs one frame through the selected kernel
 * for each channel and sums the bands; ProcessFrames does the same over runs of frames through the
 * frame kernel. The kernel sets declared below are chosen by CPU features at construction.
 */
#include "DSP.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kernels
{
// Each kernel set has a per-frame entry point and a per-run entry point; the x86-64 sets exist
// only when built for that target.
void portable (CDSP&, int, int, double, double, double, double, const double*, double*) noexcept;
void portableFrames (CDSP&, const CDSP::FrameRunArgs&) noexcept;
#if defined(__x86_64__) || defined(_M_X64)
void avx2 (CDSP&, int, int, double, double, double, double, const double*, double*) noexcept;
void avx2Frames (CDSP&, const CDSP::FrameRunArgs&) noexcept;
void avx512 (CDSP&, int, int, double, double, double, double, const double*, double*) noexcept;
void avx512Frames (CDSP&, const CDSP::FrameRunArgs&) noexcept;
#endif
} // namespace kernels

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double lnOnePercent = -4.605170185988091; // ln (0.01): 99 % of a gap closed in T ms
constexpr double ln10 = 2.302585092994046;
constexpr double attackMs = 5.0;

inline std::uint64_t bitsOf (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

// Centre frequencies in Hz, ascending, one table per band count; DesignFilters scales them by the
// formant for the carrier.
constexpr double table8[8] = { 246, 492, 984, 1312, 1968, 2624, 3936, 5248 };
constexpr double table16[16] = { 80, 110, 152, 210, 289, 400, 550, 760,
                                 1050, 1449, 1999, 2754, 3805, 5254, 7252, 10000 };
constexpr double table32[32] = { 76, 89, 104, 122, 142, 166, 196, 230,
                                 270, 318, 371, 436, 510, 597, 701, 823,
                                 962, 1130, 1325, 1553, 1822, 2134, 2508, 2935,
                                 3439, 4037, 4740, 5551, 6509, 7632, 8949, 10500 };

template <typename T, int N>
void fill (T (&dst)[N], const T (&src)[N]) noexcept
{
    for (int i = 0; i < N; ++i)
        dst[i] = src[i];
}

void zero (CDSP::SectionArray& array) noexcept
{
    for (auto& slot : array.values)
        for (auto& v : slot)
            v = 0.0;
}
} // namespace

CDSP::CDSP() noexcept
    : frameKernel (kernels::portableFrames), kernel (kernels::portable), kernelIsa ("sse2")
{
   #if defined(__x86_64__) || defined(_M_X64)
    // __builtin_cpu_supports relies on the CPU data this initializes, and a constructor may run
    // before the runtime has set it up.
    __builtin_cpu_init();
    // Takes AVX-512 when present, else tries AVX2; if that is refused too, the portable set chosen
    // in the initializer list stays.
    if (__builtin_cpu_supports ("avx512f"))
        selectKernel ("avx512");
    else
        selectKernel ("avx2");   // refused on CPUs without AVX2 and FMA
   #endif

    fill (freqs8, table8);
    fill (freqs16, table16);
    fill (freqs32, table32);
    ClearState();

    // The cache of per-call constants starts out holding the true values for its
    // initial arguments, so every lookup can simply compare arguments.
    constants.attackCoeff = envelopeCoefficient (attackMs, constants.sampleRate);
    constants.releaseCoeff = envelopeCoefficient ((constants.release * 200.0) + 50.0, constants.sampleRate);
    for (int i = 0; i < 5; ++i)
        constants.levels[i] = levelFactor (constants.levelArgs[i]);
}

const char* CDSP::kernelName() const noexcept
{
    return kernelIsa;
}

bool CDSP::selectKernel (const char* isa) noexcept
{
    const auto is = [isa] (const char* name)
    {
        // Compares character by character up to and including the terminator, so "avx2" does not
        // match "avx512" or any longer name.
        for (int i = 0;; ++i)
        {
            if (isa[i] != name[i])
                return false;
            if (isa[i] == 0)
                return true;
        }
    };

    if (is ("sse2"))
    {
        kernel = kernels::portable;
        frameKernel = kernels::portableFrames;
        kernelIsa = "sse2";
        return true;
    }

   #if defined(__x86_64__) || defined(_M_X64)
    if (is ("avx2") && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
    {
        kernel = kernels::avx2;
        frameKernel = kernels::avx2Frames;
        kernelIsa = "avx2";
        return true;
    }

    if (is ("avx512") && __builtin_cpu_supports ("avx512f"))
    {
        kernel = kernels::avx512;
        frameKernel = kernels::avx512Frames;
        kernelIsa = "avx512";
        return true;
    }
   #endif

    return false;
}

// b32 wins over b16, and b8 never changes the count: with no flag set there are still 8 bands.
int CDSP::bandCountFor (bool b16, bool b32) noexcept
{
    return b32 ? 32 : (b16 ? 16 : 8);
}

CDSP::Layout CDSP::layoutFor (bool b8, bool b16, bool b32) noexcept
{
    switch (bandCountFor (b16, b32))
    {
        case 32: return { 32, 11, 25, 1.5 };
        case 16: return { 16, 5, 12, 2.5 };
        // b8 only changes the output scale of the 8-band layout: 4.5 with it, 1.0 without.
        default: return { 8, 1, 6, b8 ? 4.5 : 1.0 };
    }
}

// Any count other than 32 or 16 gets the 8-band table, matching n in DesignFilters.
const double* CDSP::centreFrequencies (int bandCount) const noexcept
{
    return bandCount == 32 ? freqs32 : (bandCount == 16 ? freqs16 : freqs8);
}

// Gives a coefficient c with c^N = 0.01 over the N samples of the given time: 5 ms at 48000 Hz
// spans 240 samples, so c = exp(-4.605/240) ≈ 0.9810, and 0.9810^240 ≈ 0.01.
double CDSP::envelopeCoefficient (double milliseconds, double sampleRate) noexcept
{
    return std::exp (lnOnePercent / ((milliseconds * sampleRate) * 0.001));
}

// Maps value v to v*24-12 dB as a gain factor: 0 gives 10^(-12/20) ≈ 0.251, 0.5 gives 1.0, and 1
// gives about 3.98.
double CDSP::levelFactor (double value) noexcept
{
    return std::exp ((((value * 24.0) + (-12.0)) / 20.0) * ln10);
}

// Zeroes the coefficients, quotients, filter history and envelopes, and marks the design invalid
// so the next DesignFilters call redesigns even with its last arguments.
void CDSP::ClearState() noexcept
{
    zero (a0); zero (a1); zero (a2);
    zero (b0); zero (b1); zero (b2);
    zero (x1); zero (x2);
    zero (y1); zero (y2);
    zero (quotients.q0); zero (quotients.q1); zero (quotients.q2);
    zero (quotients.p1); zero (quotients.p2);
    designed.valid = false;

    for (int i = 0; i < maxBands; ++i)
    {
        envelopeL[i] = 0.0;
        envelopeR[i] = 0.0;
    }
}

void CDSP::DesignFilters (int bandCount, double formant, double sampleRate) noexcept
{
    // The same design as last time leaves rows 0..n-1 exactly as they are: skip it.
    if (designed.valid && designed.bandCount == bandCount && designed.formant == formant && designed.sampleRate == sampleRate)
        return;

    designed = { true, bandCount, formant, sampleRate };

    const auto* table = centreFrequencies (bandCount);
    const int n = bandCount == 32 ? 32 : (bandCount == 16 ? 16 : 8);
    // A formant of 0.5 gives k = 1, putting the carrier's corners on the modulator's; a formant of
    // 0 halves them.
    const double k = formant + 0.5;
    const double maxCorner = sampleRate * maxCornerFraction;

    for (int i = 0; i < n; ++i)
    {
        const double f = table[i];
        const double fk = f * k;

        // One design per section kind; the left and right slots share it.
        for (int kind = 0; kind < 4; ++kind)
        {
            const bool carrier = (kind & 1) != 0;   // kinds: mod LP, car LP, mod HP, car HP
            const bool highPass = kind >= 2;
            const double base = carrier ? fk : f;
            // The low-pass corner sits 5 % above the band's frequency and the high-pass corner 5 %
            // below: for f = 1000 and formant 0, the carrier corners are 525 and 475 Hz.
            const double ratio = highPass ? 0.95 : 1.05;

            double corner = base * ratio;
            if (corner > maxCorner)
                corner = maxCorner;

            const double w0 = (corner * twoPi) / sampleRate;
            const double s = std::sin (w0);
            const double co = std::cos (w0);
            // alpha is sin(w0)/(2Q): Q is 1 for the carrier and 1.5 for the modulator.
            const double alpha = carrier ? s * 0.5 : s / 3.0;

            const double na0 = alpha + 1.0;
            const double na1 = co * (-2.0);
            const double na2 = 1.0 - alpha;
            double nb0, nb1, nb2;

            if (highPass)
            {
                nb0 = (co + 1.0) * 0.5;
                nb1 = -(co + 1.0);
                nb2 = (co + 1.0) * 0.5;
            }
            else
            {
                nb0 = (1.0 - co) * 0.5;
                nb1 = 1.0 - co;
                nb2 = (1.0 - co) * 0.5;
            }

            // Each kind fills the two adjacent slots starting here: 0-1 modulator low-pass, 2-3
            // carrier low-pass, 4-5 modulator high-pass, 6-7 carrier high-pass.
            const int left = (highPass ? 4 : 0) + (carrier ? 2 : 0);

            for (int slot = left; slot <= left + 1; ++slot)
            {
                a0 (i, slot) = na0;
                a1 (i, slot) = na1;
                a2 (i, slot) = na2;
                b0 (i, slot) = nb0;
                b1 (i, slot) = nb1;
                b2 (i, slot) = nb2;

                // The section divides by a0 each time it runs; the quotients are the same
                // doubles whether formed here or there.
                quotients.q0 (i, slot) = nb0 / na0;
                quotients.q1 (i, slot) = nb1 / na0;
                quotients.q2 (i, slot) = nb2 / na0;
                quotients.p1 (i, slot) = na1 / na0;
                quotients.p2 (i, slot) = na2 / na0;
            }
        }
    }
}

void CDSP::updateConstants (double low, double mid, double high, double in, double out,
                            double release, double sampleRate, const Layout& layout) noexcept
{
    auto& k = constants;

    // The attack coefficient depends only on the sample rate, the release coefficient on both; the
    // release time is release*200+50 ms, so 0.5 gives 150 ms.
    if (! (sampleRate == k.sampleRate && release == k.release))
    {
        if (! (sampleRate == k.sampleRate))
            k.attackCoeff = envelopeCoefficient (attackMs, sampleRate);
        k.releaseCoeff = envelopeCoefficient ((release * 200.0) + 50.0, sampleRate);
        k.sampleRate = sampleRate;
        k.release = release;
    }

    const double args[5] = { low, mid, high, in, out };
    bool levelsChanged = false;

    for (int i = 0; i < 5; ++i)
    {
        if (! (args[i] == k.levelArgs[i]))
        {
            k.levels[i] = levelFactor (args[i]);
            k.levelArgs[i] = args[i];
            levelsChanged = true;
        }
    }

    // Packs the layout into one number: 8 bands with lowEnd 1 and midLast 6 give 80106. The key is
    // never 0, so cachedLevel's reset to 0 always forces a rebuild.
    const int regionKey = layout.bandCount * 10000 + layout.lowEnd * 100 + layout.midLast;

    if (levelsChanged || regionKey != k.regionBands)
    {
        for (int i = 0; i < layout.bandCount; ++i)
            k.regionLevels[i] = i < layout.lowEnd ? k.levels[0] : (i <= layout.midLast ? k.levels[1] : k.levels[2]);
        k.regionBands = regionKey;
    }
}

void CDSP::DoProcess (double modInL, double modInR, double carL, double carR,
                      double* outL, double* outR,
                      bool b8, bool b16, bool b32,
                      double low, double mid, double high, double in,
                      double release, double out, double sampleRate, bool mono) noexcept
{
    // Processes a single frame; outR is written only in stereo.
    const auto layout = layoutFor (b8, b16, b32);
    updateConstants (low, mid, high, in, out, release, sampleRate, layout);
    const auto& k = constants;

    const double inLevel = k.levels[3];
    const double outLevel = k.levels[4];
    const int n = layout.bandCount;

    // Band values first, then summed in ascending band order as the formula adds them.
    alignas (64) double bandsL[maxBands];
    alignas (64) double bandsR[maxBands];

    // The modulator is scaled by the input level before the kernel sees it; the carrier goes in
    // unscaled.
    kernel (*this, n, 0, modInL * inLevel, carL, k.attackCoeff, k.releaseCoeff, k.regionLevels, bandsL);

    if (mono)
    {
        // Mono never runs channel 1, and outR is left as it was.
        double sumL = 0.0;
        for (int i = 0; i < n; ++i)
            sumL = sumL + bandsL[i];

        *outL = (sumL * outLevel) * layout.outputScale;
        return;
    }

    kernel (*this, n, 1, modInR * inLevel, carR, k.attackCoeff, k.releaseCoeff, k.regionLevels, bandsR);

    double sumL = 0.0, sumR = 0.0;
    for (int i = 0; i < n; ++i)
    {
        sumL = sumL + bandsL[i];
        sumR = sumR + bandsR[i];
    }

    *outL = (sumL * outLevel) * layout.outputScale;
    *outR = (sumR * outLevel) * layout.outputScale;
}

// Returns the gain for control which (0 low through 4 out, the order updateConstants uses),
// recomputing it only when the value differs from the last one seen.
double CDSP::cachedLevel (int which, double value) noexcept
{
    auto& k = constants;
    if (! (value == k.levelArgs[which]))
    {
        k.levels[which] = levelFactor (value);
        k.levelArgs[which] = value;
        k.regionBands = 0;   // the per-call region table no longer matches
    }
    return k.levels[which];
}

// Unlike updateConstants, recomputes both coefficients whenever either argument changes; it
// returns only the release coefficient, and callers read the attack coefficient from constants.
double CDSP::cachedRelease (double release, double sampleRate) noexcept
{
    auto& k = constants;
    if (! (release == k.release && sampleRate == k.sampleRate))
    {
        k.attackCoeff = envelopeCoefficient (attackMs, sampleRate);
        k.releaseCoeff = envelopeCoefficient ((release * 200.0) + 50.0, sampleRate);
        k.release = release;
        k.sampleRate = sampleRate;
    }
    return k.releaseCoeff;
}

void CDSP::ProcessFrames (const double* modL, const double* modR, const double* carL, const double* carR,
                          double* outL, double* outR, int numFrames,
                          bool b8, bool b16, bool b32,
                          const double* low, const double* mid, const double* high, const double* in,
                          const double* release, const double* out, double sampleRate, bool mono,
                          int controlStride) noexcept
{
    // Works in runs of at most framesPerRun frames. A control stride of 0 means each control array
    // holds one value for the whole call; any other stride means one value per frame.
    const auto layout = layoutFor (b8, b16, b32);
    const int channels = mono ? 1 : 2;
    const bool heldByCaller = controlStride == 0;

    double* const bandValues = scratch.bandValues;
    // Per-frame buffers for one run; in a still run only their first entries are filled.
    double modIn[2][framesPerRun], lowL[framesPerRun], midL[framesPerRun], highL[framesPerRun];
    double releaseCoeff[framesPerRun], inLevel[framesPerRun], outLevel[framesPerRun];
    alignas (64) double result[2][framesPerRun];

    for (int start = 0; start < numFrames; start += framesPerRun)
    {
        // The last run takes what remains: numFrames - start when that is below framesPerRun.
        const int frames = numFrames - start < framesPerRun ? numFrames - start : framesPerRun;
        // With held controls every run reads index 0; otherwise frame f of the run reads index
        // start + f.
        const int first = heldByCaller ? 0 : start;

        // The per-call constants of each frame, each exponential formed only when its
        // argument changes. Controls usually hold still over a run: then once will do.
        // (Compared bit for bit: a run is still only if every frame has the very same
        // arguments, so forming the constants once gives what every frame would.)
        std::uint64_t changed = 0;
        // Skipped when the caller holds the controls, so changed stays 0 and every such run is
        // still.
        for (int f = 1; f < frames && ! heldByCaller; ++f)
            changed |= (bitsOf (low[start + f]) ^ bitsOf (low[start])) | (bitsOf (mid[start + f]) ^ bitsOf (mid[start]))
                       | (bitsOf (high[start + f]) ^ bitsOf (high[start])) | (bitsOf (in[start + f]) ^ bitsOf (in[start]))
                       | (bitsOf (release[start + f]) ^ bitsOf (release[start])) | (bitsOf (out[start + f]) ^ bitsOf (out[start]));
        const bool still = changed == 0;

        const int varying = still ? 1 : frames;
        // Going through the cached helpers in frame order means a control that changes once within
        // a run costs one exponential, not one per frame.
        for (int f = 0; f < varying; ++f)
        {
            const int j = first + f;
            releaseCoeff[f] = cachedRelease (release[j], sampleRate);
            lowL[f] = cachedLevel (0, low[j]);
            midL[f] = cachedLevel (1, mid[j]);
            highL[f] = cachedLevel (2, high[j]);
            inLevel[f] = cachedLevel (3, in[j]);
            outLevel[f] = cachedLevel (4, out[j]);
        }

        // A still run takes its release, region levels and input and output levels from
        // its first frame.
        const auto scaleInput = [&] (const double* source, double* dest)
        {
            if (still)
                for (int f = 0; f < frames; ++f)
                    dest[f] = source[start + f] * inLevel[0];
            else
                for (int f = 0; f < frames; ++f)
                    dest[f] = source[start + f] * inLevel[f];
        };
        scaleInput (modL, modIn[0]);
        if (! mono)
            scaleInput (modR, modIn[1]);

        // True when the low, mid and high levels are equal in every frame, even if the release,
        // input or output values vary.
        bool uniformRegions = true;
        for (int f = 1; f < frames && ! still; ++f)
            uniformRegions = uniformRegions && lowL[f] == lowL[0] && midL[f] == midL[0] && highL[f] == highL[0];

        // In mono the output goes straight to outL: the run's inputs have all been read by
        // then. In stereo both channels read their inputs before either output is written,
        // since the outputs may be the input arrays.
        for (int ch = 0; ch < channels; ++ch)
        {
            double* const output = mono ? outL + start : result[ch];
            // The attack coefficient depends only on the sample rate, so the one in constants
            // holds for every frame of the run.
            const FrameRunArgs args { ch, layout.bandCount, layout.lowEnd, layout.midLast, frames, uniformRegions, still,
                                      constants.attackCoeff, modIn[ch], (ch == 0 ? carL : carR) + start,
                                      releaseCoeff, lowL, midL, highL, bandValues,
                                      outLevel, layout.outputScale, output };
            frameKernel (*this, args);
        }

        if (! mono)
        {
            for (int f = 0; f < frames; ++f)
                outL[start + f] = result[0][f];
            for (int f = 0; f < frames; ++f)
                outR[start + f] = result[1][f];
        }
    }
}
