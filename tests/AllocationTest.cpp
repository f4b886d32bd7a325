// Nothing on the audio path allocates once playback is prepared: every allocation in
// this program is counted while a block is being processed.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "PluginProcessor.h"

namespace
{
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };

void* allocate (std::size_t size)
{
    if (counting.load())
        allocations.fetch_add (1);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
struct LayoutCase
{
    const char* name;
    int mainChannels, sideChannels;
    bool split = false;     // Korvane Split: one stereo input, outputChannels out
    int outputChannels = 0;
};

void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.name; }

class NoAllocation : public ::testing::TestWithParam<LayoutCase> {};

template <typename Sample>
long allocationsOver (KorvaneAudioProcessor& p, int mainCh, int sideCh, int blocks)
{
    juce::AudioBuffer<Sample> buffer (mainCh + sideCh, 512);
    juce::MidiBuffer midi;
    juce::Random random (1);
    long total = 0;

    for (int b = 0; b < blocks; ++b)
    {
        // Host automation between blocks, and now and then a shorter block.
        p.dbLow->setValueNotifyingHost (random.nextFloat());
        p.dbRelease->setValueNotifyingHost (random.nextFloat());
        if (b % 100 == 50)
            p.dbBand16->setValueNotifyingHost (p.dbBand16->get() ? 0.0f : 1.0f);

        const int n = b % 7 == 0 ? 333 : 512;
        buffer.setSize (mainCh + sideCh, n, false, false, true);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, (Sample) (random.nextFloat() - 0.5f));

        allocations = 0;
        counting = true;
        p.processBlock (buffer, midi);
        counting = false;
        total += allocations.load();
    }
    return total;
}
} // namespace

TEST_P (NoAllocation, FloatAndDoubleEntriesOverAThousandBlocks)
{
    const auto c = GetParam();
    KorvaneAudioProcessor p (c.split ? KorvaneAudioProcessor::Variant::split : KorvaneAudioProcessor::Variant::korvane);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (c.mainChannels));
    if (! c.split)
        layout.inputBuses.add (c.sideChannels > 0 ? juce::AudioChannelSet::canonicalChannelSet (c.sideChannels)
                                                  : juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (c.split ? c.outputChannels : c.mainChannels));
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);

    EXPECT_EQ (allocationsOver<float> (p, c.mainChannels, c.sideChannels, 1000), 0);
    EXPECT_EQ (allocationsOver<double> (p, c.mainChannels, c.sideChannels, 1000), 0);

    p.dbEnable->setValueNotifyingHost (0.0f);
    EXPECT_EQ (allocationsOver<float> (p, c.mainChannels, c.sideChannels, 50), 0);
}

INSTANTIATE_TEST_SUITE_P (Layouts, NoAllocation, ::testing::Values (
    LayoutCase { "stereoWithStereoSidechain", 2, 2 },
    LayoutCase { "stereoWithMonoSidechain", 2, 1 },
    LayoutCase { "monoWithMonoSidechain", 1, 1 },
    LayoutCase { "stereoWithoutSidechain", 2, 0 },
    LayoutCase { "splitToStereo", 2, 0, true, 2 },
    LayoutCase { "splitToMono", 2, 0, true, 1 }),
    [] (const auto& info) { return std::string (info.param.name); });
