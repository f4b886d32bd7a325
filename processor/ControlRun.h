#pragma once

// The callback reads its six per-frame controls (low, mid, high, in, release, out) at
// every frame of a run. Almost always they read the same at every frame, and then
// there is nothing to keep but the first frame's values.

#include <cstdint>
#include <cstring>

namespace controlrun
{
constexpr int count = 6;

inline std::uint32_t bitsOf (float v) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}

// Calls read (float (&)[count]) once per frame, in frame order. Returns true when every
// frame read bit for bit what the first did: then only dest[k][0] is written. Otherwise
// dest[k][f] holds what frame f read, for every frame.
template <typename Read>
bool read (Read&& readFrame, int frames, double* const (&dest)[count]) noexcept
{
    const auto keep = [&dest] (int f, const float (&v)[count])
    {
        for (int k = 0; k < count; ++k)
            dest[k][f] = (double) v[k];
    };

    float first[count], values[count];
    readFrame (first);
    keep (0, first);

    int f = 1;
    for (; f < frames; ++f)
    {
        readFrame (values);
        std::uint32_t differs = 0;
        for (int k = 0; k < count; ++k)
            differs |= bitsOf (values[k]) ^ bitsOf (first[k]);
        if (differs != 0)
            break;
    }

    if (f >= frames)
        return true;

    for (int g = 1; g < f; ++g)
        keep (g, first);
    keep (f, values);

    for (++f; f < frames; ++f)
    {
        readFrame (values);
        keep (f, values);
    }
    return false;
}
} // namespace controlrun
