#pragma once

// The per-frame kernel of one channel, written once over a vector of W doubles with
// the compiler's vector extensions. Each translation unit that includes this file
// builds it for one instruction set; everything here has internal linkage, so the
// builds never mix.
//
// Every lane evaluates exactly the scalar formulas, in the same order, with separate
// multiplies and adds (the engine is compiled without floating-point contraction), so
// the results are bit-identical to a plain per-band loop.

#include "DSP.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

struct CDSPKernelAccess
{
    static const CDSP::Quotients& quotients (const CDSP& d) noexcept { return d.quotients; }
};

namespace
{
template <int W>
struct Lanes
{
    typedef double Vec __attribute__ ((vector_size (W * sizeof (double))));
    typedef std::int64_t Bits __attribute__ ((vector_size (W * sizeof (double))));

    static Vec load (const double* p) noexcept
    {
        Vec v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    static void store (double* p, Vec v) noexcept
    {
        std::memcpy (p, &v, sizeof (v));
    }

    static Vec splat (double x) noexcept
    {
        double lanes[W];
        for (int i = 0; i < W; ++i)
            lanes[i] = x;
        return load (lanes);
    }

    // |v|: the sign bit cleared, as fabs does.
    static Vec absolute (Vec v) noexcept
    {
        Bits bits;
        std::memcpy (&bits, &v, sizeof (v));
        bits &= (Bits {} + INT64_MAX);
        std::memcpy (&v, &bits, sizeof (v));
        return v;
    }

    // Lane-wise: a < b ? x : y.
    static Vec selectLess (Vec a, Vec b, Vec x, Vec y) noexcept
    {
        return a < b ? x : y;
    }
};

// One biquad section in direct form I over W bands of one slot, with the quotients
// formed at design time: y = (((q0 x) + (q1 x1)) + (q2 x2)) - (p1 y1) - (p2 y2).
template <int W>
inline typename Lanes<W>::Vec section (const CDSP::Quotients& q, CDSP& d, int slot, int row,
                                       typename Lanes<W>::Vec x) noexcept
{
    using L = Lanes<W>;
    double* x1p = d.x1.slot (slot) + row;
    double* x2p = d.x2.slot (slot) + row;
    double* y1p = d.y1.slot (slot) + row;
    double* y2p = d.y2.slot (slot) + row;

    const auto x1 = L::load (x1p), x2 = L::load (x2p);
    const auto y1 = L::load (y1p), y2 = L::load (y2p);

    const auto y = ((((L::load (q.q0.slot (slot) + row) * x) + (L::load (q.q1.slot (slot) + row) * x1))
                     + (L::load (q.q2.slot (slot) + row) * x2))
                    - (L::load (q.p1.slot (slot) + row) * y1))
                   - (L::load (q.p2.slot (slot) + row) * y2);

    L::store (x2p, x1);
    L::store (x1p, x);
    L::store (y2p, y1);
    L::store (y1p, y);
    return y;
}

template <int W>
void runChannel (CDSP& d, int bandCount, int channel, double modulator, double carrier,
                 double attack, double release, const double* regionLevels, double* bandValues) noexcept
{
    using L = Lanes<W>;
    const auto& q = CDSPKernelAccess::quotients (d);
    double* envelope = channel == 0 ? d.envelopeL : d.envelopeR;

    const int modLow = CDSP::modLowPassL + channel, modHigh = CDSP::modHighPassL + channel;
    const int carLow = CDSP::carLowPassL + channel, carHigh = CDSP::carHighPassL + channel;

    const auto mod = L::splat (modulator), car = L::splat (carrier);
    const auto att = L::splat (attack), rel = L::splat (release);

    for (int row = 0; row < bandCount; row += W)
    {
        const auto m = section<W> (q, d, modHigh, row, section<W> (q, d, modLow, row, mod));
        const auto c = section<W> (q, d, carHigh, row, section<W> (q, d, carLow, row, car));

        const auto a = L::absolute (m);
        auto e = L::load (envelope + row);
        const auto g = L::selectLess (e, a, att, rel);
        e = (g * (e - a)) + a;
        L::store (envelope + row, e);

        L::store (bandValues + row, (c * e) * L::load (regionLevels + row));
    }
}
} // namespace

namespace
{
// A run of frames through one channel of W bands at a time, with the filter and
// envelope state held in registers across the frames and the carrier and modulator
// chains interleaved, so that their recurrences overlap.
//
// The design makes b2 equal to b0 and b1 equal to 2 b0 (low-pass) or -2 b0 (high-pass),
// so the quotients keep those relations exactly: q2 = q0 and q1 = +-2 q0, and
// q1 x1 = +-(q0 x1 + q0 x1) and q2 x2 = q0 x2 to the last bit (doubling is exact).
// Each input's product with q0 is therefore formed once and reused two and three
// frames later; the sums and differences are the formula's own, in its order.
template <int W>
struct FrameRun
{
    using L = Lanes<W>;
    using Vec = typename L::Vec;

