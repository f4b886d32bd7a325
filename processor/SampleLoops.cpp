#include "SampleLoops.h"
#include "SampleLoopsImpl.h"

#if defined(__x86_64__) || defined(_M_X64)
 #define KORVANE_SAMPLE_LOOPS_AVX2 1
#endif

namespace sampleloops
{
namespace sse2
{
bool anyAbove (const double* x, int n, double t) noexcept                   { return Passes<2>::anyAbove (x, n, t); }
void sanitise (const double* s, double* d, int n, double tiny) noexcept     { Passes<2>::sanitise (s, d, n, tiny); }
void toDouble (const float* s, double* d, int n) noexcept                   { Passes<2>::toDouble (s, d, n); }
void toFloat (const double* s, float* d, int n) noexcept                    { Passes<2>::toFloat (s, d, n); }
} // namespace sse2

namespace
{
struct Table
{
    bool (*anyAbove) (const double*, int, double) noexcept;
    void (*sanitise) (const double*, double*, int, double) noexcept;
    void (*toDouble) (const float*, double*, int) noexcept;
    void (*toFloat) (const double*, float*, int) noexcept;
    const char* isa;
};

Table choose() noexcept
{
   #if KORVANE_SAMPLE_LOOPS_AVX2
    __builtin_cpu_init();   // this may run before the runtime's own initialisation
    if (__builtin_cpu_supports ("avx2"))
        return { avx2::anyAbove, avx2::sanitise, avx2::toDouble, avx2::toFloat, "avx2" };
   #endif
    return { sse2::anyAbove, sse2::sanitise, sse2::toDouble, sse2::toFloat, "sse2" };
}

// Chosen once, when the library is loaded, so the audio thread only ever reads it.
const Table table = choose();
} // namespace

bool anyAbove (const double* x, int n, double threshold) noexcept              { return table.anyAbove (x, n, threshold); }
void sanitise (const double* source, double* dest, int n, double tiny) noexcept { table.sanitise (source, dest, n, tiny); }
void toDouble (const float* source, double* dest, int n) noexcept             { table.toDouble (source, dest, n); }
void toFloat (const double* source, float* dest, int n) noexcept              { table.toFloat (source, dest, n); }
const char* isa() noexcept                                                    { return table.isa; }
} // namespace sampleloops
