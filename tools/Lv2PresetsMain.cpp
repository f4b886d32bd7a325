// korvane-lv2-presets BUNDLE URI: adds the factory presets to a built LV2 bundle, as
// pset:Preset resources in presets.ttl, listed in the manifest. Each carries the state
// JUCE's LV2 client restores: its StateString property, the processor's saved state in
// JUCE's base64 form. Running it again replaces what it wrote before.
#include <JuceHeader.h>

#include <cstdio>

#include "FactoryPresetApply.h"
#include "PluginProcessor.h"
#include "TurtleString.h"

namespace
{
// Lowercases the name and turns every character that is not a letter or digit into '-': "Deep
// Choir" with URI "urn:x" gives "urn:x:preset-deep-choir".
juce::String presetUri (const juce::String& pluginUri, const char* name)
{
    juce::String slug;
    for (auto c : juce::String (name).toLowerCase())
        slug << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("-"));
    return pluginUri + ":preset-" + slug;
}

// Everything from this mark to the end of manifest.ttl is this tool's own section, cut and
// rewritten on each run.
constexpr const char* beginMark = "\n# Factory presets (korvane-lv2-presets)\n";
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: korvane-lv2-presets BUNDLE URI\n");
        return 2;
    }

    // A relative BUNDLE is taken from the working directory, and an absolute one stands as given.
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::String uri (argv[2]);
    const auto manifestFile = bundle.getChildFile ("manifest.ttl");
    // The tool only adds to a built bundle, so a missing manifest stops it before anything is
    // written.
    if (! manifestFile.existsAsFile())
    {
        std::fprintf (stderr, "korvane-lv2-presets: no manifest.ttl in %s\n", bundle.getFullPathName().toRawUTF8());
        return 2;
    }

    // Initialises JUCE for the rest of main, before any processor is built.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::String presets, manifest;
    presets << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
               "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
               "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
               "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n";

    // The property the presets' state is kept in, described so that LV2 tools know it.
    presets << "\n<" << uri << ":StateString>\n"
            << "\ta rdf:Property ;\n"
            << "\trdfs:label \"Saved state\" ;\n"
            << "\trdfs:comment \"The plug-in's saved state (its parameter values), as JUCE's LV2 client stores and restores it.\" ;\n"
            << "\trdfs:range atom:String .\n";

    // Each preset uses a fresh processor, so its saved state is that preset applied over the
    // defaults and nothing left over from the previous preset.
    for (int i = 0; i < factorypresets::count; ++i)
    {
        const auto& preset = factorypresets::presets[i];
        KorvaneAudioProcessor processor;
        factorypresets::apply (preset, processor);

        juce::MemoryBlock state;
        // The state is stored as base64 under StateString, the form JUCE's LV2 client restores.
        processor.getStateInformation (state);
        const auto subject = "<" + presetUri (uri, preset.name) + ">";

        presets << "\n" << subject << "\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << uri << "> ;\n"
                << "\trdfs:label " << turtleString (preset.name) << " ;\n"
                << "\trdfs:comment " << turtleString (preset.description) << " ;\n"
                << "\tstate:state [\n"
                << "\t\t<" << uri << ":StateString> " << turtleString (state.toBase64Encoding()) << "\n"
                << "\t] .\n";

        // The manifest entry is short and points at presets.ttl through rdfs:seeAlso for the full
        // state.
        manifest << "\n" << subject << "\n"
                 << "\ta pset:Preset ;\n"
                 << "\tlv2:appliesTo <" << uri << "> ;\n"
                 << "\trdfs:label " << turtleString (preset.name) << " ;\n"
                 << "\trdfs:seeAlso <presets.ttl> .\n";
    }

    auto text = manifestFile.loadFileAsString();
    // Cuts the manifest back to the text before the mark, leaving out the mark itself, so a second
    // run does not append twice.
    if (text.contains (beginMark))
        text = text.upToFirstOccurrenceOf (beginMark, false, false);
    // The appended entries use pset: and rdfs:, so those prefixes are added at the top if the
    // manifest lacks them.
    if (! text.contains ("@prefix pset:"))
        text = "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n" + text;
    if (! text.contains ("@prefix rdfs:"))
        text = "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n" + text;

    // presets.ttl is written first. The manifest is written as its trimmed text, a newline, the
    // mark (which opens with a newline) and then the entries. Either write failing returns 2.
    if (! bundle.getChildFile ("presets.ttl").replaceWithText (presets, false, false, "\n")
        || ! manifestFile.replaceWithText (text.trimEnd() + "\n" + beginMark + manifest, false, false, "\n"))
    {
        std::fprintf (stderr, "korvane-lv2-presets: cannot write into %s\n", bundle.getFullPathName().toRawUTF8());
        return 2;
    }
    return 0;
}
