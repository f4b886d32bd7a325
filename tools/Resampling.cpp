#include "Resampling.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace resampling
{
namespace
{
// Input read past the last sample a shortened result needs, so that libsoxr's filters and
// processing blocks see exactly the input they see in a whole conversion (checked bit for
// bit by the tests).
constexpr double marginInputSamples = 1 << 17;
} // namespace

juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& in, double fromRate, double toRate, int maxLength)
{
    if (! (fromRate > 0.0 && toRate > 0.0 && std::isfinite (fromRate) && std::isfinite (toRate)))
        throw Error ("the sample rates must be positive");

    const int channels = in.getNumChannels();
    const auto inLength = (size_t) in.getNumSamples();
    const double wholeLength = std::ceil ((double) inLength * toRate / fromRate);
    const double length = maxLength >= 0 ? std::min (wholeLength, (double) maxLength) : wholeLength;
    if (length > (double) std::numeric_limits<int>::max())
        throw Error ("the result would be too long");

    const auto outLength = (size_t) length;
    juce::AudioBuffer<float> out (channels, (int) outLength);
    out.clear();
    if (channels == 0 || inLength == 0 || outLength == 0)
        return out;

    const auto used = (size_t) std::min ((double) inLength, std::ceil (length * fromRate / toRate) + marginInputSamples);

    std::vector<const float*> inputs ((size_t) channels);
    std::vector<float*> outputs ((size_t) channels);
    for (int ch = 0; ch < channels; ++ch)
    {
        inputs[(size_t) ch] = in.getReadPointer (ch);
        outputs[(size_t) ch] = out.getWritePointer (ch);
    }

    // One call over the signal, channels kept apart; the output is flushed to its end.
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    const auto runtime = soxr_runtime_spec (1);
    size_t done = 0;
    if (const auto error = soxr_oneshot (fromRate, toRate, (unsigned) channels, inputs.data(), used, nullptr,
                                         outputs.data(), outLength, &done, &io, &quality, &runtime))
        throw Error (error);

    return out;
}
} // namespace resampling
