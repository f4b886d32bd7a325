#pragma once

#include <JuceHeader.h>

// What korvane-render says on stderr while it works: its lines, its notices, and the
// progress bar of a long render. --quiet silences all three; warnings are not made here.
namespace renderer
{
void say (bool quiet, const juce::String& text);

// For a result a user would not expect: not an error, but worth a line.
void notice (bool quiet, const juce::String& text);

// Of `names`, the one nearest to `given` by spelling (the fewest one-character insertions,
// deletions and replacements, in any case): for "did you mean" in a refusal.
juce::String nearest (const juce::String& given, const juce::StringArray& names);

// A bar drawn on a terminal only, from a second into the render, at most ten times a
// second, and wiped when the render ends.
class Progress
{
public:
    explicit Progress (bool wanted);

    void update (double fraction);
    void finish();

private:
    bool enabled;
    bool drawn = false;
    double start = juce::Time::getMillisecondCounterHiRes();
    double lastDraw = 0.0;
};
} // namespace renderer
