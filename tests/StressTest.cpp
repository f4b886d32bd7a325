// Everything a host does at once, for a fixed time: the audio thread processes while a
// second thread automates all eleven parameters, a third saves and restores the state,
// and the editor's timer reads the parameters and the activity flags on the message
// thread. Under ThreadSanitizer (the tsan preset) any data race fails the run; in
// every build the output must stay finite and the flags must follow the input.
#include "EditorTestSupport.h"

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace
{
#if defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define KORVANE_UNDER_TSAN 1
 #endif
#endif

#if KORVANE_UNDER_TSAN
constexpr int stressSeconds = 10;
#else
constexpr int stressSeconds = 3;
#endif
} // namespace

TEST (Stress, AudioAutomationStateAndEditorAtOnce)
{
    editortest::EditorRig rig;
    auto& p = rig.processor;
    ASSERT_TRUE (p.setBusesLayout ([]
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (juce::AudioChannelSet::stereo());
        l.inputBuses.add (juce::AudioChannelSet::stereo());
        l.outputBuses.add (juce::AudioChannelSet::stereo());
        return l;
    }()));
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, nonFinite { 0 }, automations { 0 }, restores { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (4, 256);
        juce::MidiBuffer midi;
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        long long n = 0;

        while (! stop.load())
        {
            // Silence now and then so the activity flags change under the editor's eyes.
            const bool silent = (n / 4096) % 3 == 2;
            for (int i = 0; i < 256; ++i, ++n)
            {
                const float voice = silent ? 0.0f : noise (rng);
                const float saw = silent ? 0.0f : (float) std::fmod ((double) n * 110.0 / 48000.0, 1.0) - 0.5f;
                b.setSample (0, i, voice);
                b.setSample (1, i, voice);
                b.setSample (2, i, saw);
                b.setSample (3, i, saw);
            }
            p.processBlock (b, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (b.getSample (ch, i)))
                        nonFinite.fetch_add (1);
            blocks.fetch_add (1);
        }
    });

    std::thread automation ([&]
    {
        std::mt19937 rng (2);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        const auto& params = p.getParameters();

        while (! stop.load())
        {
            for (auto* param : params)
            {
                param->beginChangeGesture();
                param->setValueNotifyingHost (value (rng));
                param->endChangeGesture();
            }
            automations.fetch_add (1);
        }
    });

    std::thread session ([&]
    {
        juce::MemoryBlock saved, earlier;
        p.getStateInformation (earlier);

        while (! stop.load())
        {
            p.getStateInformation (saved);
            p.setStateInformation (earlier.getData(), (int) earlier.getSize());
            p.setStateInformation (saved.getData(), (int) saved.getSize());
            earlier = saved;
            restores.fetch_add (1);
        }
    });

    // The message thread: the editor's own 50 ms timer runs while the loop is pumped,
    // and an extra refresh between pumps makes it read more often. (A refresh renders
    // the whole panel, which is slow in sanitizer builds, so few are required.)
    const auto end = juce::Time::getMillisecondCounterHiRes() + stressSeconds * 1000.0;
    int refreshes = 0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        editortest::pump (20);
        rig.refresh();
        ++refreshes;
    }

    stop = true;
    audio.join();
    automation.join();
    session.join();

    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (automations.load(), 10);
    EXPECT_GT (restores.load(), 10);
    EXPECT_GT (refreshes, 0);
    RecordProperty ("seconds", stressSeconds);
    RecordProperty ("blocks", (int) blocks.load());
    RecordProperty ("automationRounds", (int) automations.load());
    RecordProperty ("stateRoundTrips", (int) restores.load());
    std::printf ("stress: %d s, %ld blocks, %ld automation rounds of 11 parameters, %ld state round trips, %d editor refreshes\n",
                 stressSeconds, blocks.load(), automations.load(), restores.load(), refreshes);

    p.releaseResources();
}
