// Four lanes, built with -mavx2 -mfma; chosen at run time on CPUs that have both.
#include "KernelImpl.h"

namespace kernels
{
void avx2 (CDSP& d, int n, int ch, double m, double c, double att, double rel, const double* r, double* out) noexcept
{
    runChannel<4> (d, n, ch, m, c, att, rel, r, out);
}

void avx2Frames (CDSP& d, const CDSP::FrameRunArgs& args) noexcept
{
    runChannelFramesAndSum<4> (d, args);
}
} // namespace kernels
