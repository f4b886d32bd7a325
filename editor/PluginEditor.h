#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "CustomLookAndFeel.h"
#include "PluginProcessor.h"

// The fixed 480 x 640 bitmap panel. Everything state-dependent (lamps, readouts,
// activity icons, logo) is composed into an off-screen background that paint copies;
// faders and knobs draw themselves over it. A 50 ms timer brings the controls and the
// background up to date from the parameters; user actions write the parameters
// inside change gestures.
//
// On a scaled display the panel keeps its 480 x 640 editor pixels and every position;
// above 100 % it draws from the images drawn at twice the size, so that at 200 % each
// display pixel comes from an image pixel. The scale is the host's when it gives one,
// else the desktop's (Xft.dpi).
class KorvaneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Slider::Listener,
                                    public juce::Timer,
                                    public juce::Button::Listener,
                                    public juce::AsyncUpdater
{
public:
    explicit KorvaneAudioProcessorEditor (KorvaneAudioProcessor&);

    // Uses another site root (with a trailing slash) for the update check and the
    // maker's page; an empty one makes no request.
    KorvaneAudioProcessorEditor (KorvaneAudioProcessor&, const juce::String& siteRoot);
    ~KorvaneAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void setScaleFactor (float newScale) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    void drawBG();
    void showAboutDialog();

    juce::AudioParameterFloat* getParameterForSlider (juce::Slider*);
    juce::AudioParameterBool* getParameterForButton (juce::Button*);

    // Positions in editor pixels; at resolution 2 the glyphs come from the double set and
    // land at twice the position.
    static void drawNum (juce::Graphics&, int x, int y, char c, bool blue, int resolution = 1);
    static void setNumberDisplay (juce::Graphics&, int x, int y, bool blue, bool showSign, int cells, double value,
                                  int resolution = 1);

    // The about box's texts for a Japanese user or for everyone else.
    static juce::String aboutTitle (bool japanese);
    static juce::String aboutMessage (bool japanese);

    static constexpr int editorWidth = 480;
    static constexpr int editorHeight = 640;
    static constexpr int refreshMs = 50;

    // The message thread's idle time, at the least, that the refresh leaves after each of
    // its own renders and the paint that shows it.
    static constexpr int minimumIdleMs = 10;
    static constexpr const char* versionString = JucePlugin_VersionString;

    // Readouts in drawing order: LOW, MID, HIGH, IN, FORMANT, RELEASE, OUT.
    enum Readout { low, mid, high, in, formant, release, out, numReadouts };

    // The number a readout shows for a parameter value from 0 to 1.
    static double displayValueFor (Readout, float value);

    // The background at the resolution of the artwork drawn: 480 x 640, or twice that.
    juce::Image bgImage;
    int resolution = 1;
    KorvaneAudioProcessor& processorRef;

    // Look-and-feels are declared before the controls so that every control is
    // destroyed before the look-and-feel it uses.
    CustomLookAndFeel faderLookAndFeel;
    std::array<CustomLookAndFeel_RotarySlider, 4> knobLookAndFeels;
    CustomLookAndFeel_EnableBtn enableLookAndFeel;
    CustomLookAndFeel_Band8Btn band8LookAndFeel;
    CustomLookAndFeel_Band16Btn band16LookAndFeel;
    CustomLookAndFeel_Band32Btn band32LookAndFeel;
    std::unique_ptr<CustomLookAndFeel_NoticationBtn> notificationLookAndFeel;

    std::unique_ptr<juce::ToggleButton> enableToggle, band8Toggle, band16Toggle, band32Toggle;
    std::unique_ptr<juce::Slider> lowSlider, midSlider, highSlider;
    std::unique_ptr<juce::Slider> inSlider, formantSlider, releaseSlider, outSlider;
    juce::ImageButton aboutButton;
    std::array<double, numReadouts> displayValues {};
    juce::ImageButton notificationButton;

    // Set by the update check; shared with its worker so that a request still open when
    // the editor closes writes into memory that is still there.
    std::shared_ptr<std::atomic<bool>> updateFlag;
    std::atomic<bool>& isNewVersionAvailable;

    // The millisecond counter the refresh's idle guard reads (tests set their own).
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

    const juce::String siteRoot;
    std::unique_ptr<juce::AlertWindow> updateDialog;
    std::unique_ptr<juce::AlertWindow> aboutDialog;

private:
    // Everything the background shows; switched off, it shows only the off panel.
    struct BackgroundState
    {
        bool enabled = false, band8 = false, band16 = false, band32 = false;
        bool carrierActive = false, voiceActive = false;
        std::array<double, numReadouts> readouts {};

        bool operator== (const BackgroundState&) const noexcept;
    };

    BackgroundState backgroundState() const;

    // A plug-in's editor opens at the desktop's scale; a scale the host gives (our patched
    // wrappers pass one only then, 100 % included) replaces it.
    bool followsDesktopScale() const;

    // What the background holds; nothing until it is first drawn.
    std::optional<BackgroundState> drawnState;

    // When the refresh's last render, or the paint that showed it, ended on the clock. The
    // paints of a control repainting itself (a dragged fader, at the display's rate) are
    // not the refresh's work and do not count.
    juce::uint32 lastWorkEndMs = 0;
    bool ownPaintPending = false;
    bool isMessageThreadOverloaded() const;

    void createControl (juce::AudioProcessorParameter&);
    void setupSlider (juce::Slider&, bool fader);
    void showAboutBox (const juce::String& title, const juce::String& message);
    void showUpdateDialog (bool japanese, const juce::String& aboutTitle, const juce::String& aboutMessage);
    juce::ToggleButton* bandToggle (int index) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvaneAudioProcessorEditor)
};
