#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "SampleLoops.h"

// Every build of the callback's per-sample passes against their one-sample definitions,
// over awkward lengths (vector tails) and the values that matter at their edges.
namespace
{
// The sse2 build is always listed. byName may yield null, which the ASSERT_NE in the loop reports.
std::vector<const sampleloops::Build*> builds()
{
    std::vector<const sampleloops::Build*> all { sampleloops::byName ("sse2") };
   #if defined(__x86_64__)
    // A run-time CPU query, so the avx2 build is tested only on a processor that can execute it.
    if (__builtin_cpu_supports ("avx2"))
        all.push_back (sampleloops::byName ("avx2"));
   #endif
    return all;
}

// Bitwise rather than ==, so that -0.0 differs from 0.0 and a NaN can equal its expected NaN.
bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof (a)) == 0; }

constexpr double tiny = 1e-15, threshold = 0.001;

// Values on each side of the sanitise floor (1e-15 and its lower neighbour) and of the threshold
// (0.001 and its upper neighbour), the smallest subnormal, both infinities and NaN signs, and
// finite values beyond the float range (1e300) and just inside it (3.0e38).
const double edges[] = { 0.0, -0.0, 1e-15, -1e-15, std::nextafter (1e-15, 0.0), 1e-16, 5e-324,
                         0.001, -0.001, std::nextafter (0.001, 1.0), 0.5, -1.0,
                         std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                         1e300, 3.0e38 };

// 0 through 7 cover empty input and input shorter than one vector; 127 and 512 leave vector tails
// or none.
const int lengths[] = { 0, 1, 2, 3, 4, 5, 7, 127, 512 };
} // namespace

TEST (SampleLoops, EveryBuildMatchesTheDefinitions)
{
    std::mt19937 rng (11);
    std::uniform_int_distribution<int> pick (0, (int) std::size (edges) - 1);

    for (const auto* build : builds())
        for (const int n : lengths)
            for (int trial = 0; trial < 20; ++trial)
            {
                ASSERT_NE (build, nullptr);
                const auto& b = *build;
                std::vector<double> x ((size_t) n + 1);
                for (auto& v : x)
                    v = edges[pick (rng)];

                // anyAbove: |x| > threshold, NaN never counting.
                bool expected = false;
                // Comparisons with NaN are false, so a NaN never sets the flag, while an infinity
                // does.
                for (int i = 0; i < n; ++i)
                    expected = expected || std::abs (x[(size_t) i]) > threshold;
                ASSERT_EQ (b.anyAbove (x.data(), n, threshold), expected) << b.isa << " n " << n;

                // sanitise, into another array and in place; the element past n is left alone.
                std::vector<double> out (x.size(), 7.0), inPlace = x;
                b.sanitise (x.data(), out.data(), n, tiny);
                b.sanitise (inPlace.data(), inPlace.data(), n, tiny);
                for (int i = 0; i < n; ++i)
                {
                    const double v = x[(size_t) i], m = std::abs (v);
                    // Keeps v only if |v| lies in [tiny, max]. So 1e-16, 5e-324 and the neighbour
                    // below 1e-15 become +0.0, and so do infinities and NaN. -0.0 must come back
                    // as +0.0 bit for bit.
                    const double want = (m >= tiny && m <= std::numeric_limits<double>::max()) ? v : 0.0;
                    ASSERT_TRUE (sameBits (out[(size_t) i], want)) << b.isa << ": " << v;
                    ASSERT_TRUE (sameBits (inPlace[(size_t) i], want)) << b.isa << ": " << v;
                }
                ASSERT_EQ (out[(size_t) n], 7.0) << b.isa;

                // Conversions: exactly the casts, in both directions (finite doubles beyond
                // the float range have no defined cast and are left out).
                for (auto& v : x)
                    if (std::isfinite (v) && std::abs (v) > std::numeric_limits<float>::max())
                        v = 0.5;
                // Filled with 7.0 so that the slot at n shows whether toFloat wrote past its
                // count.
                std::vector<float> f ((size_t) n + 1, 7.0f);
                b.toFloat (x.data(), f.data(), n);
                for (int i = 0; i < n; ++i)
                {
                    const float want = (float) x[(size_t) i];
                    // Compared as bytes, so a NaN's sign and -0.0 must match the plain cast
                    // exactly.
                    ASSERT_EQ (std::memcmp (&f[(size_t) i], &want, sizeof (float)), 0) << b.isa << ": " << x[(size_t) i];
                }
                ASSERT_EQ (f[(size_t) n], 7.0f) << b.isa;

                std::vector<double> back ((size_t) n + 1, 7.0);
                b.toDouble (f.data(), back.data(), n);
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (back[(size_t) i], (double) f[(size_t) i])) << b.isa;
                ASSERT_EQ (back[(size_t) n], 7.0) << b.isa;
            }
}

TEST (SampleLoops, TheWidestBuildThisCpuHasIsTheOneInUse)
{
   #if defined(__x86_64__)
    EXPECT_STREQ (sampleloops::widest().isa, __builtin_cpu_supports ("avx2") ? "avx2" : "sse2");
   #else
    EXPECT_STREQ (sampleloops::widest().isa, "sse2");
   #endif
}
