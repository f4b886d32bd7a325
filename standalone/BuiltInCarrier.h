#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <CarrierSynth.h>

#include <atomic>

namespace korvane
{
// The Standalone's carrier played by the built-in synth instead of read from inputs 3-4:
// a processor that the player runs in place of the plug-in's. It takes the voice from
// inputs 1-2 (input 1 on both sides when the device has one), has the synth play every
// MIDI event that reaches it (the player's MIDI devices, and the JACK client's midi_in
// port at each event's own sample), and runs the plug-in with the synth on its sidechain.
// The plug-in's own buses, parameters and editor are untouched.
class BuiltInCarrier final : public juce::AudioProcessor
{
public:
    BuiltInCarrier();

    // The synth's sound, from any thread; the audio thread applies it at its next block
    // (a new wave to the notes started after it).
    void setSound (korvane::synth::Wave wave, float noiseLevel) noexcept
    {
        wantedWave.store (wave == korvane::synth::Wave::pulse ? 1 : 0, std::memory_order_relaxed);
        wantedNoise.store (noiseLevel, std::memory_order_relaxed);
    }

    // The plug-in to run; set only while no player runs this processor.
    void setPlugin (juce::AudioProcessor* plugin) noexcept { inner = plugin; }
    juce::AudioProcessor* getPlugin() const noexcept { return inner; }

    const juce::String getName() const override { return "Korvane with its built-in synth"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout&) const override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    void playSynth (const juce::MidiBuffer& midi, float* out, int numSamples) noexcept;

    juce::AudioProcessor* inner = nullptr;
    korvane::synth::CarrierSynth synth;
    std::atomic<int> wantedWave { 0 };          // 0 saw, 1 pulse
    std::atomic<float> wantedNoise { 0.0f };
    juce::AudioBuffer<float> pluginBuffer;      // voice L, voice R, carrier L, carrier R
    juce::MidiBuffer noMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BuiltInCarrier)
};
} // namespace korvane
