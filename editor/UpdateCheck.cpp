/*
 * Runs each update request on its own thread and keeps every such thread in a registry that JUCE
 * deletes at shutdown. start adds a worker under the registry's lock, after first joining the
 * workers that have marked themselves finished. Each worker stores its answer in the editor's
 * shared flag and then sets its own finished mark. waitForAll and the registry's destructor join
 * whatever is still running. Only start creates the registry; the other free functions reach it
 * without creating it.
 */
#include "UpdateCheck.h"

#include <thread>
#include <vector>

namespace UpdateCheck
{
namespace
{
constexpr int maxRedirects = 5;
constexpr int newerReleaseStatus = 202;
constexpr int requestTimeoutMs = 5000;   // to connect, and then without progress

// Reads the literal's bytes as UTF-8, so the Japanese texts below keep their characters.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

std::function<void (const juce::URL&)> openWebPage = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };

juce::String siteRoot()
{
    return KORVANE_SITE_ROOT;
}

juce::String urlFor (const juce::String& root)
{
    return root + "korvane_update.php?v=" + JucePlugin_VersionString;
}

namespace
{
// The requests still open. JUCE deletes this at shutdown (in a plug-in: when the host
// unloads it), which waits for their workers, so that no worker runs on into code that is
// unloaded or into statics that are being destroyed. Each request gives up after
// requestTimeoutMs without progress, so the wait is bounded.
class OpenRequests : public juce::DeletedAtShutdown
{
public:
    ~OpenRequests() override
    {
        waitForAll();
        // Lets getInstanceWithoutCreating return null once the registry is gone.
        clearSingletonInstance();
    }

    void start (const juce::String& url, std::shared_ptr<std::atomic<bool>> flag)
    {
        auto request = std::make_shared<Request>();
        const juce::ScopedLock sl (lock);
        joinFinished();
        // The worker holds its own Request, so its finished mark stays valid even after the
        // registry drops it. The push happens under the same lock that joinFinished takes, so
        // joinFinished never runs between the thread starting and its entry being recorded.
        request->worker = std::thread ([url, flag, request]
        {
            int status = 0;
            juce::StringPairArray headers;
            const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                     .withConnectionTimeoutMs (requestTimeoutMs)
                                     .withNumRedirectsToFollow (maxRedirects)
                                     .withStatusCode (&status)
                                     .withResponseHeaders (&headers);

            // Any response stores the comparison, so a status other than 202 writes false; only a
            // connection that fails leaves the flag untouched.
            if (auto stream = juce::URL (url).createInputStream (options))
                flag->store (status == newerReleaseStatus);
            // Set as the worker's last step, so a worker joined after this is seen has nothing
            // left to do.
            request->finished = true;
        });
        requests.push_back (std::move (request));
    }

    void waitForAll()
    {
        std::vector<std::shared_ptr<Request>> all;
        {
            const juce::ScopedLock sl (lock);
            // Joined outside the lock, so start can still run meanwhile; requests started after
            // the swap are not waited for by this call.
            all.swap (requests);
        }
        for (auto& r : all)
            r->worker.join();
    }

    int size()
    {
        const juce::ScopedLock sl (lock);
        joinFinished();
        return (int) requests.size();
    }

    JUCE_DECLARE_SINGLETON (OpenRequests, false)

private:
    struct Request
    {
        std::thread worker;
        std::atomic<bool> finished { false };
    };

    void joinFinished()
    {
        for (auto it = requests.begin(); it != requests.end();)
        {
            if ((*it)->finished.load())
            {
                (*it)->worker.join();
                it = requests.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    juce::CriticalSection lock;
    std::vector<std::shared_ptr<Request>> requests;
};

JUCE_IMPLEMENT_SINGLETON (OpenRequests)
} // namespace

void start (const juce::String& url, std::shared_ptr<std::atomic<bool>> flag)
{
    OpenRequests::getInstance()->start (url, std::move (flag));
}

void waitForOpenRequests()
{
    if (auto* open = OpenRequests::getInstanceWithoutCreating())
        open->waitForAll();
}

int numOpenRequests()
{
    auto* open = OpenRequests::getInstanceWithoutCreating();
    return open != nullptr ? open->size() : 0;
}

DialogTexts dialogTexts (bool japanese)
{
    const juce::String product = JucePlugin_Name;

    if (japanese)
        return { utf8 ("新しいバージョンの") + product + utf8 ("がリリースされています"),
                 utf8 ("Webサイトから新しいバージョンを入手しますか？ "),
                 utf8 ("はい"),
                 utf8 ("いいえ") };

    return { "New " + product + " is released",
             "Do you want to get the new version ? ",
             "Yes, open the webpage",
             "No, check later" };
}
} // namespace UpdateCheck
