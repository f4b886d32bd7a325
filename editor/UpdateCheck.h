#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <functional>
#include <memory>

// Asks the maker's update endpoint, once per editor, whether a newer release exists.
// The answer lands in a flag shared with the editor, so a request that is still open
// when the host closes the editor writes into memory that is still alive.
namespace UpdateCheck
{
// The maker's site root, from the build's setting, with a trailing slash.
juce::String siteRoot();

// The update request on a site: root + "korvane_update.php?v=" + the version.
juce::String urlFor (const juce::String& root);

// Starts one worker that GETs url and sets *flag to (status == 202). A failed or timed-out
// connection leaves the flag as it is. Nothing is logged. The worker outlives the editor
// that started it, but not JUCE's shutdown, which waits for it (at most the request's
// five-second timeout).
void start (const juce::String& url, std::shared_ptr<std::atomic<bool>> flag);

// What shutdown does: waits for the worker of every request still open.
void waitForOpenRequests();

// Requests whose workers have not finished.
int numOpenRequests();

struct DialogTexts
{
    juce::String title, message, yes, no;
};

DialogTexts dialogTexts (bool japanese);

// Opens a page in the user's browser. Tests replace it.
extern std::function<void (const juce::URL&)> openWebPage;
} // namespace UpdateCheck
