#include "StateText.h"

#include <cstdint>

namespace statetext
{
namespace
{
bool isAsciiLetter (unsigned char c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isDigit (unsigned char c) noexcept { return c >= '0' && c <= '9'; }

int hexValue (unsigned char c) noexcept
{
    if (isDigit (c)) return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
}

// Any byte of a multi-byte UTF-8 sequence counts as a name character (the text is
// already known to be valid UTF-8).
bool isNameStart (unsigned char c) noexcept { return isAsciiLetter (c) || c == '_' || c == ':' || c >= 0x80; }
bool isNameChar (unsigned char c) noexcept { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }

bool isXmlChar (std::uint32_t c) noexcept
{
    return c == 0x9 || c == 0xA || c == 0xD
        || (c >= 0x20 && c <= 0xD7FF)
        || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of the well-formed reference at text[at] (an '&'), or 0.
size_t referenceLength (std::string_view text, size_t at) noexcept
{
    size_t i = at + 1;
    auto byte = [&text] (size_t k) { return k < text.size() ? (unsigned char) text[k] : (unsigned char) 0; };

    if (byte (i) != '#')
    {
        if (! isNameStart (byte (i)))
            return 0;
        while (isNameChar (byte (i)))
            ++i;
        return byte (i) == ';' ? i + 1 - at : 0;
    }

    ++i;
    const bool hex = byte (i) == 'x';
    if (hex)
        ++i;

    std::uint32_t value = 0;
    const size_t firstDigit = i;
    for (;; ++i)
    {
        const int digit = hex ? hexValue (byte (i)) : (isDigit (byte (i)) ? byte (i) - '0' : -1);
        if (digit < 0)
            break;
        value = value * (hex ? 16u : 10u) + (std::uint32_t) digit;
        if (value > 0x10FFFF)
            return 0;
    }

    if (i == firstDigit || byte (i) != ';' || ! isXmlChar (value))
        return 0;

    return i + 1 - at;
}

bool startsWith (std::string_view text, size_t at, std::string_view prefix) noexcept
{
    return text.compare (at, prefix.size(), prefix) == 0;
}

bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Past the construct that starts at text[at] and ends with the closing text, or npos.
size_t skipPast (std::string_view text, size_t at, std::string_view opening, std::string_view closing) noexcept
{
    const auto end = text.find (closing, at + opening.size());
    return end == std::string_view::npos ? std::string_view::npos : end + closing.size();
}

// Past what the parser skips as white space from text[at]: white space, instructions and
// comments. npos when one of them is not closed.
size_t skipIgnorable (std::string_view text, size_t at) noexcept
{
    size_t i = at;
    while (i != std::string_view::npos && i < text.size())
    {
        if (isSpace (text[i]))
            ++i;
        else if (startsWith (text, i, "<?"))
            i = skipPast (text, i, "<?", "?>");
        else if (startsWith (text, i, "<!--"))
            i = skipPast (text, i, "<!--", "-->");
        else
            break;
    }
    return i;
}

// Where the document element starts, or npos: past what the parser skips and a document
// type declaration (whose nested brackets the parser counts).
size_t documentElementStart (std::string_view text) noexcept
{
    for (size_t i = skipIgnorable (text, 0); i != std::string_view::npos && i < text.size(); i = skipIgnorable (text, i))
    {
        if (! startsWith (text, i, "<!"))
            return i;

        int depth = 1;
        for (++i; i < text.size() && depth > 0; ++i)
            depth += text[i] == '<' ? 1 : (text[i] == '>' ? -1 : 0);
        if (depth > 0)
            return std::string_view::npos;
    }
    return std::string_view::npos;
}
} // namespace

bool referencesAreWellFormed (std::string_view text) noexcept
{
    for (auto at = text.find ('&'); at != std::string_view::npos; at = text.find ('&', at + 1))
        if (referenceLength (text, at) == 0)
            return false;

    return true;
}

bool instructionsAreReadable (std::string_view text) noexcept
{
    const auto root = documentElementStart (text);
    if (root == std::string_view::npos)
        return true;   // no element at all: the parser finds nothing and stops

    for (auto at = text.find ("<?", root); at != std::string_view::npos; at = text.find ("<?", at + 2))
    {
        // What the parser finds after skipping the instruction as white space.
        const size_t i = skipIgnorable (text, at);
        if (i == std::string_view::npos || i >= text.size() || text[i] != '<')
            return false;
    }

    return true;
}
} // namespace statetext
