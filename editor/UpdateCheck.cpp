#include "UpdateCheck.h"

#include <thread>

namespace UpdateCheck
{
namespace
{
constexpr int maxRedirects = 5;
constexpr int newerReleaseStatus = 202;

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

void start (const juce::String& url, std::shared_ptr<std::atomic<bool>> flag)
{
    std::thread ([url, flag]
    {
        int status = 0;
        juce::StringPairArray headers;
        const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                 .withNumRedirectsToFollow (maxRedirects)
                                 .withStatusCode (&status)
                                 .withResponseHeaders (&headers);

        if (auto stream = juce::URL (url).createInputStream (options))
            flag->store (status == newerReleaseStatus);
    }).detach();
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
