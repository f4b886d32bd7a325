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
#if defined(__AVX__)
 #include <immintrin.h>
#endif
#include <type_traits>
#include <utility>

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

    // The first W/2 lanes from a, the rest from b.
    static Vec halves (const double* a, const double* b) noexcept
    {
       #if defined(__AVX512F__)
        if constexpr (W == 8)
        {
            const __m512d low = _mm512_castpd256_pd512 (_mm256_loadu_pd (a));
            return (Vec) _mm512_mask_insertf64x4 (low, (__mmask8) 0xff, low, _mm256_loadu_pd (b), 1);
        }
       #endif
       #if defined(__AVX__)
        if constexpr (W == 4)
            return (Vec) _mm256_insertf128_pd (_mm256_zextpd128_pd256 (_mm_loadu_pd (a)), _mm_loadu_pd (b), 1);
       #endif
        double lanes[W];
        for (int i = 0; i < W / 2; ++i)
        {
            lanes[i] = a[i];
            lanes[i + W / 2] = b[i];
        }
        return load (lanes);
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

    // q - (p + p). Doubling is exact, so a fused multiply-add by -2 rounds once, on the
    // same exact difference: the same bits in one instruction wherever p + p is finite.
    // (Only where |p| exceeds half the largest double does the separate doubling
    // overflow to infinity first.)
    static Vec minusTwice (Vec p, Vec q) noexcept
    {
       #if defined(__AVX512F__)
        if constexpr (W == 8)
            return (Vec) _mm512_fnmadd_pd (_mm512_set1_pd (2.0), (__m512d) p, (__m512d) q);
       #endif
       #if defined(__FMA__)
        if constexpr (W == 4)
            return (Vec) _mm256_fnmadd_pd (_mm256_set1_pd (2.0), (__m256d) p, (__m256d) q);
       #endif
        return q - (p + p);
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

    // A section over a run of frames. Its products q0 x and outputs live in three
    // rotating slots: at frame k the newest goes to slot k % 3, the one before is in
    // (k + 2) % 3 and the oldest in (k + 1) % 3, so the loop, unrolled by three, moves
    // no state around.
    template <bool highPass>
    struct Section
    {
        Vec q0, p1, p2;
        Vec px[3], y[3];
        int slot, row;

        Section (const CDSP::Quotients& q, CDSP& d, int s, int r) noexcept : slot (s), row (r)
        {
            q0 = L::load (q.q0.slot (s) + r);
            p1 = L::load (q.p1.slot (s) + r);
            p2 = L::load (q.p2.slot (s) + r);
            px[2] = q0 * L::load (d.x1.slot (s) + r);
            px[1] = q0 * L::load (d.x2.slot (s) + r);
            y[2] = L::load (d.y1.slot (s) + r);
            y[1] = L::load (d.y2.slot (s) + r);
            px[0] = y[0] = Vec {};   // written by the first frame before anything reads them
        }

        template <int k>
        Vec run (Vec x) noexcept
        {
            constexpr int now = k % 3, last = (k + 2) % 3, before = (k + 1) % 3;
            px[now] = q0 * x;
            // The doubled term: a fused multiply-add in the high-pass sections (the same
            // bits, see minusTwice), an add in the low-pass ones, which keeps the multiply
            // and add units about equally busy. Fusing all four was no faster.
            const Vec feedForward = highPass ? L::minusTwice (px[last], px[now]) + px[before]
                                             : (px[now] + (px[last] + px[last])) + px[before];
            y[now] = (feedForward - (p1 * y[last])) - (p2 * y[before]);
            return y[now];
        }

        // After `frames` frames: the newest output is in slot (frames - 1) % 3. The
        // inputs, which the loop does not keep, are given.
        void save (CDSP& d, int frames, Vec x1, Vec x2) const noexcept
        {
            const int newest = (frames + 2) % 3, older = (frames + 1) % 3;
            L::store (d.x1.slot (slot) + row, x1);
            L::store (d.x2.slot (slot) + row, x2);
            L::store (d.y1.slot (slot) + row, y[newest]);
            L::store (d.y2.slot (slot) + row, y[older]);
        }

        Vec newest (int frames) const noexcept { return y[(frames + 2) % 3]; }
        Vec older (int frames) const noexcept  { return y[(frames + 1) % 3]; }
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
    const int count = a.frames;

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

        const int carLowSlot = CDSP::carLowPassL + ch, modLowSlot = CDSP::modLowPassL + ch;
        // The low-pass inputs before the run, for when the run is shorter than two frames.
        const Vec carX1 = L::load (d.x1.slot (carLowSlot) + row), modX1 = L::load (d.x1.slot (modLowSlot) + row);

        typename F::template Section<false> carLow (q, d, carLowSlot, row);
        typename F::template Section<true> carHigh (q, d, CDSP::carHighPassL + ch, row);
        typename F::template Section<false> modLow (q, d, modLowSlot, row);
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

        // How a run takes its region levels: per frame, fixed, or fixed at exactly 1.0 in
        // every lane of this group (where the multiply would give back its operand).
        enum Regions { perFrame, fixed, unit };

        const auto frames = [&] (auto regions, auto stillRelease) __attribute__ ((always_inline))
        {
            constexpr Regions mode = decltype (regions)::value;
            const Vec fixedLevels = regionLevels (0);
            const Vec heldRelease = L::splat (a.release[0]);
            // Locals, so the compiler knows the band-value stores cannot move them.
            const double* const carrier = a.carrier;
            const double* const modulator = a.modulator;
            const double* const release = a.release;
            double* const out = a.bandValues + row;

            const auto frame = [&] (auto phase, int f) __attribute__ ((always_inline))
            {
                constexpr int k = decltype (phase)::value;
                const Vec c = carHigh.template run<k> (carLow.template run<k> (L::splat (carrier[f])));
                const Vec m = modHigh.template run<k> (modLow.template run<k> (L::splat (modulator[f])));

                const Vec absM = L::absolute (m);
                const Vec g = L::selectLess (e, absM, att, stillRelease ? heldRelease : L::splat (release[f]));
                e = (g * (e - absM)) + absM;

                if constexpr (mode == unit)
                    L::store (out + f * CDSP::maxBands, c * e);
                else
                    L::store (out + f * CDSP::maxBands, (c * e) * (mode == fixed ? fixedLevels : regionLevels (f)));
            };

            int f = 0;
            for (; f + 3 <= count; f += 3)
            {
                frame (std::integral_constant<int, 0> {}, f);
                frame (std::integral_constant<int, 1> {}, f + 1);
                frame (std::integral_constant<int, 2> {}, f + 2);
            }
            if (f < count)
                frame (std::integral_constant<int, 0> {}, f);
            if (f + 1 < count)
                frame (std::integral_constant<int, 1> {}, f + 1);
        };

        const auto withRelease = [&] (auto regions) __attribute__ ((always_inline))
        {
            if (a.still)
                frames (regions, std::true_type {});
            else
                frames (regions, std::false_type {});
        };

        if (! a.uniformRegions)
        {
            // Not still either, then: a still run's regions are uniform.
            frames (std::integral_constant<Regions, perFrame> {}, std::false_type {});
        }
        else
        {
            // Region levels usually hold still over a run, and usually at 0 dB.
            const Vec levels = regionLevels (0);
            bool ones = true;
            for (int i = 0; i < W; ++i)
                ones = ones && levels[i] == 1.0;

            if (ones)
                withRelease (std::integral_constant<Regions, unit> {});
            else
                withRelease (std::integral_constant<Regions, fixed> {});
        }

        if (count > 0)
        {
            // A low-pass section's inputs are the run's last samples; a high-pass
            // section's are its low-pass section's last outputs.
            const Vec carIn1 = L::splat (a.carrier[count - 1]), modIn1 = L::splat (a.modulator[count - 1]);
            const Vec carIn2 = count > 1 ? L::splat (a.carrier[count - 2]) : carX1;
            const Vec modIn2 = count > 1 ? L::splat (a.modulator[count - 2]) : modX1;

            carLow.save (d, count, carIn1, carIn2);
            carHigh.save (d, count, carLow.newest (count), carLow.older (count));
            modLow.save (d, count, modIn1, modIn2);
            modHigh.save (d, count, modLow.newest (count), modLow.older (count));
            L::store (envelope + row, e);
        }
    }
}
} // namespace

