#pragma once

// The vocoder engine: banks of biquad band filters for the modulator (main input)
// and the carrier (sidechain), an envelope follower per band and channel, and the
// band mix. Plain data, fixed arrays, nothing allocated after construction.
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

    // Formulas shared by the kernel and its callers.
    static double envelopeCoefficient (double milliseconds, double sampleRate) noexcept;
    static double levelFactor (double value) noexcept;
    const double* centreFrequencies (int bandCount) const noexcept;

    double a0[maxBands][slotsPerBand];
    double a1[maxBands][slotsPerBand];
    double a2[maxBands][slotsPerBand];
    double b0[maxBands][slotsPerBand];
    double b1[maxBands][slotsPerBand];
    double b2[maxBands][slotsPerBand];
    double x1[maxBands][slotsPerBand];
    double x2[maxBands][slotsPerBand];
    double y1[maxBands][slotsPerBand];
    double y2[maxBands][slotsPerBand];
    double envelopeL[maxBands];
    double envelopeR[maxBands];
    double freqs8[8];
    double freqs16[16];
    double freqs32[32];

private:
    double runSection (int row, int slot, double x) noexcept;
};
