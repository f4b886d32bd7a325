#pragma once

#include <JuceHeader.h>

// Text as a Turtle string literal: in double quotes, with the backslash, the quote and
// every control character escaped (a raw line break or other control character ends or
// corrupts a single-quoted Turtle string).
inline juce::String turtleString (const juce::String& text)
{
    juce::String out ("\"");
    for (auto c : text)
    {
        switch (c)
        {
            case '\\': out << "\\\\"; break;
            case '"':  out << "\\\""; break;
            case '\n': out << "\\n"; break;
            case '\r': out << "\\r"; break;
            case '\t': out << "\\t"; break;
            case '\b': out << "\\b"; break;
            case '\f': out << "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4).toUpperCase();
                else
                    out << juce::String::charToString (c);
        }
    }
    return out + "\"";
}
