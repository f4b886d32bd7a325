#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <string_view>

namespace korvane
{
// The Standalone's settings (audio device, carrier, size, window, the plug-in's state),
// kept in ~/.config/Korvane.settings in juce::PropertiesFile's XML layout, so that the
// files earlier versions wrote still load:
//   <PROPERTIES><VALUE name="key" val="text"/><VALUE name="key"><ELEMENT .../></VALUE>...</PROPERTIES>
// The file is outside the program, so it is read as a saved state is: only a regular file
// of at most a megabyte, parsed by expat within bounds, never by the framework's parser.
// A file that cannot be read is left alone and the program starts with no settings; it is
// replaced whole when the settings are saved: a few seconds after a change, as the
// framework's own settings files are, and when the program ends.
class SettingsFile final : public juce::PropertySet, private juce::Timer
{
public:
    explicit SettingsFile (juce::File);

    // Writes the settings if anything changed since they were read or last written: to a
    // temporary file beside the settings, then moved over them. False if that failed.
    bool saveIfNeeded();

    const juce::File& getFile() const noexcept { return file; }

    // Why the file was not read, or empty when it was (or did not exist).
    const juce::String& getLoadError() const noexcept { return loadError; }

    static constexpr size_t maxFileBytes = 1u << 20;

protected:
    void propertyChanged() override;

private:
    juce::File file;
    juce::String loadError;
    bool changed = false;

    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};

// One XML element read by expat from text that came from outside, with at most 32 levels,
// 10000 elements and attributes, and ASCII names; its text content is dropped. Null when
// the text is not one such well-formed element.
std::unique_ptr<juce::XmlElement> readBoundedXml (std::string_view text);
} // namespace korvane
