#include <gtest/gtest.h>

#include "AaxRegistration.h"
#include "PluginProcessor.h"

TEST (AaxRegistration, IdentityValues)
{
    const auto id = aax::identity();
    EXPECT_EQ (id.name, "Korvane");
    EXPECT_EQ (id.description, "Korvane");
    EXPECT_EQ (id.manufacturerName, "HALVERN");
    EXPECT_EQ (id.manufacturerId, 0x4D616E75u);   // "Manu"
    EXPECT_TRUE (aax::isValidProductCode (id.productId));
    EXPECT_EQ (id.category, (std::uint32_t) (aax::effect | aax::modulation | aax::pitchShift));
    EXPECT_EQ (id.category, 0x2024u);
    EXPECT_EQ (id.versionCode, 0x10002u);
    EXPECT_EQ (id.versionString, "1.0.2");
    EXPECT_EQ (id.effectIdentifier, "example.halvern.korvane");
}

TEST (AaxRegistration, ProductCodeShape)
{
    EXPECT_TRUE (aax::isValidProductCode (0x4B32766Eu));
    EXPECT_FALSE (aax::isValidProductCode (0x6B32766Eu));
    EXPECT_FALSE (aax::isValidProductCode (0x4B41766Eu));
    EXPECT_FALSE (aax::isValidProductCode (0x4B32566Eu));
}

TEST (AaxRegistration, OneComponentPerMatchingStemPairWithMonoKeyInput)
{
    KorvaneAudioProcessor p;
    const auto components = aax::components (p);
    ASSERT_EQ (components.size(), 2u);

    EXPECT_EQ (components[0].input, juce::AudioChannelSet::mono());
    EXPECT_EQ (components[0].output, juce::AudioChannelSet::mono());
    EXPECT_EQ (components[1].input, juce::AudioChannelSet::stereo());
    EXPECT_EQ (components[1].output, juce::AudioChannelSet::stereo());

    for (const auto& c : components)
    {
        EXPECT_EQ (c.sidechain, juce::AudioChannelSet::mono());
        EXPECT_EQ (c.manufacturerId, 0x4D616E75u);
        EXPECT_EQ (c.productId, aax::identity().productId);
        EXPECT_TRUE (c.canBypass);
        EXPECT_TRUE (c.native);
        EXPECT_TRUE (c.audioSuite);
    }
}