namespace
{
// One stage of a W x W transpose: rows i and i + H swap their H-wide halves. Lane k of
// the first row of a pair takes a[k] or b[k - H], of the second a[k + H] or b[k].
constexpr int firstOfPair (int w, int h, int k)   { return (k / h) % 2 == 0 ? k : (k - h) + w; }
constexpr int secondOfPair (int w, int h, int k)  { return (k / h) % 2 == 0 ? k + h : k + w; }

template <int W, int H, std::size_t... K>
inline void transposeStage (typename Lanes<W>::Vec (&r)[W], std::index_sequence<K...>) noexcept
{
    for (int i = 0; i < W; ++i)
    {
        if ((i / H) % 2 != 0)
            continue;
        const auto a = r[i], b = r[i + H];
        r[i] = __builtin_shufflevector (a, b, firstOfPair (W, H, (int) K)...);
        r[i + H] = __builtin_shufflevector (a, b, secondOfPair (W, H, (int) K)...);
    }
}

template <int W, int H>
inline void transposeStage (typename Lanes<W>::Vec (&r)[W]) noexcept
{
    transposeStage<W, H> (r, std::make_index_sequence<W> {});
}

// The output of each frame: its band values summed in ascending band order, then times
// the output level and the layout's scale. W frames at a time, the band values turned
// into frame order by transposes.
template <int W>
void sumBands (const CDSP::FrameRunArgs& a) noexcept
{
    using L = Lanes<W>;
    using Vec = typename L::Vec;

    const double* const bandValues = a.bandValues;
    const int frames = a.frames, bandCount = a.bandCount;
    const Vec heldLevel = L::splat (a.outLevel[0]), scale = L::splat (a.outputScale);

    int f0 = 0;
    for (; f0 + W <= frames; f0 += W)
    {
        Vec acc = L::splat (0.0);

        for (int row = 0; row < bandCount; row += W)
        {
            // The transpose's widest stage comes straight from memory: rows k and k + W/2
            // take the first and second halves of frames k and k + W/2, loaded into
            // place. The other stages are shuffles (the stages commute).
            constexpr int half = W / 2;
            Vec r[W];
            for (int k = 0; k < half; ++k)
            {
                const double* a = bandValues + (f0 + k) * CDSP::maxBands + row;
                const double* b = a + half * CDSP::maxBands;
                r[k] = L::halves (a, b);
                r[k + half] = L::halves (a + half, b + half);
            }

            if constexpr (W > 2)
                transposeStage<W, 1> (r);
            if constexpr (W > 4)
                transposeStage<W, 2> (r);

            for (int k = 0; k < W; ++k)
                acc = acc + r[k];
        }

        const Vec level = a.still ? heldLevel : L::load (a.outLevel + f0);
        L::store (a.output + f0, (acc * level) * scale);
    }

    for (; f0 < frames; ++f0)
    {
        const double* b = bandValues + f0 * CDSP::maxBands;
        double sum = 0.0;
        for (int i = 0; i < bandCount; ++i)
            sum = sum + b[i];
        a.output[f0] = (sum * a.outLevel[a.still ? 0 : f0]) * a.outputScale;
    }
}

template <int W>
void runChannelFramesAndSum (CDSP& d, const CDSP::FrameRunArgs& a) noexcept
{
    runChannelFrames<W> (d, a);
    sumBands<W> (a);
}
} // namespace
