#include "RenderMessages.h"

#include <cstdio>
#include <unistd.h>

namespace renderer
{
void say (bool quiet, const juce::String& text)
{
    if (! quiet)
        std::fprintf (stderr, "%s\n", text.toRawUTF8());
}

void notice (bool quiet, const juce::String& text)
{
    say (quiet, "korvane-render: notice: " + text);
}

Progress::Progress (bool wanted) : enabled (wanted && isatty (STDERR_FILENO)) {}

void Progress::update (double fraction)
{
    if (! enabled)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (now - start < 1000.0 || now - lastDraw < 100.0)
        return;

    lastDraw = now;
    drawn = true;
    const int width = 40;
    const int filled = juce::jlimit (0, width, (int) (fraction * width));
    std::fprintf (stderr, "\r[%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                  juce::String::repeatedString (" ", width - filled).toRawUTF8(), (int) (fraction * 100.0));
    std::fflush (stderr);
}

void Progress::finish()
{
    if (drawn)
        std::fprintf (stderr, "\r%60s\r", "");
}
} // namespace renderer
