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

// Reads each source once (source->get(), a float) into v.
template <typename Source>
inline void readAll (Source* const (&sources)[count], float (&v)[count]) noexcept
{
    for (int k = 0; k < count; ++k)
        v[k] = sources[k]->get();
}

// The first frame after the first at which some source does not read bit for bit as
// firstBits; frames when there is none. Kept out of line, small and with the sources in
// locals, so that its loop holds them in registers.
template <typename Source>
[[gnu::noinline]] int firstChange (Source* const (&sources)[count], int frames,
                                   const std::uint32_t (&firstBits)[count]) noexcept
{
    Source* const s0 = sources[0];
    Source* const s1 = sources[1];
    Source* const s2 = sources[2];
    Source* const s3 = sources[3];
    Source* const s4 = sources[4];
    Source* const s5 = sources[5];

    for (int f = 1; f < frames; ++f)
    {
        const std::uint32_t differs = (bitsOf (s0->get()) ^ firstBits[0]) | (bitsOf (s1->get()) ^ firstBits[1])
                                      | (bitsOf (s2->get()) ^ firstBits[2]) | (bitsOf (s3->get()) ^ firstBits[3])
                                      | (bitsOf (s4->get()) ^ firstBits[4]) | (bitsOf (s5->get()) ^ firstBits[5]);
        if (differs != 0)
            return f;
    }
    return frames;
}

// Reads every source at every frame, in frame order (the frame that shows a change is
// read a second time, and that reading is the one kept). Returns true when every frame read
// bit for bit what the first did: then only dest[k][0] is written. Otherwise dest[k][f]
// holds what frame f read, for every frame.
template <typename Source>
bool read (Source* const (&sources)[count], int frames, double* const (&dest)[count]) noexcept
{
    const auto keep = [&dest] (int f, const float (&v)[count])
    {
        for (int k = 0; k < count; ++k)
            dest[k][f] = (double) v[k];
    };

    float first[count], values[count];
    readAll (sources, first);
    keep (0, first);

    std::uint32_t firstBits[count];
    for (int k = 0; k < count; ++k)
        firstBits[k] = bitsOf (first[k]);

    int f = firstChange (sources, frames, firstBits);
    if (f >= frames)
        return true;

    // The frames before the change read the first frame's values; from the change on,
    // each frame keeps what it reads (the frame that showed the change reads again).
    for (int g = 1; g < f; ++g)
        keep (g, first);

    for (; f < frames; ++f)
    {
        readAll (sources, values);
        keep (f, values);
    }
    return false;
}
} // namespace controlrun
