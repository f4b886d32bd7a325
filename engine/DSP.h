#pragma once

// The vocoder engine: banks of biquad band filters for the modulator (main input)
// and the carrier (sidechain), an envelope follower per band and channel, and the
// band mix. Plain data, fixed arrays, nothing allocated after construction.
//
// Per-section values are addressed (row, slot): band row 0..31, section slot 0..7.
// Each slot keeps its rows next to each other so that the kernel runs across bands
// with SIMD; every lane computes exactly what the scalar formulas compute.
class CDSP
{
public:
    static constexpr int maxBands = 32;
    static constexpr int slotsPerBand = 8;

    // Section slots of a band row.
    enum Slot
    {
        modLowPassL = 0,
        modLowPassR = 1,
        carLowPassL = 2,
        carLowPassR = 3,
        modHighPassL = 4,
        modHighPassR = 5,
        carHighPassL = 6,
        carHighPassR = 7
    };

    struct SectionArray
    {
        alignas (64) double values[slotsPerBand][maxBands];

        double& operator() (int row, int slot) noexcept             { return values[slot][row]; }
        double operator() (int row, int slot) const noexcept        { return values[slot][row]; }
        double* slot (int s) noexcept                               { return values[s]; }
        const double* slot (int s) const noexcept                   { return values[s]; }
    };

    struct Layout
    {
        int bandCount;  // 8, 16 or 32
        int lowEnd;     // rows below this use the low level
        int midLast;    // rows up to and including this use the mid level
        double outputScale;
    };

    // 32 bands when b32, else 16 when b16, else 8; b8 only picks the 8-band output scale.
    static Layout layoutFor (bool b8, bool b16, bool b32) noexcept;
    static int bandCountFor (bool b16, bool b32) noexcept;

    // Corners at or above this fraction of the sample rate are held here, so that the
    // sections stay stable at low sample rates. At 44.1 kHz and above no corner reaches it.
    static constexpr double maxCornerFraction = 0.49;

    CDSP() noexcept;

    void ClearState() noexcept;
    void DesignFilters (int bandCount, double formant, double sampleRate) noexcept;
    void DoProcess (double modL, double modR, double carL, double carR,
                    double* outL, double* outR,
                    bool b8, bool b16, bool b32,
                    double low, double mid, double high, double in,
                    double release, double out, double sampleRate, bool mono) noexcept;

    // Runs numFrames frames exactly as numFrames calls of DoProcess would, with the
    // per-frame control values given as arrays, but keeps the filter state in registers
    // across frames. The outputs may be the very arrays the inputs come from.
    // controlStride 1: the six control arrays hold a value per frame; 0: each holds one
    // value, the same at every frame (a caller that knows its controls held still).
    void ProcessFrames (const double* modL, const double* modR, const double* carL, const double* carR,
                        double* outL, double* outR, int numFrames,
                        bool b8, bool b16, bool b32,
                        const double* low, const double* mid, const double* high, const double* in,
                        const double* release, const double* out, double sampleRate, bool mono,
                        int controlStride = 1) noexcept;

    static constexpr int framesPerRun = 128;

    // Formulas shared by the kernel and its callers.
    static double envelopeCoefficient (double milliseconds, double sampleRate) noexcept;
    static double levelFactor (double value) noexcept;
    const double* centreFrequencies (int bandCount) const noexcept;

    // Which instruction set the kernel runs with on this machine: "avx512", "avx2" or "sse2"
    // (the portable two-lane path elsewhere).
    const char* kernelName() const noexcept;

    // Picks a kernel by name ("avx512", "avx2", "sse2"); false, and no change, when this
    // CPU or build lacks it. For tests and benchmarks: the constructor picks the widest.
    bool selectKernel (const char* isa) noexcept;

    SectionArray a0, a1, a2;
    SectionArray b0, b1, b2;
    SectionArray x1, x2;
    SectionArray y1, y2;
    alignas (64) double envelopeL[maxBands];
    alignas (64) double envelopeR[maxBands];
    double freqs8[8];
    double freqs16[16];
    double freqs32[32];

    // Everything below is derived: the section quotients formed once per design, and
    // the per-call constants kept while their arguments stay the same.
    struct Quotients
    {
        SectionArray q0, q1, q2;   // b0 / a0, b1 / a0, b2 / a0
        SectionArray p1, p2;       // a1 / a0, a2 / a0
    };

    // Runs the four sections and the envelope of one channel across the bands of a
    // layout, writing each band's value (before summing) to bandValues.
    using ChannelKernel = void (*) (CDSP&, int bandCount, int channel, double modulator, double carrier,
                                    double attack, double release, const double* regionLevels,
                                    double* bandValues) noexcept;

    struct FrameRunArgs
    {
        int channel, bandCount, lowEnd, midLast, frames;
        bool uniformRegions;       // low, mid and high are the same at every frame
        bool still;                // release[0] and outLevel[0] hold for every frame too
        double attack;
        const double* modulator;   // already scaled by the input level
        const double* carrier;
        const double* release;     // envelope release coefficient per frame
        const double* low;         // region levels per frame
        const double* mid;
        const double* high;
        double* bandValues;        // frames x maxBands
        const double* outLevel;    // output level per frame
        double outputScale;
        double* output;            // per frame: ((band values summed in band order) x level) x scale
    };

    using FrameKernel = void (*) (CDSP&, const FrameRunArgs&) noexcept;

private:
    Quotients quotients;
    FrameKernel frameKernel;

    struct Design
    {
        bool valid = false;
        int bandCount = 0;
        double formant = 0.0, sampleRate = 0.0;
    } designed;

    struct Constants
    {
        double sampleRate = 0.0, release = 0.0;
        double attackCoeff = 0.0, releaseCoeff = 0.0;
        double levelArgs[5] = {};
        double levels[5] = {};
        int regionBands = 0;
        alignas (64) double regionLevels[maxBands] = {};
    } constants;

    ChannelKernel kernel;
    const char* kernelIsa;

    // Working space of ProcessFrames, kept here rather than on the audio thread's stack.
    struct Scratch
    {
        alignas (64) double bandValues[framesPerRun * maxBands];
    } scratch;

    void updateConstants (double low, double mid, double high, double in, double out,
                          double release, double sampleRate, const Layout&) noexcept;
    double cachedLevel (int which, double value) noexcept;
    double cachedRelease (double release, double sampleRate) noexcept;

    friend struct CDSPKernelAccess;
};
