// Four lanes, built with -mavx2; chosen at run time on CPUs that have it.
#include "SampleLoops.h"
#include "SampleLoopsImpl.h"

namespace sampleloops
{
extern const Build avx2;
const Build avx2 = buildOf<4> ("avx2");
} // namespace sampleloops
