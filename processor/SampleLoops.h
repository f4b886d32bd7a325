#pragma once

// The audio callback's passes over whole runs of samples: the activity test, the input
// sanitising and the conversions between the host's floats and the engine's doubles.
// On x86-64 CPUs with AVX2 they run four samples at a time, elsewhere two.
namespace sampleloops
{
// One build of the passes, for one instruction set.
struct Build
{
    const char* isa;   // "avx2", or "sse2" for the portable two-lane build

    // Whether any |x[i]| > threshold; NaN never counts.
    bool (*anyAbove) (const double* x, int n, double threshold) noexcept;

    // dest[i] = source[i] when tiny <= |source[i]| <= the largest double, else 0.0: values
    // below tiny, infinities and NaN become silence. dest may be source.
    void (*sanitise) (const double* source, double* dest, int n, double tiny) noexcept;

    void (*toDouble) (const float* source, double* dest, int n) noexcept;
    void (*toFloat) (const double* source, float* dest, int n) noexcept;
};

// The widest build this CPU runs, chosen once when the library is loaded.
const Build& widest() noexcept;

// A build by name, for tests: nullptr when this CPU or this build of Korvane lacks it.
const Build* byName (const char* isa) noexcept;
} // namespace sampleloops
