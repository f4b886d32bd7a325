#pragma once

// What the X server shows in a screen rectangle, as a JUCE image (null without a display).
// Without a display name, the one DISPLAY names. Include after JUCE's headers.
#include "ScreenGrab.h"

inline juce::Image grabScreen (juce::Rectangle<int> area, const char* displayName = nullptr)
{
    const auto rgb = grabScreenRgb (area.getX(), area.getY(), area.getWidth(), area.getHeight(), displayName);
    if (rgb.size() != (size_t) (area.getWidth() * area.getHeight()))
        return {};

    juce::Image shot (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            shot.setPixelAt (x, y, juce::Colour (0xff000000 | rgb[(size_t) (y * area.getWidth() + x)]));
    return shot;
}
