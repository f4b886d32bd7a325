#include "PluginProcessor.h"

#include "ControlRun.h"
#include "PluginEditor.h"
#include "SampleLoops.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace
{
// Whether any sample of the view is louder than the threshold: |x| > t, NaN never counting.
bool anyAbove (const juce::AudioBuffer<double>& view, int numSamples, double threshold) noexcept
{
    for (int ch = 0; ch < view.getNumChannels(); ++ch)
        if (sampleloops::widest().anyAbove (view.getReadPointer (ch), numSamples, threshold))
            return true;

    return false;
}

// The same test on single-precision samples, as the double callback would see them
// (every float converts to double exactly).
bool anyAbove (const juce::AudioBuffer<float>& view, int numSamples, double threshold) noexcept
{
    for (int ch = 0; ch < view.getNumChannels(); ++ch)
    {
        const float* x = view.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
            if (std::abs ((double) x[i]) > threshold)
                return true;
    }

    return false;
}
} // namespace

juce::AudioProcessor::BusesProperties KorvaneAudioProcessor::makeBuses (Variant v)
{
    if (v == Variant::split)
        return BusesProperties()
            .withInput ("Input", juce::AudioChannelSet::stereo(), true)
            .withOutput ("Output", juce::AudioChannelSet::stereo(), true);

    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true);
}

KorvaneAudioProcessor::KorvaneAudioProcessor (Variant v)
    : AudioProcessor (makeBuses (v)), variant (v)
{
    sidechainInputActive = false;
    mainInputActive = false;

    engine = std::make_unique<CDSP>();

    dbEnable = addSwitch ("dbEnable", "Enable", true);
    dbBand8 = addSwitch ("dbBand8", "Band8", false);
    dbBand16 = addSwitch ("dbBand16", "Band16", false);
    dbBand32 = addSwitch ("dbBand32", "Band32", true);
    dbLow = addLevel ("dbLow", "LOW");
    dbMid = addLevel ("dbMid", "MID");
    dbHigh = addLevel ("dbHigh", "HIGH");
    dbIn = addLevel ("dbIn", "IN");
    dbFormant = addLevel ("dbFormant", "FORMANT");
    dbRelease = addLevel ("dbRelease", "RELEASE");
    dbOut = addLevel ("dbOut", "OUT");
}

KorvaneAudioProcessor::~KorvaneAudioProcessor()
{
    engine.reset();
}

juce::AudioParameterBool* KorvaneAudioProcessor::addSwitch (const char* id, const char* name, bool defaultOn)
{
    auto* p = new juce::AudioParameterBool (juce::ParameterID { id, 0 }, name, defaultOn);
    addParameter (p);
    return p;
}

juce::AudioParameterFloat* KorvaneAudioProcessor::addLevel (const char* id, const char* name)
{
    // Built with the 0.01 step so the value text keeps two decimals, then given the
    // finer 0.001 grid the values actually move on.
    auto* p = new juce::AudioParameterFloat (juce::ParameterID { id, 0 }, name, 0.0f, 1.0f, 0.5f);
    p->range = juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f);
    addParameter (p);
    return p;
}

//==============================================================================
void KorvaneAudioProcessor::prepareToPlay (double, int maximumExpectedSamplesPerBlock)
{
    engine->ClearState();

    // Room for the largest bus arrangement we accept plus a generous sidechain.
    const int channels = std::max ({ 8, getTotalNumInputChannels(), getTotalNumOutputChannels() });
    doubleBuffer.setSize (channels, std::max (1, maximumExpectedSamplesPerBlock), false, false, true);
}

void KorvaneAudioProcessor::releaseResources()
{
}

void KorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A copy of every channel in double precision. The prepared allocation is reused; it
    // grows only if a host sends more than it announced.
    const int numSamples = buffer.getNumSamples();
    doubleBuffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);
    const auto& loops = sampleloops::widest();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        loops.toDouble (buffer.getReadPointer (ch), doubleBuffer.getWritePointer (ch), numSamples);

    processBlock (doubleBuffer, midi);

    // Back into the float buffer: the output channels. The others hold the sidechain,
    // which the callback only reads; converted to double and back it is unchanged anyway.
    const int outputs = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int ch = 0; ch < outputs; ++ch)
        loops.toFloat (doubleBuffer.getReadPointer (ch), buffer.getWritePointer (ch), numSamples);
}

void KorvaneAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    // Bands decaying to silence pass through the denormal range, where the FPU slows
    // down many times over; flush them to zero for the block.
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    auto [main, side] = inputsOf (buffer);
    storeActivity (main, side, numSamples);
    const double fs = getSampleRate();

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    if (main.getNumChannels() == 0)
        return;

    const bool stereo = main.getNumChannels() >= 2 && getTotalNumOutputChannels() >= 2;
    double* left = main.getWritePointer (0);
    double* right = stereo ? main.getWritePointer (1) : left;

    if (! dbEnable->get())
        return;

    if (side.getNumChannels() == 0)
        return;

    const double* carrierLeft = side.getReadPointer (0);
    const double* carrierRight = side.getNumChannels() >= 2 ? side.getReadPointer (1) : carrierLeft;

    const bool b8 = dbBand8->get();
    const bool b16 = dbBand16->get();
    const bool b32 = dbBand32->get();

    engine->DesignFilters (CDSP::bandCountFor (b16, b32), (double) dbFormant->get(), fs);

    // Frame by frame as the engine's DoProcess would run, a run of frames at a time:
    // every control is still read at every frame.
    constexpr int run = CDSP::framesPerRun;
    double l[run], r[run], cl[run], cr[run];
    double low[run], mid[run], high[run], in[run], release[run], out[run];

    // In the engine's argument order: low, mid, high, in, release, out.
    const juce::AudioParameterFloat* const sources[controlrun::count] = { dbLow, dbMid, dbHigh, dbIn, dbRelease, dbOut };
    double* const controls[controlrun::count] = { low, mid, high, in, release, out };

    for (int start = 0; start < numSamples; start += run)
    {
        const int frames = std::min (run, numSamples - start);

        const bool held = controlrun::read (sources, frames, controls);

        // Below the flush threshold, and anything not finite, reaches the engine as
        // silence: a single NaN would otherwise poison the filter histories for good. In
        // mono the engine reads neither the right input nor the right carrier.
        const auto sanitise = sampleloops::widest().sanitise;
        sanitise (left + start, l, frames, tinySample);
        sanitise (carrierLeft + start, cl, frames, tinySample);
        if (stereo)
        {
            sanitise (right + start, r, frames, tinySample);
            sanitise (carrierRight + start, cr, frames, tinySample);
        }

        engine->ProcessFrames (l, r, cl, cr, left + start, right + start, frames, b8, b16, b32,
                               low, mid, high, in, release, out, fs, ! stereo, held ? 0 : 1);
    }

    // Split's mono result, written over the voice, goes to every output channel.
    if (variant == Variant::split)
        for (int ch = 1; ch < std::min (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
            buffer.copyFrom (ch, 0, buffer, 0, 0, numSamples);
}

template <typename Sample>
KorvaneAudioProcessor::Inputs<Sample> KorvaneAudioProcessor::inputsOf (juce::AudioBuffer<Sample>& buffer) const
{
    const int numSamples = buffer.getNumSamples();

    if (variant == Variant::split)
    {
        // Its one input is stereo (the only layout it accepts); anything less carries
        // no carrier.
        if (buffer.getNumChannels() < 2)
            return { juce::AudioBuffer<Sample> (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples), {} };

        return { juce::AudioBuffer<Sample> (buffer.getArrayOfWritePointers(), 1, numSamples),
                 juce::AudioBuffer<Sample> (buffer.getArrayOfWritePointers() + 1, 1, numSamples) };
    }

    // A player may hand over fewer channels than the buses announce (JUCE's standalone
    // player does, with a sound card that has fewer inputs than voice and sidechain
    // together): the voice gets what there is, and an incomplete sidechain is none.
    if (getBusCount (true) > 1 && getBus (true, 1)->isEnabled() && buffer.getNumChannels() >= getTotalNumInputChannels())
        return { getBusBuffer (buffer, true, 0), getBusBuffer (buffer, true, 1) };

    const int voiceChannels = std::min (buffer.getNumChannels(), getMainBusNumInputChannels());
    return { juce::AudioBuffer<Sample> (buffer.getArrayOfWritePointers(), voiceChannels, numSamples), {} };
}

template <typename Sample>
void KorvaneAudioProcessor::storeActivity (const juce::AudioBuffer<Sample>& main, const juce::AudioBuffer<Sample>& side,
                                           int numSamples) noexcept
{
    mainInputActive.store (main.getNumChannels() > 0 && anyAbove (main, numSamples, activityThreshold),
                           std::memory_order_relaxed);
    sidechainInputActive.store (side.getNumChannels() > 0 && anyAbove (side, numSamples, activityThreshold),
                                std::memory_order_relaxed);
}

// While the host bypasses the plug-in the framework passes the audio on; the lamps keep
// showing what arrives.
void KorvaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto inputs = inputsOf (buffer);
    storeActivity (inputs.voice, inputs.carrier, buffer.getNumSamples());
    AudioProcessor::processBlockBypassed (buffer, midi);
}

void KorvaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    const auto inputs = inputsOf (buffer);
    storeActivity (inputs.voice, inputs.carrier, buffer.getNumSamples());
    AudioProcessor::processBlockBypassed (buffer, midi);
}

