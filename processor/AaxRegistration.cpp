/*
 * Builds the AAX registration data from the plugin's build macros: an identity record, and one
 * component for each mono or stereo main input and output pair the processor accepts with a mono
 * sidechain. A separate check tests a packed four-character product code.
 */
#include "AaxRegistration.h"

namespace aax
{
Identity identity()
{
    return { JUCE_STRINGIFY (JucePlugin_AAXIdentifier),
             JucePlugin_Name,
             JucePlugin_Desc,
             JucePlugin_Manufacturer,
             (std::uint32_t) JucePlugin_AAXManufacturerCode,
             (std::uint32_t) JucePlugin_AAXProductId,
             (std::uint32_t) JucePlugin_AAXCategory,
             (std::uint32_t) JucePlugin_VersionCode,
             JucePlugin_VersionString };
}

std::vector<Component> components (const juce::AudioProcessor& processor)
{
    const juce::AudioChannelSet stems[] = { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() };
    const auto id = identity();
    std::vector<Component> result;

    for (const auto& in : stems)
    {
        for (const auto& out : stems)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (in);
            // The mono sidechain bus is part of the tested layout, so only pairs accepted together
            // with it are registered.
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (out);

            // At most four components result; an unsupported pair is simply skipped.
            if (processor.checkBusesLayoutSupported (layout))
                result.push_back ({ in, out, juce::AudioChannelSet::mono(),
                                    id.manufacturerId, id.productId, true, true, true });
        }
    }

    return result;
}

bool isValidProductCode (std::uint32_t code)
{
    // Bytes are read most significant first.
    const auto c0 = (char) ((code >> 24) & 0xff);
    const auto c1 = (char) ((code >> 16) & 0xff);
    const auto c2 = (char) ((code >> 8) & 0xff);
    const auto c3 = (char) (code & 0xff);
    // For example, 'A', '1', 'b', 'c' passes, while a lowercase first byte fails.
    return c0 >= 'A' && c0 <= 'Z' && c1 >= '0' && c1 <= '9'
        && c2 >= 'a' && c2 <= 'z' && c3 >= 'a' && c3 <= 'z';
}
} // namespace aax
