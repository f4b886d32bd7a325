// Korvane Split: the processor with one stereo input (voice left, carrier right), checked
// against Korvane with a mono main bus and a mono sidechain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "PluginProcessor.h"

namespace
{
using Layout = juce::AudioProcessor::BusesLayout;
using Variant = KorvaneAudioProcessor::Variant;
const auto mono = juce::AudioChannelSet::mono();
const auto stereo = juce::AudioChannelSet::stereo();

Layout splitLayout (juce::AudioChannelSet in, juce::AudioChannelSet out)
{
    Layout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

void prepare (KorvaneAudioProcessor& p, const Layout& layout)
{
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);
}

// Channel 0 a voice-like noise burst, channel 1 a saw.
juce::AudioBuffer<float> voiceAndCarrier (int numSamples)
{
    juce::AudioBuffer<float> b (2, numSamples);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int i = 0; i < numSamples; ++i)
    {
        b.setSample (0, i, noise (rng) * (float) (0.5 + 0.5 * std::sin (i * 0.002)));
        b.setSample (1, i, (float) (std::fmod (i * 110.0 / 48000.0, 1.0) - 0.5));
    }
    return b;
}

void process (KorvaneAudioProcessor& p, juce::AudioBuffer<float>& b)
{
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
}

bool sameSamples (const float* a, const float* b, int n)
{
    return std::memcmp (a, b, sizeof (float) * (size_t) n) == 0;
}
} // namespace

TEST (Split, IdentityBusesAndLayouts)
{
    KorvaneAudioProcessor p (Variant::split);
    EXPECT_EQ (p.getName(), "Korvane Split");
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);

    EXPECT_TRUE (p.checkBusesLayoutSupported (splitLayout (stereo, stereo)));
    EXPECT_TRUE (p.checkBusesLayoutSupported (splitLayout (stereo, mono)));
    EXPECT_FALSE (p.checkBusesLayoutSupported (splitLayout (mono, mono)));
    EXPECT_FALSE (p.checkBusesLayoutSupported (splitLayout (stereo, juce::AudioChannelSet::createLCR())));

    KorvaneAudioProcessor k;
    EXPECT_EQ (k.getName(), "Korvane");
    EXPECT_EQ (k.getBusCount (true), 2);
}

// The same parameters, and a state written by one loads into the other.
TEST (Split, ParametersAndStateAreKorvanes)
{
    KorvaneAudioProcessor k, s (Variant::split);
    const auto& kp = k.getParameters();
    const auto& sp = s.getParameters();
    ASSERT_EQ (kp.size(), sp.size());
    for (int i = 0; i < kp.size(); ++i)
    {
        auto* a = dynamic_cast<juce::RangedAudioParameter*> (kp[i]);
        auto* b = dynamic_cast<juce::RangedAudioParameter*> (sp[i]);
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        EXPECT_EQ (a->paramID, b->paramID);
        EXPECT_EQ (a->getName (100), b->getName (100));
        EXPECT_EQ (a->getDefaultValue(), b->getDefaultValue());
        EXPECT_EQ (a->getText (0.3f, 100), b->getText (0.3f, 100));
    }

    const float wanted[] = { 1, 1, 0, 0, 0.25f, 0.75f, 0.125f, 0.5f, 0.875f, 0.375f, 0.625f };
    for (int i = 0; i < kp.size(); ++i)
        kp[i]->setValueNotifyingHost (wanted[i]);

    juce::MemoryBlock fromKorvane, fromSplit;
    k.getStateInformation (fromKorvane);
    s.setStateInformation (fromKorvane.getData(), (int) fromKorvane.getSize());
    s.getStateInformation (fromSplit);
    EXPECT_EQ (fromKorvane, fromSplit);
    for (int i = 0; i < sp.size(); ++i)
        EXPECT_EQ (sp[i]->getValue(), kp[i]->getValue()) << i;
}

