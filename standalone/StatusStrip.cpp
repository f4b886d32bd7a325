#include "StatusStrip.h"

namespace korvane
{
namespace
{
constexpr int margin = 5;
constexpr int buttonWidth = 150;
constexpr float fontHeight = 14.0f;
} // namespace

StatusStrip::StatusStrip (std::function<void()> openSettings)
{
    setOpaque (true);
    text.setColour (juce::Label::textColourId, juce::Colours::black);
    text.setFont (juce::Font (fontHeight));
    text.setJustificationType (juce::Justification::centredLeft);
    text.setMinimumHorizontalScale (1.0f);
    settings.onClick = std::move (openSettings);
    addAndMakeVisible (text);
    addAndMakeVisible (settings);
}

void StatusStrip::setMessage (const juce::String& message)
{
    text.setText (message, juce::dontSendNotification);
}

bool StatusStrip::messageFits() const
{
    // Laid out as the label draws it (fitted text on as many lines as its height holds,
    // never squashed): it fits if every character is placed, none cut for an ellipsis.
    const auto area = text.getBorderSize().subtractedFrom (text.getLocalBounds()).toFloat();
    const auto font = text.getFont();
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text.getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          text.getJustificationType(), juce::jmax (1, (int) (area.getHeight() / font.getHeight())),
                          text.getMinimumHorizontalScale());
    juce::String placed;
    for (const auto& glyph : glyphs)
        if (! glyph.isWhitespace())
            placed << juce::String::charToString (glyph.getCharacter());
    return placed == text.getText().removeCharacters (" \t\n");
}

void StatusStrip::paint (juce::Graphics& g)
{
    auto r = getLocalBounds();
    g.setColour (juce::Colours::darkgoldenrod);
    g.fillRect (r.removeFromTop (1));
    g.setColour (juce::Colours::lightgoldenrodyellow);
    g.fillRect (r);
}

void StatusStrip::resized()
{
    auto r = getLocalBounds().reduced (margin);
    settings.setBounds (r.removeFromRight (buttonWidth).withSizeKeepingCentre (buttonWidth, 24));
    r.removeFromRight (margin);
    text.setBounds (r);
}
} // namespace korvane
