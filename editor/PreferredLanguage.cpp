/*
 * Finds the user's first preferred language as a code: on macOS from the system's list of
 * preferred languages, elsewhere from the locale variables in a fixed order. Each locale value is
 * cut down to a language code, and the prefix tests then match a code by its leading letters.
 */
#include "PreferredLanguage.h"

#include <cstdlib>

#if JUCE_MAC
 #include <CoreFoundation/CoreFoundation.h>
#endif

namespace
{
// Cuts at the first "." and then at the first "@", and turns "_" into "-", so "ja_JP.UTF-8" gives
// "ja-JP".
juce::String localeToCode (juce::String locale)
{
    locale = locale.upToFirstOccurrenceOf (".", false, false)
                   .upToFirstOccurrenceOf ("@", false, false)
                   .trim();

    if (locale == "C" || locale == "POSIX")
        return {};

    return locale.replaceCharacter ('_', '-');
}
} // namespace

juce::String preferredLanguageFromEnvironment (const char* language, const char* lcAll,
                                               const char* lcMessages, const char* lang)
{
    if (language != nullptr)
    {
        const auto first = localeToCode (juce::String (language).upToFirstOccurrenceOf (":", false, false));
        if (first.isNotEmpty())
            return first;
    }

    // The first of these that is set and non-empty decides, even when it yields nothing: LC_ALL=C
    // returns an empty code without looking at LANG.
    for (const char* value : { lcAll, lcMessages, lang })
        if (value != nullptr && *value != 0)
            return localeToCode (value);

    return {};
}

juce::String getPreferredLanguage()
{
   #if JUCE_MAC
    juce::String result;
    if (auto languages = CFLocaleCopyPreferredLanguages())
    {
        if (CFArrayGetCount (languages) > 0)
            result = juce::String::fromCFString ((CFStringRef) CFArrayGetValueAtIndex (languages, 0));
        // The list comes from a Copy function, so it is released here once its first entry has
        // been converted.
        CFRelease (languages);
    }
    return result;
   #else
    return preferredLanguageFromEnvironment (std::getenv ("LANGUAGE"), std::getenv ("LC_ALL"),
                                             std::getenv ("LC_MESSAGES"), std::getenv ("LANG"));
   #endif
}

bool isJapanese (const juce::String& code)   { return code.startsWith ("ja"); }
bool isChinese (const juce::String& code)    { return code.startsWith ("zh"); }
