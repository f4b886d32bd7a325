// Two lanes: SSE2 on x86-64, NEON on 64-bit ARM, plain code elsewhere.
#include "KernelImpl.h"

namespace kernels
{
void portable (CDSP& d, int n, int ch, double m, double c, double att, double rel, const double* r, double* out) noexcept
{
    runChannel<2> (d, n, ch, m, c, att, rel, r, out);
}

void portableFrames (CDSP& d, const CDSP::FrameRunArgs& args) noexcept
{
    runChannelFramesAndSum<2> (d, args);
}
} // namespace kernels
