/*
 * Writes korvane-render's messages to stderr. say prints one line unless quiet, and notice adds
 * the tool's prefix. nearest picks the closest name by edit distance. Progress redraws its bar in
 * place after a carriage return and blanks it when done.
 */
#include "RenderMessages.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>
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

namespace
{
// Levenshtein distance kept in a single row: before row[j] is overwritten, it is saved as the next
// diagonal. For "--ouput" and "--output" the result is 1, one inserted t.
int editDistance (const juce::String& a, const juce::String& b)
{
    std::vector<int> row ((size_t) b.length() + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = (int) j;
    for (int i = 1; i <= a.length(); ++i)
    {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.length(); ++j)
        {
            const int above = row[(size_t) j];
            row[(size_t) j] = std::min ({ above + 1, row[(size_t) j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row.back();
}
} // namespace

juce::String nearest (const juce::String& given, const juce::StringArray& names)
{
    juce::String best;
    int bestDistance = std::numeric_limits<int>::max();
    for (const auto& name : names)
    {
        // Case and spaces around given are ignored, but the name is returned as written; with the
        // strict test below, the first of equally near names wins.
        const int d = editDistance (given.trim().toLowerCase(), name.toLowerCase());
        if (d < bestDistance)
        {
            bestDistance = d;
            best = name;
        }
    }
    return best;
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