    template <bool highPass>
    struct Section
    {
        Vec q0, p1, p2;
        Vec x1, x2, y1, y2;
        Vec px1, px2;   // q0 x1 and q0 x2
        int slot, row;

        Section (const CDSP::Quotients& q, CDSP& d, int s, int r) noexcept : slot (s), row (r)
        {
            q0 = L::load (q.q0.slot (s) + r);
            p1 = L::load (q.p1.slot (s) + r);
            p2 = L::load (q.p2.slot (s) + r);
            x1 = L::load (d.x1.slot (s) + r); x2 = L::load (d.x2.slot (s) + r);
            y1 = L::load (d.y1.slot (s) + r); y2 = L::load (d.y2.slot (s) + r);
            px1 = q0 * x1;
            px2 = q0 * x2;
        }

        Vec run (Vec x) noexcept
        {
            const Vec px = q0 * x;
            const Vec twice = px1 + px1;
            const Vec feedForward = highPass ? ((px - twice) + px2) : ((px + twice) + px2);
            const Vec y = (feedForward - (p1 * y1)) - (p2 * y2);
            px2 = px1; px1 = px;
            x2 = x1;   x1 = x;
            y2 = y1;   y1 = y;
            return y;
        }

        void save (CDSP& d) const noexcept
        {
            L::store (d.x1.slot (slot) + row, x1); L::store (d.x2.slot (slot) + row, x2);
            L::store (d.y1.slot (slot) + row, y1); L::store (d.y2.slot (slot) + row, y2);
        }
    };
};

template <int W>
void runChannelFrames (CDSP& d, const CDSP::FrameRunArgs& a) noexcept
{
    using F = FrameRun<W>;
    using L = typename F::L;
    using Vec = typename F::Vec;
    using Bits = typename L::Bits;

    const auto& q = CDSPKernelAccess::quotients (d);
    const int ch = a.channel;
    double* envelope = ch == 0 ? d.envelopeL : d.envelopeR;
    const auto att = L::splat (a.attack);

    for (int row = 0; row < a.bandCount; row += W)
    {
        // Which of the three region levels each lane takes.
        Bits isLow, isMid;
        for (int i = 0; i < W; ++i)
        {
            isLow[i] = row + i < a.lowEnd ? -1 : 0;
            isMid[i] = (row + i >= a.lowEnd && row + i <= a.midLast) ? -1 : 0;
        }
        const Bits isHigh = ~(isLow | isMid);

        typename F::template Section<false> carLow (q, d, CDSP::carLowPassL + ch, row);
        typename F::template Section<true> carHigh (q, d, CDSP::carHighPassL + ch, row);
        typename F::template Section<false> modLow (q, d, CDSP::modLowPassL + ch, row);
        typename F::template Section<true> modHigh (q, d, CDSP::modHighPassL + ch, row);
        Vec e = L::load (envelope + row);

        const auto regionLevels = [&] (int f)
        {
            const Vec lowV = L::splat (a.low[f]), midV = L::splat (a.mid[f]), highV = L::splat (a.high[f]);
            Bits lo, mi, hi;
            std::memcpy (&lo, &lowV, sizeof (lo));
            std::memcpy (&mi, &midV, sizeof (mi));
            std::memcpy (&hi, &highV, sizeof (hi));
            const Bits rBits = (isLow & lo) | (isMid & mi) | (isHigh & hi);
            Vec r;
            std::memcpy (&r, &rBits, sizeof (r));
            return r;
        };

        const auto frames = [&] (auto uniform)
        {
            const Vec fixedLevels = regionLevels (0);
            // Locals, so the compiler knows the band-value stores cannot move them.
            const double* const carrier = a.carrier;
            const double* const modulator = a.modulator;
            const double* const release = a.release;
            double* const out = a.bandValues + row;
            const int count = a.frames;

            for (int f = 0; f < count; ++f)
            {
                const Vec c = carHigh.run (carLow.run (L::splat (carrier[f])));
                const Vec m = modHigh.run (modLow.run (L::splat (modulator[f])));

                const Vec absM = L::absolute (m);
                const Vec g = L::selectLess (e, absM, att, L::splat (release[f]));
                e = (g * (e - absM)) + absM;

                const Vec r = uniform ? fixedLevels : regionLevels (f);
                L::store (out + f * CDSP::maxBands, (c * e) * r);
            }
        };

        // Region levels usually hold still over a run: pick them once then.
        if (a.uniformRegions)
            frames (std::true_type {});
        else
            frames (std::false_type {});

        carLow.save (d);
        carHigh.save (d);
        modLow.save (d);
        modHigh.save (d);
        L::store (envelope + row, e);
    }
}
} // namespace

namespace
{
// Sums each frame's band values in ascending band order, W frames at a time: W x W
// blocks are transposed so that each lane follows one frame, and the additions run
// band after band exactly as the scalar sum does.
// One stage of a W x W transpose: rows i and i + H swap their H-wide halves.
template <int W, int H>
inline void transposeStage (typename Lanes<W>::Vec (&r)[W]) noexcept
{
    using Vec = typename Lanes<W>::Vec;
    using Bits = typename Lanes<W>::Bits;

    struct Masks
    {
        std::int64_t lo[W], hi[W];
        constexpr Masks() : lo(), hi()
        {
            for (int k = 0; k < W; ++k)
            {
                const bool first = (k / H) % 2 == 0;
                lo[k] = first ? k : (k - H) + W;
                hi[k] = first ? k + H : k + W;
            }
        }
    };
    static constexpr Masks masks {};

    Bits lo, hi;
    std::memcpy (&lo, masks.lo, sizeof (lo));
    std::memcpy (&hi, masks.hi, sizeof (hi));

    for (int i = 0; i < W; ++i)
    {
        if ((i / H) % 2 != 0)
            continue;
        const Vec a = r[i], b = r[i + H];
        r[i] = __builtin_shuffle (a, b, lo);
        r[i + H] = __builtin_shuffle (a, b, hi);
    }
}

template <int W>
void sumBands (const double* bandValues, int frames, int bandCount, double* sums) noexcept
{
    using L = Lanes<W>;
    using Vec = typename L::Vec;
    using Bits = typename L::Bits;

    int f0 = 0;
    for (; f0 + W <= frames; f0 += W)
    {
        Vec acc = L::splat (0.0);

        for (int row = 0; row < bandCount; row += W)
        {
            Vec r[W];
            for (int k = 0; k < W; ++k)
                r[k] = L::load (bandValues + (f0 + k) * CDSP::maxBands + row);

            transposeStage<W, 1> (r);
            if constexpr (W > 2)
                transposeStage<W, 2> (r);
            if constexpr (W > 4)
                transposeStage<W, 4> (r);

            for (int k = 0; k < W; ++k)
                acc = acc + r[k];
        }

        L::store (sums + f0, acc);
    }

    for (; f0 < frames; ++f0)
    {
        const double* b = bandValues + f0 * CDSP::maxBands;
        double sum = 0.0;
        for (int i = 0; i < bandCount; ++i)
            sum = sum + b[i];
        sums[f0] = sum;
    }
}

template <int W>
void runChannelFramesAndSum (CDSP& d, const CDSP::FrameRunArgs& a) noexcept
{
    runChannelFrames<W> (d, a);
    sumBands<W> (a.bandValues, a.frames, a.bandCount, a.sums);
}
} // namespace
