#include "SampleLoops.h"
#include "SampleLoopsImpl.h"

#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
 #define KORVANE_SAMPLE_LOOPS_AVX2 1
#endif

namespace sampleloops
{
#if KORVANE_SAMPLE_LOOPS_AVX2
extern const Build avx2;   // SampleLoopsAvx2.cpp

static bool cpuHasAvx2() noexcept
{
    __builtin_cpu_init();   // this may run before the runtime's own initialisation
    return __builtin_cpu_supports ("avx2");
}
#endif

namespace
{
constexpr Build sse2 = buildOf<2> ("sse2");

const Build& choose() noexcept
{
   #if KORVANE_SAMPLE_LOOPS_AVX2
    if (cpuHasAvx2())
        return avx2;
   #endif
    return sse2;
}

// Chosen once, when the library is loaded, so the audio thread only ever reads it.
const Build& chosen = choose();
} // namespace

const Build& widest() noexcept
{
    return chosen;
}

const Build* byName (const char* isa) noexcept
{
    if (std::strcmp (isa, sse2.isa) == 0)
        return &sse2;
   #if KORVANE_SAMPLE_LOOPS_AVX2
    if (std::strcmp (isa, avx2.isa) == 0 && cpuHasAvx2())
        return &avx2;
   #endif
    return nullptr;
}
} // namespace sampleloops
