#pragma once

// The callback's per-sample passes, written once over W doubles with the compiler's
// vector extensions. Each translation unit that includes this file builds them for one
// instruction set; everything here has internal linkage, so the builds never mix.

#include "SampleLoops.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__AVX__)
 #include <immintrin.h>
#endif

namespace
{
template <int W>
struct VectorTypes
{
    typedef double Vec __attribute__ ((vector_size (W * sizeof (double))));
    typedef float Floats __attribute__ ((vector_size (W * sizeof (float))));
    typedef std::int64_t Bits __attribute__ ((vector_size (W * sizeof (double))));
};

template <int W>
struct Passes
{
    using Vec = typename VectorTypes<W>::Vec;
    using Floats = typename VectorTypes<W>::Floats;
    using Bits = typename VectorTypes<W>::Bits;

    template <typename V, typename T>
    static V load (const T* p) noexcept
    {
        V v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    template <typename V, typename T>
    static void store (T* p, V v) noexcept
    {
        std::memcpy (p, &v, sizeof (v));
    }

    static Vec splat (double x) noexcept { return Vec {} + x; }

    static Bits bitsOf (Vec v) noexcept
    {
        Bits b;
        std::memcpy (&b, &v, sizeof (b));
        return b;
    }

    static Vec magnitude (Vec v) noexcept
    {
        const Bits b = bitsOf (v) & (Bits {} + INT64_MAX);
        Vec m;
        std::memcpy (&m, &b, sizeof (m));
        return m;
    }

    // Whether any |x[i]| > threshold; NaN never counts.
    static bool anyAbove (const double* x, int n, double threshold) noexcept
    {
        const Vec limit = splat (threshold);
        Bits above {};
        int i = 0;
        for (; i + W <= n; i += W)
            above |= magnitude (load<Vec> (x + i)) > limit;

        bool any = false;
        for (int k = 0; k < W; ++k)
            any |= above[k] != 0;
        for (; i < n; ++i)
            any |= std::abs (x[i]) > threshold;
        return any;
    }

    // dest[i] = source[i] when tiny <= |source[i]| <= the largest double, else 0.0
    // (NaN fails both comparisons, infinity the second).
    static void sanitise (const double* source, double* dest, int n, double tiny) noexcept
    {
        constexpr double largest = std::numeric_limits<double>::max();
        const Vec low = splat (tiny), high = splat (largest);
        int i = 0;
        for (; i + W <= n; i += W)
        {
            const Vec x = load<Vec> (source + i);
            const Vec m = magnitude (x);
            const Bits keep = (m >= low) & (m <= high);
            const Bits kept = bitsOf (x) & keep;
            store (dest + i, kept);
        }
        for (; i < n; ++i)
        {
            const double m = std::abs (source[i]);
            dest[i] = (m >= tiny && m <= largest) ? source[i] : 0.0;
        }
    }

    static void toDouble (const float* source, double* dest, int n) noexcept
    {
        int i = 0;
       #if defined(__AVX__)
        // The compiler would split the generic conversion into 128-bit halves.
        if constexpr (W == 4)
            for (; i + W <= n; i += W)
                _mm256_storeu_pd (dest + i, _mm256_cvtps_pd (_mm_loadu_ps (source + i)));
        else
       #endif
            for (; i + W <= n; i += W)
                store (dest + i, __builtin_convertvector (load<Floats> (source + i), Vec));
        for (; i < n; ++i)
            dest[i] = (double) source[i];
    }

    static void toFloat (const double* source, float* dest, int n) noexcept
    {
        int i = 0;
       #if defined(__AVX__)
        if constexpr (W == 4)
            for (; i + W <= n; i += W)
                _mm_storeu_ps (dest + i, _mm256_cvtpd_ps (_mm256_loadu_pd (source + i)));
        else
       #endif
            for (; i + W <= n; i += W)
                store (dest + i, __builtin_convertvector (load<Vec> (source + i), Floats));
        for (; i < n; ++i)
            dest[i] = (float) source[i];
    }
};

// The passes of W lanes as a build of the callback's (SampleLoops.h).
template <int W>
constexpr sampleloops::Build buildOf (const char* isa) noexcept
{
    return { isa, Passes<W>::anyAbove, Passes<W>::sanitise, Passes<W>::toDouble, Passes<W>::toFloat };
}
} // namespace
