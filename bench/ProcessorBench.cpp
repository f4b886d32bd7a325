// Nanoseconds per frame of the whole audio callback (the float entry a host calls, with
// the copy to double and back, the activity meters, the per-frame control reads and
// the engine), next to the engine's block path alone on the same audio, so that what
// the callback adds around the engine shows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "PluginProcessor.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void reportPerFrame (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                         benchmark::Counter::kIs1000);
}

// Noise bursts on the main channels, saws on the sidechain's.
juce::AudioBuffer<float> voiceAndSaw (int mainChannels, int sideChannels)
{
    juce::AudioBuffer<float> b (mainChannels + sideChannels, blockSize);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int i = 0; i < blockSize; ++i)
    {
        for (int ch = 0; ch < mainChannels; ++ch)
            b.setSample (ch, i, noise (rng) * (float) (0.5 + 0.5 * std::sin (i * 0.01 + ch)));
        for (int ch = 0; ch < sideChannels; ++ch)
            b.setSample (mainChannels + ch, i, (float) (std::fmod (i * (110.0 + 55.0 * ch) / sampleRate, 1.0) - 0.5));
    }
    return b;
}

void callback (benchmark::State& state, int bands, bool mono)
{
    const auto set = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    KorvaneAudioProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! p.setBusesLayout (layout))
    {
        state.SkipWithError ("layout refused");
        return;
    }

    for (auto* param : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
        {
            if (withId->paramID == "dbBand8")
                param->setValue (bands == 8 ? 1.0f : 0.0f);
            if (withId->paramID == "dbBand16")
                param->setValue (bands == 16 ? 1.0f : 0.0f);
            if (withId->paramID == "dbBand32")
                param->setValue (bands == 32 ? 1.0f : 0.0f);
        }

    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);

    const auto input = voiceAndSaw (set.size(), set.size());
    juce::AudioBuffer<float> buffer (input.getNumChannels(), blockSize);
    juce::MidiBuffer midi;

    // The fresh copy of the input (about a third of a nanosecond per frame) is timed too:
    // pausing the timer for it would cost more than it does.
    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportPerFrame (state);
}

void engine (benchmark::State& state, int bands, bool mono)
{
    auto owned = std::make_unique<CDSP>();
    auto& dsp = *owned;
    const auto input = voiceAndSaw (2, 2);
    std::vector<double> in[4], out[2];
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < blockSize; ++i)
            in[ch].push_back ((double) input.getSample (ch, i));
    out[0].resize (blockSize);
    out[1].resize (blockSize);
    const std::vector<double> half (blockSize, 0.5);

    for (auto _ : state)
    {
        dsp.DesignFilters (bands, 0.5, sampleRate);
        dsp.ProcessFrames (in[0].data(), in[1].data(), in[2].data(), in[3].data(), out[0].data(), out[1].data(),
                           blockSize, bands == 8, bands == 16, bands == 32, half.data(), half.data(), half.data(),
                           half.data(), half.data(), half.data(), sampleRate, mono);
        benchmark::DoNotOptimize (out[0].data());
    }

    reportPerFrame (state);
}
} // namespace

int main (int argc, char** argv)
{
    for (int bands : { 16, 32 })
        for (bool mono : { true, false })
        {
            const auto name = std::to_string (bands) + "/" + (mono ? "mono" : "stereo");
            benchmark::RegisterBenchmark (("callback/" + name).c_str(), callback, bands, mono);
            benchmark::RegisterBenchmark (("engine/" + name).c_str(), engine, bands, mono);
        }

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
