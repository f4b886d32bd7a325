#include "DSP.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double lnOnePercent = -4.605170185988091; // ln (0.01): 99 % of a gap closed in T ms
constexpr double ln10 = 2.302585092994046;
constexpr double attackMs = 5.0;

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

template <typename T>
void zero (T& array) noexcept
{
    for (auto& row : array)
        for (auto& v : row)
            v = 0.0;
}
} // namespace

CDSP::CDSP() noexcept
{
    fill (freqs8, table8);
    fill (freqs16, table16);
    fill (freqs32, table32);
    ClearState();
}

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
        default: return { 8, 1, 6, b8 ? 4.5 : 1.0 };
    }
}

const double* CDSP::centreFrequencies (int bandCount) const noexcept
{
    return bandCount == 32 ? freqs32 : (bandCount == 16 ? freqs16 : freqs8);
}

double CDSP::envelopeCoefficient (double milliseconds, double sampleRate) noexcept
{
    return std::exp (lnOnePercent / ((milliseconds * sampleRate) * 0.001));
}

double CDSP::levelFactor (double value) noexcept
{
    return std::exp ((((value * 24.0) + (-12.0)) / 20.0) * ln10);
}

void CDSP::ClearState() noexcept
{
    zero (a0); zero (a1); zero (a2);
    zero (b0); zero (b1); zero (b2);
    zero (x1); zero (x2);
    zero (y1); zero (y2);

    for (int i = 0; i < maxBands; ++i)
    {
        envelopeL[i] = 0.0;
        envelopeR[i] = 0.0;
    }
}

void CDSP::DesignFilters (int bandCount, double formant, double sampleRate) noexcept
{
    const auto* table = centreFrequencies (bandCount);
    const int n = bandCount == 32 ? 32 : (bandCount == 16 ? 16 : 8);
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
            const double ratio = highPass ? 0.95 : 1.05;

            double corner = base * ratio;
            if (corner > maxCorner)
                corner = maxCorner;

            const double w0 = (corner * twoPi) / sampleRate;
            const double s = std::sin (w0);
            const double co = std::cos (w0);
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

            const int left = (highPass ? 4 : 0) + (carrier ? 2 : 0);

            for (int slot = left; slot <= left + 1; ++slot)
            {
                a0[i][slot] = na0;
                a1[i][slot] = na1;
                a2[i][slot] = na2;
                b0[i][slot] = nb0;
                b1[i][slot] = nb1;
                b2[i][slot] = nb2;
            }
        }
    }
}

double CDSP::runSection (int row, int slot, double x) noexcept
{
    const double a = a0[row][slot];
    const double y = ((((b0[row][slot] / a) * x) + ((b1[row][slot] / a) * x1[row][slot])) + ((b2[row][slot] / a) * x2[row][slot]))
                     - ((a1[row][slot] / a) * y1[row][slot])
                     - ((a2[row][slot] / a) * y2[row][slot]);
    x2[row][slot] = x1[row][slot];
    x1[row][slot] = x;
    y2[row][slot] = y1[row][slot];
    y1[row][slot] = y;
    return y;
}

void CDSP::DoProcess (double modInL, double modInR, double carL, double carR,
                      double* outL, double* outR,
                      bool b8, bool b16, bool b32,
                      double low, double mid, double high, double in,
                      double release, double out, double sampleRate, bool mono) noexcept
{
    const double attackCoeff = envelopeCoefficient (attackMs, sampleRate);
    const double releaseCoeff = envelopeCoefficient ((release * 200.0) + 50.0, sampleRate);

    const double lowLevel = levelFactor (low);
    const double midLevel = levelFactor (mid);
    const double highLevel = levelFactor (high);
    const double inLevel = levelFactor (in);
    const double outLevel = levelFactor (out);

    const double modL = modInL * inLevel;
    const double modR = modInR * inLevel;

    const auto layout = layoutFor (b8, b16, b32);

    double sumL = 0.0;
    double sumR = 0.0;

    auto follow = [attackCoeff, releaseCoeff] (double& envelope, double band)
    {
        const double a = std::abs (band);
        double e = envelope;
        const double g = e < a ? attackCoeff : releaseCoeff;
        e = (g * (e - a)) + a;
        envelope = e;
        return e;
    };

    for (int i = 0; i < layout.bandCount; ++i)
    {
        const double r = i < layout.lowEnd ? lowLevel : (i <= layout.midLast ? midLevel : highLevel);

        {
            const double m = runSection (i, modHighPassL, runSection (i, modLowPassL, modL));
            const double c = runSection (i, carHighPassL, runSection (i, carLowPassL, carL));
            const double e = follow (envelopeL[i], m);
            sumL = sumL + ((c * e) * r);
        }

        if (! mono)
        {
            const double m = runSection (i, modHighPassR, runSection (i, modLowPassR, modR));
            const double c = runSection (i, carHighPassR, runSection (i, carLowPassR, carR));
            const double e = follow (envelopeR[i], m);
            sumR = sumR + ((c * e) * r);
        }
    }

    *outL = (sumL * outLevel) * layout.outputScale;

    if (! mono)
        *outR = (sumR * outLevel) * layout.outputScale;
}
