#pragma once

#include <JuceHeader.h>

// The user's first preferred language as a code such as "ja-JP" or "en-US", or an
// empty string when none is known. It chooses the dialogs' texts and typeface.
juce::String getPreferredLanguage();

// The Linux rule, given the environment's values (null when unset): the first entry of
// LANGUAGE, else LC_ALL, else LC_MESSAGES, else LANG, with the encoding and modifier
// dropped and "_" turned into "-". The "C" and "POSIX" locales name no language.
juce::String preferredLanguageFromEnvironment (const char* language, const char* lcAll,
                                               const char* lcMessages, const char* lang);

bool isJapanese (const juce::String& languageCode);
bool isChinese (const juce::String& languageCode);
