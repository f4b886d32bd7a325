#pragma once

// Shared by the editor tests: an editor on the desktop (under Xvfb in CI), a message
// pump, pixel helpers and a recorder of what the processor tells its host.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <optional>

#include "KorvaneImages.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

namespace editortest
{
inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

inline juce::Image image (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// A processor with its editor showing on the desktop. No update request unless a
// site root is given.
struct EditorRig
{
    KorvaneAudioProcessor processor;
    std::unique_ptr<KorvaneAudioProcessorEditor> editor;

    explicit EditorRig (const juce::String& siteRoot = {})
    {
        editor = std::make_unique<KorvaneAudioProcessorEditor> (processor, siteRoot);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    ~EditorRig()
    {
        editor.reset();
    }

    // One refresh tick and the render it requests.
    void refresh()
    {
        editor->timerCallback();
        editor->drawBG();
    }
};

// Everything the processor reports to its host, in order.
struct HostLog : juce::AudioProcessorListener
{
    std::vector<std::string> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ("set " + std::to_string (index) + " " + juce::String (value, 3).toStdString());
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ("begin " + std::to_string (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ("end " + std::to_string (index));
    }
};

inline bool samePixels (const juce::Image& a, juce::Rectangle<int> areaA, const juce::Image& b, juce::Point<int> originB)
{
    for (int y = 0; y < areaA.getHeight(); ++y)
        for (int x = 0; x < areaA.getWidth(); ++x)
            if (a.getPixelAt (areaA.getX() + x, areaA.getY() + y).getARGB()
                != b.getPixelAt (originB.x + x, originB.y + y).getARGB())
                return false;
    return true;
}

// Frame k of a two-frame strip drawn over a region of a background, as a reference.
inline juce::Image composite (const juce::Image& background, juce::Rectangle<int> area, const juce::Image& strip, int frame)
{
    juce::Image out (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (out);
    g.drawImage (background, 0, 0, area.getWidth(), area.getHeight(), area.getX(), area.getY(), area.getWidth(), area.getHeight());
    const int h = strip.getHeight() / 2;
    g.drawImage (strip, 0, 0, strip.getWidth(), h, 0, frame * h, strip.getWidth(), h);
    return out;
}

// Leftmost and rightmost x where two images differ inside an area, or (-1, -1).
inline std::pair<int, int> changedColumns (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int left = -1, right = -1;
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
            {
                if (left < 0)
                    left = x;
                right = x;
                break;
            }
    return { left, right };
}

// First inked column of a glyph cell in a digit strip.
inline int inkLeft (int cell)
{
    const auto strip = image (images::digitsBlue, images::digitsBlueSize);
    const int h = strip.getHeight() / 13;
    for (int x = 0; x < strip.getWidth(); ++x)
        for (int y = 0; y < h; ++y)
            if (strip.getPixelAt (x, cell * h + y).getAlpha() > 0)
                return x;
    return -1;
}

inline int firstOpaqueRow (const juce::Image& img)
{
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            if (img.getPixelAt (x, y).getAlpha() > 0)
                return y;
    return -1;
}

inline bool fullyTransparent (const juce::Image& img)
{
    return firstOpaqueRow (img) < 0;
}

inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos, int clicks, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downPos, now, clicks, dragged);
}

// Sets a process-wide environment variable for one test.
struct ScopedEnv
{
    std::string name;
    std::optional<std::string> old;

    ScopedEnv (const char* n, const char* value) : name (n)
    {
        if (auto* v = std::getenv (n))
            old = v;
        if (value != nullptr)
            setenv (n, value, 1);
        else
            unsetenv (n);
    }

    ~ScopedEnv()
    {
        if (old)
            setenv (name.c_str(), old->c_str(), 1);
        else
            unsetenv (name.c_str());
    }
};

// The first preferred language, from LANGUAGE, for a test.
struct ScopedLanguage
{
    ScopedEnv language, all;
    explicit ScopedLanguage (const char* code) : language ("LANGUAGE", code), all ("LC_ALL", nullptr) {}
};
} // namespace editortest
