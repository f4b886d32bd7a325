#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace korvane
{
// A strip below the panel, outside the plug-in's editor, in the manner of JUCE's own
// muted-input notice above it: what stands between the user and sound, in full, and the
// button that opens the audio settings.
class StatusStrip final : public juce::Component
{
public:
    static constexpr int height = 44;   // two lines of text

    explicit StatusStrip (std::function<void()> openSettings);

    void setMessage (const juce::String& message);
    juce::String getMessage() const { return text.getText(); }

    // True if the message shows whole in the strip at its present width.
    bool messageFits() const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Label text;
    juce::TextButton settings { TRANS ("Audio/MIDI Settings...") };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusStrip)
};
} // namespace korvane
