// Eight lanes, built with -mavx512f; chosen at run time on CPUs that have it.
#include "KernelImpl.h"

namespace kernels
{
void avx512 (CDSP& d, int n, int ch, double m, double c, double att, double rel, const double* r, double* out) noexcept
{
    runChannel<8> (d, n, ch, m, c, att, rel, r, out);
}

void avx512Frames (CDSP& d, const CDSP::FrameRunArgs& args) noexcept
{
    runChannelFramesAndSum<8> (d, args);
}
} // namespace kernels
