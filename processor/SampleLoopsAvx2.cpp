// Four lanes, built with -mavx2; chosen at run time on CPUs that have it.
#include "SampleLoops.h"
#include "SampleLoopsImpl.h"

namespace sampleloops::avx2
{
bool anyAbove (const double* x, int n, double t) noexcept                   { return Passes<4>::anyAbove (x, n, t); }
void sanitise (const double* s, double* d, int n, double tiny) noexcept     { Passes<4>::sanitise (s, d, n, tiny); }
void toDouble (const float* s, double* d, int n) noexcept                   { Passes<4>::toDouble (s, d, n); }
void toFloat (const double* s, float* d, int n) noexcept                    { Passes<4>::toFloat (s, d, n); }
} // namespace sampleloops::avx2
