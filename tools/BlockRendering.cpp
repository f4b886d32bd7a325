/*
 * Runs audio through the processor the way a host does, one block at a time. render and
 * renderSplit each build a bus layout and a fill callback that copies one block's input frames.
 * renderInBlocks applies the layout, prepares the processor and loops over blocks. For each block
 * it clears the buffer, calls fill, processes the block, and appends the main output's channels to
 * the result. It releases the processor's resources once the loop ends.
 */
#include "BlockRendering.h"

#include "RenderFailure.h"
#include "RenderMessages.h"

namespace renderer
{
namespace
{
// Prepares the processor for `layout` and runs `length` frames through it a block at a
// time: `fill` puts a block's inputs in place (the block arrives cleared), and the main
// output's channels of every processed block make the result.
template <typename Fill>
juce::AudioBuffer<float> renderInBlocks (KorvaneAudioProcessor& processor, const juce::AudioProcessor::BusesLayout& layout,
                                         const juce::String& whenRefused, int length, double sampleRate, int blockSize,
                                         bool quiet, Fill&& fill)
{
    // A refused layout throws here, so prepareToPlay only ever sees a layout the processor
    // accepted.
    if (! processor.setBusesLayout (layout))
        throw Failure { whenRefused };

    // Rate and block size are set before prepareToPlay so the processor reads them while
    // preparing.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const int outputs = layout.getMainOutputChannels();
    // processBlock works in place on one buffer, so the block holds the larger of all inputs and
    // all outputs; a stereo voice with a stereo carrier gives 4 input and 2 output channels, so 4.
    const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> output (outputs, length);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    Progress progress (! quiet);

    for (int start = 0; start < length; start += blockSize)
    {
        // Only the last block is shorter: length 1000 with blockSize 256 gives blocks of 256, 256,
        // 256 and 232 frames.
        const int n = std::min (blockSize, length - start);
        block.setSize (channels, n, false, false, true);
        // Clearing first means any channel fill leaves alone, such as a missing or ended
        // sidechain, goes in as silence.
        block.clear();
        fill (block, start, n);

        processor.processBlock (block, midi);

        // The main output occupies the block's lowest channels, so only the first `outputs`
        // channels are kept.
        for (int ch = 0; ch < outputs; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
        progress.update ((double) (start + n) / length);
    }

    progress.finish();
    processor.releaseResources();
    return output;
}
} // namespace

juce::AudioBuffer<float> render (KorvaneAudioProcessor& processor, const juce::AudioBuffer<float>& modulator,
                                 const juce::AudioBuffer<float>* carrier, double sampleRate, int blockSize, bool quiet)
{
    const int mainChannels = modulator.getNumChannels();
    const int sideChannels = carrier != nullptr ? carrier->getNumChannels() : 0;
    // One channel gives mono and two give stereo; the output bus copies this set so the result has
    // the voice's channels.
    const auto mainSet = juce::AudioChannelSet::canonicalChannelSet (mainChannels);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (mainSet);
    // With no carrier the sidechain bus is disabled rather than fed silence.
    layout.inputBuses.add (sideChannels > 0 ? juce::AudioChannelSet::canonicalChannelSet (sideChannels)
                                            : juce::AudioChannelSet::disabled());
    layout.outputBuses.add (mainSet);

    return renderInBlocks (processor, layout, "the processor refused a " + juce::String (mainChannels) + "-channel layout",
                           modulator.getNumSamples(), sampleRate, blockSize, quiet,
                           [&] (juce::AudioBuffer<float>& block, int start, int n)
    {
        // Main input channels come first, and the sidechain's channels start at index
        // mainChannels.
        for (int ch = 0; ch < mainChannels; ++ch)
            block.copyFrom (ch, 0, modulator, ch, start, n);

        // A shorter carrier ends in silence.
        const int available = juce::jlimit (0, n, sideChannels > 0 ? carrier->getNumSamples() - start : 0);
        for (int ch = 0; ch < sideChannels && available > 0; ++ch)
            block.copyFrom (mainChannels + ch, 0, *carrier, ch, start, available);
    });
}

juce::AudioBuffer<float> renderSplit (KorvaneAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                      double sampleRate, int blockSize, bool quiet)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::mono());

    return renderInBlocks (processor, layout, "Korvane Split refused its stereo-in, mono-out layout",
                           input.getNumSamples(), sampleRate, blockSize, quiet,
                           [&] (juce::AudioBuffer<float>& block, int start, int n)
    {
        // The voice goes to channel 0 and the carrier to channel 1; input must have at least two
        // channels.
        block.copyFrom (0, 0, input, 0, start, n);
        block.copyFrom (1, 0, input, 1, start, n);
    });
}
} // namespace renderer
