#pragma once

// The audio callback's passes over whole runs of samples: the activity test, the input
// sanitising and the conversions between the host's floats and the engine's doubles.
// On x86-64 CPUs with AVX2 they run four samples at a time, elsewhere two.
namespace sampleloops
{
// Whether any |x[i]| > threshold; NaN never counts.
bool anyAbove (const double* x, int n, double threshold) noexcept;

// dest[i] = source[i] when tiny <= |source[i]| <= the largest double, else 0.0: values
// below tiny, infinities and NaN become silence. dest may be source.
void sanitise (const double* source, double* dest, int n, double tiny) noexcept;

void toDouble (const float* source, double* dest, int n) noexcept;
void toFloat (const double* source, float* dest, int n) noexcept;

// "avx2" or "sse2": which of the builds above this CPU runs.
const char* isa() noexcept;

// Each build by name, for tests; avx2 exists on x86-64 only and needs a CPU with AVX2.
namespace sse2
{
bool anyAbove (const double*, int, double) noexcept;
void sanitise (const double*, double*, int, double) noexcept;
void toDouble (const float*, double*, int) noexcept;
void toFloat (const double*, float*, int) noexcept;
} // namespace sse2

#if defined(__x86_64__) || defined(_M_X64)
namespace avx2
{
bool anyAbove (const double*, int, double) noexcept;
void sanitise (const double*, double*, int, double) noexcept;
void toDouble (const float*, double*, int) noexcept;
void toFloat (const double*, float*, int) noexcept;
} // namespace avx2
#endif
} // namespace sampleloops
