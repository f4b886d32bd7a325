#include "Resampling.h"

#include <soxr.h>

#include <cmath>
#include <vector>

namespace resampling
{
juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& in, double fromRate, double toRate)
{
    const int channels = in.getNumChannels();
    const auto inLength = (size_t) in.getNumSamples();
    const auto outLength = (size_t) std::ceil ((double) inLength * toRate / fromRate);

    juce::AudioBuffer<float> out (channels, (int) outLength);
    out.clear();
    if (channels == 0 || inLength == 0 || outLength == 0)
        return out;

    std::vector<const float*> inputs ((size_t) channels);
    std::vector<float*> outputs ((size_t) channels);
    for (int ch = 0; ch < channels; ++ch)
    {
        inputs[(size_t) ch] = in.getReadPointer (ch);
        outputs[(size_t) ch] = out.getWritePointer (ch);
    }

    // One call over the whole signal, channels kept apart; the output is flushed to its end.
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    const auto runtime = soxr_runtime_spec (1);
    size_t done = 0;
    const auto error = soxr_oneshot (fromRate, toRate, (unsigned) channels, inputs.data(), inLength, nullptr,
                                     outputs.data(), outLength, &done, &io, &quality, &runtime);
    jassert (error == nullptr);
    juce::ignoreUnused (error);
    return out;
}
} // namespace resampling
