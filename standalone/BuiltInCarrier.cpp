#include "BuiltInCarrier.h"

#include "BlockMidi.h"

namespace korvane
{
namespace
{
constexpr int voiceChannels = 2;
constexpr int pluginChannels = 4;    // the plug-in's voice and carrier inputs, stereo each
}

BuiltInCarrier::BuiltInCarrier()
    : AudioProcessor (BusesProperties()
                          .withInput ("Voice", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

// Whatever the device has: the voice is read from what there is, the output written to
// what there is.
bool BuiltInCarrier::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return layout.inputBuses.size() == 1 && layout.outputBuses.size() == 1;
}

void BuiltInCarrier::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int block = std::max (1, maximumExpectedSamplesPerBlock);
    synth.prepare (sampleRate, block);
    synth.reset();
    pluginBuffer.setSize (pluginChannels, block, false, false, true);
    noMidi.ensureSize (1);
    if (inner != nullptr)
    {
        inner->setRateAndBufferSizeDetails (sampleRate, block);
        inner->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
        inner->prepareToPlay (sampleRate, block);
    }
}

void BuiltInCarrier::releaseResources()
{
    if (inner != nullptr)
        inner->releaseResources();
}

// The synth from the player's MIDI and the block's JACK MIDI, merged in order of offset,
// each event applied at its sample.
void BuiltInCarrier::playSynth (const juce::MidiBuffer& midi, float* out, int numSamples) noexcept
{
    const auto jack = currentBlockMidi();
    auto next = midi.cbegin();
    int jackIndex = 0;
    int done = 0;

    for (;;)
    {
        const bool haveDevice = next != midi.cend();
        const bool haveJack = jackIndex < jack.count;
        if (! haveDevice && ! haveJack)
            break;

        const unsigned char* bytes = nullptr;
        int size = 0, offset = 0;
        if (haveDevice && (! haveJack || (*next).samplePosition <= jack.events[jackIndex].offset))
        {
            const auto event = *next++;
            bytes = event.data;
            size = event.numBytes;
            offset = event.samplePosition;
        }
        else
        {
            const auto& event = jack.events[jackIndex++];
            bytes = event.bytes;
            size = event.size;
            offset = event.offset;
        }

        offset = juce::jlimit (done, numSamples, offset);
        if (offset > done)
        {
            synth.process (out + done, offset - done);
            done = offset;
        }
        synth.handleMidi (bytes, size);
    }

    if (done < numSamples)
        synth.process (out + done, numSamples - done);
}

void BuiltInCarrier::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    const int ins = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    const int outs = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    pluginBuffer.setSize (pluginChannels, numSamples, false, false, true);

    for (int ch = 0; ch < voiceChannels; ++ch)
    {
        if (ins > 0)
            pluginBuffer.copyFrom (ch, 0, buffer, std::min (ch, ins - 1), 0, numSamples);
        else
            pluginBuffer.clear (ch, 0, numSamples);
    }

    synth.setWave (wantedWave.load (std::memory_order_relaxed) == 1 ? korvane::synth::Wave::pulse : korvane::synth::Wave::saw);
    synth.setNoiseLevel (wantedNoise.load (std::memory_order_relaxed));
    playSynth (midi, pluginBuffer.getWritePointer (voiceChannels), numSamples);
    pluginBuffer.copyFrom (voiceChannels + 1, 0, pluginBuffer, voiceChannels, 0, numSamples);

    bool played = false;
    if (inner != nullptr)
    {
        // The plug-in's layout is changed under this lock (VoiceAndCarrierBuses).
        const juce::ScopedLock noChangeMeanwhile (inner->getCallbackLock());
        if (! inner->isSuspended() && inner->getTotalNumInputChannels() <= pluginChannels
            && inner->getTotalNumOutputChannels() <= pluginChannels)
        {
            inner->processBlock (pluginBuffer, noMidi);
            played = true;
        }
    }

    for (int ch = 0; ch < outs; ++ch)
    {
        if (played)
            buffer.copyFrom (ch, 0, pluginBuffer, std::min (ch, 1), 0, numSamples);
        else
            buffer.clear (ch, 0, numSamples);
    }
    for (int ch = outs; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);
}
} // namespace korvane