//==============================================================================
bool KorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                   : layouts.outputBuses.getReference (0);

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    const auto in = layouts.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                 : layouts.inputBuses.getReference (0);

    // Split: voice and carrier side by side on one stereo input, whatever the output.
    if (variant == Variant::split)
        return in == juce::AudioChannelSet::stereo() && layouts.inputBuses.size() == 1;

    return in == out;
}

bool KorvaneAudioProcessor::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* KorvaneAudioProcessor::createEditor()
{
    return new KorvaneAudioProcessorEditor (*this);
}

const juce::String KorvaneAudioProcessor::getName() const          { return variant == Variant::split ? "Korvane Split" : "Korvane"; }
bool KorvaneAudioProcessor::acceptsMidi() const                    { return false; }
bool KorvaneAudioProcessor::producesMidi() const                   { return false; }
bool KorvaneAudioProcessor::isMidiEffect() const                   { return false; }
double KorvaneAudioProcessor::getTailLengthSeconds() const         { return 0.0; }
int KorvaneAudioProcessor::getNumPrograms()                        { return 1; }
int KorvaneAudioProcessor::getCurrentProgram()                     { return 0; }
void KorvaneAudioProcessor::setCurrentProgram (int)                {}

// A VST3 program needs a name (hosts list it, and Steinberg's validator refuses a blank
// one); the other formats keep the single program unnamed.
const juce::String KorvaneAudioProcessor::getProgramName (int)
{
    return wrapperType == wrapperType_VST3 ? vst3ProgramName : juce::String();
}

void KorvaneAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void KorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml (stateTag);

    for (auto* p : { dbEnable, dbBand8, dbBand16, dbBand32 })
        xml.setAttribute (p->paramID, p->get() ? 1 : 0);

    for (auto* p : { dbLow, dbMid, dbHigh, dbIn, dbFormant, dbRelease, dbOut })
        xml.setAttribute (p->paramID, (double) p->get());

    copyXmlToBinary (xml, destData);
}

std::optional<KorvaneAudioProcessor::StateValues> KorvaneAudioProcessor::valuesOf (const stateparser::Reading& reading,
                                                                                     juce::String* whyNot)
{
    if (! reading)
    {
        if (whyNot != nullptr)
            *whyNot = reading.refusal;
        return std::nullopt;
    }

    StateValues values;
    for (size_t i = 0; i < values.size(); ++i)
        if (const auto& text = reading.values[i])
            values[i] = numbertext::readNumber (*text);
    return values;
}

std::optional<KorvaneAudioProcessor::StateValues> KorvaneAudioProcessor::readState (const void* data, size_t sizeInBytes,
                                                                                      juce::String* whyNot)
{
    return valuesOf (stateparser::readContainer (data, sizeInBytes, stateTag, { std::begin (parameterIds), std::end (parameterIds) }),
                     whyNot);
}

std::optional<KorvaneAudioProcessor::StateValues> KorvaneAudioProcessor::readStateDocument (std::string_view text,
                                                                                              juce::String* whyNot)
{
    return valuesOf (stateparser::readDocument (text, stateTag, { std::begin (parameterIds), std::end (parameterIds) }),
                     whyNot);
}

void KorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;

    const auto values = readState (data, (size_t) sizeInBytes);
    if (! values)
        return;

    const std::array<juce::RangedAudioParameter*, numParameters> params {
        dbEnable, dbBand8, dbBand16, dbBand32, dbLow, dbMid, dbHigh, dbIn, dbFormant, dbRelease, dbOut
    };

    for (size_t i = 0; i < params.size(); ++i)
    {
        auto& p = *params[i];
        // A switch falls back to exactly on or off, a level to where it is.
        const float fallback = i < 4 ? (static_cast<juce::AudioParameterBool&> (p).get() ? 1.0f : 0.0f)
                                     : static_cast<juce::AudioParameterFloat&> (p).get();

        // "nan" and "inf" read as numbers but must never reach the engine, and neither
        // must a finite double too large for the parameter's float. Anything else outside
        // 0 to 1 is brought into it before the host sees it: hosts expect normalised
        // values, and a switch still reads as on from 0.5.
        auto v = fallback;
        if (const auto& read = (*values)[i])
            v = (float) *read;
        if (! std::isfinite (v))
            v = fallback;

        p.setValueNotifyingHost (std::clamp (v, 0.0f, 1.0f));
    }
}

//==============================================================================
// Each plug-in target builds this file with KORVANE_SPLIT set to 0 or 1.
#ifndef KORVANE_SPLIT
 #define KORVANE_SPLIT 0
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KorvaneAudioProcessor (KORVANE_SPLIT ? KorvaneAudioProcessor::Variant::split
                                                    : KorvaneAudioProcessor::Variant::korvane);
}
