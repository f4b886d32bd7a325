// The built Standalone on a display whose desktop asks for 200 % (Xft.dpi 192): it opens
// with the panel at 960 x 1280, drawn pixel for pixel from the double images. It runs on
// an X server of its own, so that the resource reaches no other test.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "ScreenImage.h"

#include <unistd.h>

namespace
{
// An Xvfb of the test's own, 2000 x 1600: its display name, empty if it did not start. It
// does not reset when its last client leaves, which would drop the resources set on it.
std::string startXServer (Program& server)
{
    int fds[2];
    if (pipe (fds) != 0)
        return {};
    const bool started = server.start ({ "Xvfb", "-displayfd", "1", "-screen", "0", "2000x1600x24", "-nolisten", "tcp", "-noreset" },
                                       Program::Streams::toDescriptor (fds[1]));
    close (fds[1]);
    std::string number;
    char c = 0;
    while (started && read (fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close (fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

juce::Image doubleImage (const char* name)
{
    return juce::ImageFileFormat::loadFrom (juce::File (KORVANE_IMAGES_DIR).getChildFile (juce::String (name) + "@2x.png"));
}

bool sameAt (const juce::Image& shot, juce::Point<int> at, const juce::Image& reference, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if ((shot.getPixelAt (at.x + x, at.y + y).getARGB() & 0xffffff) != (reference.getPixelAt (x, y).getARGB() & 0xffffff))
                return false;
    return true;
}
} // namespace

TEST (StandaloneScale, AtXftDpi192ThePanelOpensAt960By1280)
{
    Program server;
    const auto display = startXServer (server);
    ASSERT_FALSE (display.empty()) << "Xvfb did not start";
    ASSERT_TRUE (setXResources (display.c_str(), "Xft.dpi:\t192\n"));

    const auto home = juce::File::createTempFile ("korvane-scale-home");
    home.createDirectory();
    Program standalone;
    ASSERT_TRUE (standalone.start ({ "env", "HOME=" + home.getFullPathName().toStdString(), "DISPLAY=" + display,
                                     KORVANE_STANDALONE_PATH }));

    // Until its window shows (a slow sanitizer build takes a while), then a little longer
    // for the first paint.
    std::vector<int> window;
    for (int i = 0; i < 600 && window.empty(); ++i)
    {
        window = topLevelWindowBounds (display.c_str(), JucePlugin_Name);
        juce::Thread::sleep (100);
    }
    ASSERT_EQ (window.size(), 4u) << "no window";
    juce::Thread::sleep (3000);

    const juce::Rectangle<int> bounds (window[0], window[1], window[2], window[3]);
    EXPECT_GE (bounds.getWidth(), 960);
    EXPECT_GE (bounds.getHeight(), 1280);
    const auto shot = grabScreen (bounds, display.c_str());
    ASSERT_TRUE (shot.isValid()) << "no screen grab of " << bounds.toString();

    // The panel's top-left, its striped plate (no control over it), found below the
    // window's title bar; its bottom-right corner then 960 x 1280 further on.
    const auto face = doubleImage ("bgOn");
    const juce::Rectangle<int> stripes (190, 0, 230, 70), corner (900, 1200, 60, 80);
    std::optional<juce::Point<int>> origin;
    for (int y = 0; y + 1280 <= shot.getHeight() && ! origin; ++y)
        for (int x = 0; x + 960 <= shot.getWidth() && ! origin; ++x)
            if (sameAt (shot, { x, y }, face, stripes))
                origin = juce::Point<int> (x, y);

    ASSERT_TRUE (origin.has_value()) << "no 200 % panel in the window";
    EXPECT_TRUE (sameAt (shot, *origin, face, corner)) << "the panel is not 960 x 1280 at " << origin->toString();
    home.deleteRecursively();
}
