// korvane-vst3-presets VST3_BUNDLE OUT_FOLDER: writes the factory presets as .vstpreset
// files (OUT_FOLDER/<preset name>.vstpreset, replacing any .vstpreset there) through the
// built plug-in itself: it is loaded as a host loads it, given each preset's values, and
// its own component and controller state are saved with its class ID in Steinberg's
// preset file format.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>

#include "FactoryPresetApply.h"

namespace
{
struct PresetWriter : juce::ExtensionsVisitor
{
    juce::MemoryBlock preset;
    void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }
};

int fail (const juce::String& message)
{
    std::fprintf (stderr, "korvane-vst3-presets: %s\n", message.toRawUTF8());
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
        return fail ("usage: korvane-vst3-presets VST3_BUNDLE OUT_FOLDER");

    juce::ScopedJuceInitialiser_GUI juce;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto bundle = cwd.getChildFile (argv[1]);
    const auto out = cwd.getChildFile (argv[2]);

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
        return fail ("no VST3 plug-in in " + bundle.getFullPathName());

    if (! out.createDirectory())
        return fail ("cannot make " + out.getFullPathName());

    // The folder holds exactly the table's presets: a renamed or removed one leaves no
    // file behind for an install to copy.
    for (const auto& old : out.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        if (! old.deleteFile())
            return fail ("cannot remove " + old.getFullPathName());

    for (int i = 0; i < factorypresets::count; ++i)
    {
        const auto& preset = factorypresets::presets[i];
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        if (instance == nullptr)
            return fail ("cannot load " + bundle.getFullPathName() + ": " + error);

        if (! factorypresets::apply (preset, *instance))
            return fail ("the plug-in does not have the eleven parameters");

        // One block, as a host runs, so that the values have reached the processor.
        instance->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> block (std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), 512);
        block.clear();
        juce::MidiBuffer midi;
        instance->processBlock (block, midi);
        instance->releaseResources();

        PresetWriter writer;
        instance->getExtensions (writer);
        const auto file = out.getChildFile (juce::String (preset.name) + ".vstpreset");
        if (writer.preset.isEmpty() || ! file.replaceWithData (writer.preset.getData(), writer.preset.getSize()))
            return fail ("cannot write " + file.getFullPathName());
    }
    return 0;
}
