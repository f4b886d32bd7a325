#include "StateFileLoading.h"

#include "InputFiles.h"
#include "PluginProcessor.h"

namespace korvane
{
juce::String loadStateFile (const juce::File& file, juce::AudioProcessor& processor)
{
    const auto contents = InputFiles::readWhole (file.getFullPathName().toStdString(), maxStateFileBytes);
    if (! contents.ok())
        return file.getFileName() + " was not read: " + juce::String (contents.error) + ".";

    juce::String whyNot;
    if (! KorvaneAudioProcessor::readState (contents.bytes.data(), contents.bytes.size(), &whyNot))
        return file.getFileName() + " is not a saved Korvane state (" + whyNot + ").";

    processor.setStateInformation (contents.bytes.data(), (int) contents.bytes.size());
    return {};
}
} // namespace korvane
