#pragma once

#include <JuceHeader.h>

#include <cstdint>
#include <vector>

// What the AAX client registers for Korvane: the identity values from the build
// configuration, and one component per channel configuration that the processor
// accepts. AAX cannot be built on Linux; this layer keeps those values and rules
// in code that we can test here.
namespace aax
{
struct Identity
{
    juce::String effectIdentifier;   // reverse-domain bundle identifier
    juce::String name;
    juce::String description;
    juce::String manufacturerName;
    std::uint32_t manufacturerId;
    std::uint32_t productId;
    std::uint32_t category;
    std::uint32_t versionCode;
    juce::String versionString;
};

// AAX category flags that make up Korvane's category.
enum Category : std::uint32_t
{
    pitchShift = 0x4,
    modulation = 0x20,
    effect = 0x2000
};

struct Component
{
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
    juce::AudioChannelSet sidechain;   // AAX carries a mono key input only
    std::uint32_t manufacturerId;
    std::uint32_t productId;
    bool canBypass;
    bool native;        // real-time processing
    bool audioSuite;    // offline processing
};

Identity identity();

// Tries every pair of AAX mono and stereo stems, each with a mono sidechain, and keeps
// the pairs the processor accepts.
std::vector<Component> components (const juce::AudioProcessor& processor);

// True when a four-character code is one upper-case letter, one digit and two
// lower-case letters.
bool isValidProductCode (std::uint32_t code);
} // namespace aax
