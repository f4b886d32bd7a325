/*
 * Holds biquad coefficients and histories for eight sections per band, plus a per-channel envelope
 * per band, and turns one frame of voice and carrier into one output frame. design() must run
 * before process() and again whenever the band count, formant or rate changes; it rewrites
 * coefficients only, never histories or envelopes. process() sends each band's voice and carrier
 * through low-pass then high-pass pairs and follows the voice magnitude with an attack/release
 * envelope. It then weights each band by LOW, MID or HIGH according to its index and sums the
 * bands.
 */
#pragma once

// A literal, frame-by-frame evaluation of the vocoder's formulas, written from the
// written-down rules and kept deliberately naive. The production engine must match
// it bit for bit.
#include <cmath>

struct ReferenceVocoder
{
    // Indexed [band][section][term]; rows past the band count in use keep whatever they last held.
    double a[32][8][3] {};   // a0, a1, a2
    double b[32][8][3] {};   // b0, b1, b2
    double hx[32][8][2] {};  // x1, x2
    double hy[32][8][2] {};  // y1, y2
    // env[channel][band], the smoothed voice magnitude, kept across calls.
    double env[2][32] {};

    static const double* table (int n)
    {
        static const double t8[] = { 246, 492, 984, 1312, 1968, 2624, 3936, 5248 };
        static const double t16[] = { 80, 110, 152, 210, 289, 400, 550, 760, 1050, 1449, 1999, 2754, 3805, 5254, 7252, 10000 };
        static const double t32[] = { 76, 89, 104, 122, 142, 166, 196, 230, 270, 318, 371, 436, 510, 597, 701, 823,
                                      962, 1130, 1325, 1553, 1822, 2134, 2508, 2935, 3439, 4037, 4740, 5551, 6509, 7632, 8949, 10500 };
        // Any n other than 16 or 32 gives the 8-band table.
        return n == 32 ? t32 : (n == 16 ? t16 : t8);
    }

    void design (int n, double formant, double fs)
    {
        // FORMANT in 0..1 scales carrier frequencies by 0.5 to 1.5; 0.5 leaves them at the table
        // values.
        const double k = formant + 0.5;
        for (int i = 0; i < n; ++i)
        {
            const double f = table (n)[i];
            const double fk = f * k;
            for (int s = 0; s < 8; ++s)
            {
                // Sections 0 and 1 are the voice low-pass, 2 and 3 the carrier low-pass, 4 and 5
                // the voice high-pass, 6 and 7 the carrier high-pass; even is left, odd is right.
                const bool carrier = s == 2 || s == 3 || s == 6 || s == 7;
                const bool lowPass = s < 4;
                const double base = carrier ? fk : f;
                // The low-pass corner sits 5% above the band frequency and the high-pass 5% below,
                // so each pair passes a band around it.
                const double ratio = lowPass ? 1.05 : 0.95;
                const double w0 = ((base * ratio) * 6.283185307179586) / fs;
                const double sn = std::sin (w0), co = std::cos (w0);
                const double alpha = carrier ? sn * 0.5 : sn / 3.0;
                a[i][s][0] = alpha + 1.0;
                a[i][s][1] = co * (-2.0);
                a[i][s][2] = 1.0 - alpha;
                if (lowPass)
                {
                    b[i][s][0] = (1.0 - co) * 0.5;
                    b[i][s][1] = 1.0 - co;
                    b[i][s][2] = (1.0 - co) * 0.5;
                }
                else
                {
                    b[i][s][0] = (co + 1.0) * 0.5;
                    b[i][s][1] = -(co + 1.0);
                    b[i][s][2] = (co + 1.0) * 0.5;
                }
            }
        }
    }

    double section (int i, int s, double x)
    {
        const double a0 = a[i][s][0];
        // Each coefficient is divided by a0 on every call; the grouping is kept as written because
        // results are compared bitwise.
        const double y = ((((b[i][s][0] / a0) * x) + ((b[i][s][1] / a0) * hx[i][s][0])) + ((b[i][s][2] / a0) * hx[i][s][1]))
                         - ((a[i][s][1] / a0) * hy[i][s][0]) - ((a[i][s][2] / a0) * hy[i][s][1]);
        hx[i][s][1] = hx[i][s][0];
        hx[i][s][0] = x;
        hy[i][s][1] = hy[i][s][0];
        hy[i][s][0] = y;
        return y;
    }

    // t·fs·0.001 turns t milliseconds into samples; a longer time or a higher rate gives a factor
    // closer to 1.
    static double coeff (double t, double fs) { return std::exp (-4.605170185988091 / ((t * fs) * 0.001)); }
    // Maps 0..1 to a gain that rises with v; level (0.5) is exp (0) = 1.
    static double level (double v) { return std::exp ((((v * 24.0) + (-12.0)) / 20.0) * 2.302585092994046); }

    void process (double l, double r, double cl, double cr, double* outL, double* outR,
                  bool b8, bool b16, bool b32, double low, double mid, double high, double in,
                  double release, double out, double fs, bool mono)
    {
        const double att = coeff (5.0, fs);
        // RELEASE 0..1 gives 50 to 250 ms; attack is fixed at 5 ms.
        const double rel = coeff ((release * 200.0) + 50.0, fs);
        const double lowL = level (low), midL = level (mid), highL = level (high), inL = level (in), outL_ = level (out);
        const double mod[2] = { l * inL, r * inL };
        const double car[2] = { cl, cr };
        const int n = b32 ? 32 : (b16 ? 16 : 8);
        // Bands below L use LOW, those up to and including M use MID, and the rest use HIGH. For 8
        // bands, band 0 is LOW, 1 to 6 MID and 7 HIGH.
        const int L = n == 32 ? 11 : (n == 16 ? 5 : 1);
        const int M = n == 32 ? 25 : (n == 16 ? 12 : 6);
        // With every switch off, n is still 8 but the scale drops from 4.5 to 1.0.
        const double scale = n == 32 ? 1.5 : (n == 16 ? 2.5 : (b8 ? 4.5 : 1.0));
        double sum[2] = { 0.0, 0.0 };

        for (int i = 0; i < n; ++i)
        {
            // In mono only channel 0 runs, so the right histories and envelopes stay untouched.
            for (int ch = 0; ch < (mono ? 1 : 2); ++ch)
            {
                const double m = section (i, 4 + ch, section (i, 0 + ch, mod[ch]));
                const double c = section (i, 6 + ch, section (i, 2 + ch, car[ch]));
                const double av = std::abs (m);
                double e = env[ch][i];
                // The attack factor applies while the magnitude is above the envelope, release
                // otherwise; the next line is g·e + (1 − g)·av rearranged.
                const double g = e < av ? att : rel;
                e = (g * (e - av)) + av;
                env[ch][i] = e;
                const double rr = i < L ? lowL : (i <= M ? midL : highL);
                const double y = (c * e) * rr;
                sum[ch] = sum[ch] + y;
            }
        }

        *outL = (sum[0] * outL_) * scale;
        // In mono outR is never written.
        if (! mono)
            *outR = (sum[1] * outL_) * scale;
    }
};
