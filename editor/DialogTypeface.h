#pragma once

#include <JuceHeader.h>

// The sans-serif face the editor's dialogs (and the rest of the host's JUCE windows) use
// for the user's language, or an empty string to keep the framework's default face.
// A face the framework cannot load would make it draw no text at all, so only an
// installed one is ever named.
juce::String dialogTypefaceFor (const juce::String& languageCode);

// The rule on a system without the macOS faces: of the faces said to cover the language
// and English that the framework can load, the first preferred one, else the first in
// name order, else none.
juce::String pickInstalledFace (const juce::StringArray& preferred, const juce::StringArray& covering,
                                const juce::StringArray& installed);
