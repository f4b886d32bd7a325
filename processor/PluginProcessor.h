#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

#include "DSP.h"
#include "StateParser.h"

// The plug-in: the voice on the main input is the modulator, the sidechain is the
// carrier, and the main output is the vocoded result (or the main input, unchanged,
// while switched off or without a sidechain).
//
// Korvane Split is the same plug-in for hosts that cannot route a sidechain: one stereo
// input with the voice on the left and the carrier on the right, and the vocoded (mono)
// result on every output channel. Only the buses and what feeds the engine differ.
class KorvaneAudioProcessor : public juce::AudioProcessor
{
public:
    enum class Variant { korvane, split };

    explicit KorvaneAudioProcessor (Variant = Variant::korvane);
    ~KorvaneAudioProcessor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    const juce::String getName() const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    static constexpr size_t numParameters = 11;
    static constexpr const char* parameterIds[numParameters] = { "dbEnable", "dbBand8", "dbBand16", "dbBand32", "dbLow",
                                                                "dbMid", "dbHigh", "dbIn", "dbFormant", "dbRelease", "dbOut" };

    // What a saved state holds for each parameter, in the order of parameterIds: its
    // attribute's text read as a number (as the framework reads numbers: not clamped, and
    // possibly not finite), or nothing when the attribute is missing.
    using StateValues = std::array<std::optional<double>, numParameters>;

    // The values of a host's saved state (the framework's binary container), or nothing
    // when the data is not a Korvane state: damaged or foreign data, another tag, text
    // that is not well-formed UTF-8 XML. Then `whyNot`, when given, says why in a few
    // words.
    static std::optional<StateValues> readState (const void* data, size_t sizeInBytes, juce::String* whyNot = nullptr);

    // The same for the state's XML text alone, as a person may keep and edit it.
    static std::optional<StateValues> readStateDocument (std::string_view xml, juce::String* whyNot = nullptr);

    // Parameters, in registration order. Owned by the AudioProcessor base.
    juce::AudioParameterBool* dbEnable = nullptr;
    juce::AudioParameterBool* dbBand8 = nullptr;
    juce::AudioParameterBool* dbBand16 = nullptr;
    juce::AudioParameterBool* dbBand32 = nullptr;
    juce::AudioParameterFloat* dbLow = nullptr;
    juce::AudioParameterFloat* dbMid = nullptr;
    juce::AudioParameterFloat* dbHigh = nullptr;
    juce::AudioParameterFloat* dbIn = nullptr;
    juce::AudioParameterFloat* dbFormant = nullptr;
    juce::AudioParameterFloat* dbRelease = nullptr;
    juce::AudioParameterFloat* dbOut = nullptr;

    const Variant variant;
    std::unique_ptr<CDSP> engine;

    // Whether the last block's peak on each input bus was above activityThreshold.
    // Written by the audio thread, read by the editor.
    std::atomic<bool> sidechainInputActive { false };
    std::atomic<bool> mainInputActive { false };

    static constexpr double activityThreshold = 0.001;
    static constexpr double tinySample = 1e-15;
    static constexpr const char* stateTag = "MYPLUGINSETTINGS";
    static constexpr const char* vst3ProgramName = "Default";

private:
    static BusesProperties makeBuses (Variant);
    static std::optional<StateValues> valuesOf (const stateparser::Reading&, juce::String* whyNot);

    // The voice's channels of a callback's buffer (the main input, or Split's left
    // channel) and the carrier's (the sidechain, none while it is disabled, or Split's
    // right channel). Views of the buffer, made without allocating.
    template <typename Sample>
    struct Inputs
    {
        juce::AudioBuffer<Sample> voice, carrier;
    };

    template <typename Sample>
    Inputs<Sample> inputsOf (juce::AudioBuffer<Sample>& buffer) const;

    // Sets both activity flags from a block's peaks.
    template <typename Sample>
    void storeActivity (const juce::AudioBuffer<Sample>& main, const juce::AudioBuffer<Sample>& side, int numSamples) noexcept;

    juce::AudioParameterBool* addSwitch (const char* id, const char* name, bool defaultOn);
    juce::AudioParameterFloat* addLevel (const char* id, const char* name);

    // The float entry's working copy, sized in prepareToPlay so the audio thread
    // does not allocate.
    juce::AudioBuffer<double> doubleBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvaneAudioProcessor)
};
