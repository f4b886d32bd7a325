#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "FactoryPresets.h"

namespace factorypresets
{
// Sets a preset's eleven values on a processor as a host sets parameters: ours come first,
// in order (a hosted plug-in's wrapper may add its own, a bypass, after them). False when
// the processor has fewer than eleven.
inline bool apply (const Preset& preset, juce::AudioProcessor& processor)
{
    const auto& params = processor.getParameters();
    constexpr int values = (int) (sizeof (preset.values) / sizeof (preset.values[0]));
    if (params.size() < values)
        return false;

    for (int k = 0; k < values; ++k)
        params[k]->setValueNotifyingHost (preset.values[k]);
    return true;
}
} // namespace factorypresets