// Split's output is Korvane's (mono main, mono sidechain) bit for bit, on every output
// channel, for each band count and a few settings.
TEST (Split, OutputIsKorvanesMonoResultOnEveryChannel)
{
    struct Case
    {
        const char* name;
        float band8, band16, band32, formant, release, low;
    };
    const Case cases[] = {
        { "32 bands", 0, 0, 1, 0.5f, 0.5f, 0.5f },
        { "16 bands, formant up", 0, 1, 0, 0.8f, 0.2f, 0.5f },
        { "8 bands (scaled), long release, low cut", 1, 0, 0, 0.3f, 1.0f, 0.1f },
        { "8 bands (unscaled)", 0, 0, 0, 0.5f, 0.5f, 0.9f },
    };

    for (const auto output : { stereo, mono })
        for (const auto& c : cases)
        {
            KorvaneAudioProcessor k, s (Variant::split);
            Layout monoKorvane;
            monoKorvane.inputBuses.add (mono);
            monoKorvane.inputBuses.add (mono);
            monoKorvane.outputBuses.add (mono);
            prepare (k, monoKorvane);
            prepare (s, splitLayout (stereo, output));

            for (auto* p : { &k, &s })
            {
                p->dbBand8->setValueNotifyingHost (c.band8);
                p->dbBand16->setValueNotifyingHost (c.band16);
                p->dbBand32->setValueNotifyingHost (c.band32);
                p->dbFormant->setValueNotifyingHost (c.formant);
                p->dbRelease->setValueNotifyingHost (c.release);
                p->dbLow->setValueNotifyingHost (c.low);
            }

            const auto input = voiceAndCarrier (512 * 8);
            for (int start = 0; start < input.getNumSamples(); start += 512)
            {
                juce::AudioBuffer<float> a (2, 512), b (2, 512);
                for (int ch = 0; ch < 2; ++ch)
                {
                    a.copyFrom (ch, 0, input, ch, start, 512);
                    b.copyFrom (ch, 0, input, ch, start, 512);
                }
                process (k, a);
                process (s, b);

                ASSERT_FALSE (sameSamples (a.getReadPointer (0), input.getReadPointer (0, start), 512)) << c.name;
                for (int ch = 0; ch < output.size(); ++ch)
                    ASSERT_TRUE (sameSamples (b.getReadPointer (ch), a.getReadPointer (0), 512))
                        << c.name << ", output channel " << ch << " of " << output.size() << ", block at " << start;
            }
        }
}

// The IN lamp shows the left channel, the SIDE CHAIN lamp the right, through the callback
// and while bypassed.
TEST (Split, LampsFollowLeftAndRight)
{
    struct Case
    {
        float left, right;
        bool voice, carrier;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, false, false },
        { 0.5f, 0.0f, true, false },
        { 0.0f, 0.5f, false, true },
        { 0.5f, 0.5f, true, true },
        { 0.0005f, 0.002f, false, true },
    };

    for (const bool bypassed : { false, true })
        for (const auto& c : cases)
        {
            KorvaneAudioProcessor s (Variant::split);
            prepare (s, splitLayout (stereo, stereo));
            juce::AudioBuffer<float> b (2, 256);
            for (int i = 0; i < 256; ++i)
            {
                b.setSample (0, i, i == 100 ? c.left : 0.0f);
                b.setSample (1, i, i == 200 ? c.right : 0.0f);
            }
            juce::MidiBuffer midi;
            if (bypassed)
                s.processBlockBypassed (b, midi);
            else
                s.processBlock (b, midi);
            EXPECT_EQ (s.mainInputActive.load(), c.voice) << c.left << " / " << c.right << (bypassed ? " bypassed" : "");
            EXPECT_EQ (s.sidechainInputActive.load(), c.carrier) << c.left << " / " << c.right << (bypassed ? " bypassed" : "");
        }
}

// Switched off, the input passes unchanged: voice left, carrier right.
TEST (Split, SwitchedOffPassesTheInputThrough)
{
    KorvaneAudioProcessor s (Variant::split);
    prepare (s, splitLayout (stereo, stereo));
    s.dbEnable->setValueNotifyingHost (0.0f);
    const auto input = voiceAndCarrier (512);
    auto b = input;
    process (s, b);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (sameSamples (b.getReadPointer (ch), input.getReadPointer (ch), 512)) << ch;
}
