#pragma once

#include <JuceHeader.h>

// Bitmap drawing for the editor's controls. Faders draw the thumb image at their
// value, knobs one frame of the knob filmstrip, toggles nothing (the lamps are in the
// editor's background), and the notification button a red badge.
class CustomLookAndFeel : public juce::LookAndFeel_V3
{
public:
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;

    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height,
                                float sliderPos, float minSliderPos, float maxSliderPos,
                                juce::Slider::SliderStyle, juce::Slider&) override;

    // Top edge of the fader thumb for a vertical slider of the given height.
    static int thumbTopFor (int sliderHeight, float sliderPos, int thumbRadius);

    bool lit = false;
};

class CustomLookAndFeel_RotarySlider : public CustomLookAndFeel
{
public:
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

    // Filmstrip frame for a knob position from 0 to 1.
    static int frameFor (float sliderPosProportional);
};

// The toggles are invisible click areas over the buttons printed in the background.
class CustomLookAndFeel_EnableBtn : public CustomLookAndFeel
{
public:
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool highlighted, bool down) override;
};

class CustomLookAndFeel_Band8Btn : public CustomLookAndFeel
{
public:
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool highlighted, bool down) override;
};

class CustomLookAndFeel_Band16Btn : public CustomLookAndFeel
{
public:
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool highlighted, bool down) override;
};

class CustomLookAndFeel_Band32Btn : public CustomLookAndFeel
{
public:
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool highlighted, bool down) override;
};

class CustomLookAndFeel_NoticationBtn : public CustomLookAndFeel
{
public:
    void drawImageButton (juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                          const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;
};

void setupSquareLookAndFeelColours (juce::LookAndFeel& lookAndFeel);
