/*
 * Checks saved-state text before the framework's XML parser sees it, then reads eleven numbers
 * from the parsed document. A Reader walks the text once with a byte cursor. It reads the prolog
 * up to the document element, then reads one node per pass until the element closes. Every reading
 * step returns a short reason on refusal, or nullptr, and the first reason stops the whole walk.
 * The cursor, the open-element stack, the node count and the instruction flag are shared by all
 * the steps. read() ties together the container check, findDamage, the framework's parser and the
 * exponent bounding done by withBoundedExponents.
 */
#include "OldStateRoute.h"

#include <JuceHeader.h>

#include "PluginProcessor.h"

#include <array>
#include <cstdint>

namespace oldstateroute
{
namespace
{
// OR-ing 0x20 folds ASCII upper case onto lower case ('A', 0x41, becomes 'a', 0x61), so one range
// test covers both cases.
bool isAsciiLetter (unsigned char c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isDigit (unsigned char c) noexcept { return c >= '0' && c <= '9'; }
bool isSpace (unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns -1 for a non-hex byte, which ends readReference's digit loop.
int hexValue (unsigned char c) noexcept
{
    if (isDigit (c)) return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
}

// Names in ASCII: the parser's own table for these, with XML's rule for the first one.
bool isNameStart (unsigned char c) noexcept { return isAsciiLetter (c) || c == '_' || c == ':'; }
bool isNameChar (unsigned char c) noexcept { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }

bool isXmlChar (std::uint32_t c) noexcept
{
    return c == 0x9 || c == 0xA || c == 0xD
        || (c >= 0x20 && c <= 0xD7FF)
        || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// The parser gives up on a character reference with more digits than these.
constexpr int maxHexDigits = 8;
constexpr int maxDecimalDigits = 12;

// Never allocates: the views kept in open point into text, so text must outlive the Reader.
class Reader
{
public:
    explicit Reader (std::string_view t) noexcept : text (t) {}

    const char* read() noexcept
    {
        if (auto* damage = readProlog())
            return damage;

        // At the document element's "<". Each pass reads one node; the element ends the
        // reading when it closes.
        do
        {
            // Each pass either moves pos forward or returns a reason, so the loop ends; nothing
            // after the closing of the document element is looked at.
            if (auto* damage = (byte() == '<' ? readMarkup() : readText()))
                return damage;
        }
        while (depth > 0);

        return nullptr;
    }

private:
    std::string_view text;
    size_t pos = 0;
    int depth = 0;
    int nodes = 0;
    bool afterInstruction = false;   // inside the element, since the last instruction, nothing but white space and comments
    // Names of the open elements, innermost at depth - 1, compared against each end tag.
    std::array<std::string_view, maxDepth> open {};

    unsigned char byte (size_t ahead = 0) const noexcept
    {
        // Past the end this yields 0, so lookahead needs no bounds check; code that must tell the
        // end from a byte tests pos itself.
        return pos + ahead < text.size() ? (unsigned char) text[pos + ahead] : (unsigned char) 0;
    }

    bool startsHere (std::string_view s) const noexcept { return text.compare (pos, s.size(), s) == 0; }

    void skipSpace() noexcept
    {
        while (isSpace (byte()))
            ++pos;
    }

    // Moves past the next closing text; false when there is none.
    bool skipPast (std::string_view closing) noexcept
    {
        const auto end = text.find (closing, pos);
        if (end == std::string_view::npos)
            return false;
        pos = end + closing.size();
        return true;
    }

    std::string_view readName() noexcept
    {
        const size_t start = pos;
        // An empty view when the first byte cannot start a name, for example "<1a>"; callers treat
        // that as malformed.
        if (isNameStart (byte()))
            while (isNameChar (byte()))
                ++pos;
        return text.substr (start, pos - start);
    }

    // White space, comments and instructions, then the document element's "<".
    const char* readProlog() noexcept
    {
        for (;;)
        {
            skipSpace();
            if (pos >= text.size())
                return "no element";
            // The longer prefixes "<!--" and "<!DOCTYPE" are tested before the bare "<!" that they
            // share.
            if (startsHere ("<!--"))
            {
                if (! skipPast ("-->"))
                    return "an unclosed comment";
            }
            else if (startsHere ("<?"))
            {
                if (! skipPast ("?>"))
                    return "an unclosed processing instruction";
            }
            else if (startsHere ("<!DOCTYPE"))
                return "a document type declaration";
            else if (startsHere ("<!"))
                return "a declaration before the element";
            else if (byte() != '<')
                return "text before the element";
            else
                return nullptr;
        }
    }

    const char* readMarkup() noexcept
    {
        if (startsHere ("<!--"))
            return skipPast ("-->") ? nullptr : "an unclosed comment";

        if (startsHere ("<?"))
        {
            // Comments and further instructions leave the flag set; any tag or CDATA clears it
            // below, and text that is not white space is refused while it is set.
            afterInstruction = true;
            return skipPast ("?>") ? nullptr : "an unclosed processing instruction";
        }

        afterInstruction = false;

        if (startsHere ("<![CDATA["))
        {
            // Counted before its end is searched, so an unclosed section still uses up a node.
            if (auto* damage = countNode())
                return damage;
            return skipPast ("]]>") ? nullptr : "an unclosed CDATA section";
        }
        if (startsHere ("<!"))
            return "a declaration inside the element";
        if (startsHere ("</"))
            return readEndTag();
        return readStartTag();
    }

    const char* readEndTag() noexcept
    {
        pos += 2;
        if (depth == 0)
            return "an end tag before the element";
        // depth was checked above, so the index is valid. Example: "<a><b></a>" has open[1] ==
        // "b", which differs from "a", so it is refused.
        if (readName() != open[(size_t) depth - 1])
            return "an end tag that does not match its element";
        skipSpace();
        if (byte() != '>')
            return "a malformed end tag";
        ++pos;
        --depth;
        return nullptr;
    }

    const char* countNode() noexcept
    {
        // Pre-increment: with maxNodes 1024, the 1025th node is refused.
        return ++nodes > maxNodes ? "too many elements, attributes and CDATA sections" : nullptr;
    }

    const char* readStartTag() noexcept
    {
        ++pos;
        const auto name = readName();
        if (name.empty())
            return "a tag without a name";
        if (depth == maxDepth)
            return "elements nested too deeply";
        if (auto* damage = countNode())
            return damage;

        for (;;)
        {
            skipSpace();
            if (startsHere ("/>"))
            {
                // A self-closing tag pushes nothing and leaves depth unchanged.
                pos += 2;
                return nullptr;
            }
            if (byte() == '>')
            {
                ++pos;
                open[(size_t) depth++] = name;
                return nullptr;
            }
            if (auto* damage = readAttribute())
                return damage;
        }
    }

    const char* readAttribute() noexcept
    {
        // An empty name at the end of the text means the tag never closed; elsewhere it means a
        // stray byte, such as a comment inside the tag.
        if (readName().empty())
            return pos >= text.size() ? "an unclosed tag" : "a malformed tag";
        if (auto* damage = countNode())
            return damage;

        skipSpace();
        if (byte() != '=')
            return "an attribute without a value";
        ++pos;
        skipSpace();

        const auto quote = byte();
        if (quote != '"' && quote != '\'')
            return "an attribute value without quotes";
        ++pos;

        for (int references = 0;;)
        {
            const auto c = byte();
            if (pos >= text.size())
                return "an unclosed attribute value";
            if (c == quote)
            {
                ++pos;
                return nullptr;
            }
            if (c == '<')
                return "a '<' in an attribute value";
            if (c == '&')
            {
                // Counted per value: with maxValueReferences 16, the 17th '&' is refused.
                if (++references > maxValueReferences)
                    return "too many references in an attribute value";
                if (auto* damage = readReference())
                    return damage;
            }
            else
            {
                ++pos;
            }
        }
    }

    // Text inside the element, up to the next markup.
    const char* readText() noexcept
    {
        if (pos >= text.size())
            return "an unclosed element";

        for (auto c = byte(); pos < text.size() && c != '<'; c = byte())
        {
            if (isSpace (c))
            {
                ++pos;
                continue;
            }

            // The parser skips an instruction as white space and, finding text after
            // it, goes back to the instruction: it would never return.
            if (afterInstruction)
                return "text after a processing instruction";

            if (c == '&')
            {
                if (auto* damage = readReference())
                    return damage;
            }
            else
            {
                ++pos;
            }
        }
        return nullptr;
    }

    // A reference at the '&': one of the five predefined entities, "&#digits;" or
    // "&#xhex;" naming a character XML allows.
    const char* readReference() noexcept
    {
        constexpr const char* malformed = "a malformed or unknown reference";
        ++pos;

        if (byte() != '#')
        {
            // Case must match exactly, so "&AMP;" is refused.
            for (const std::string_view entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            {
                if (startsHere (entity))
                {
                    pos += entity.size();
                    return nullptr;
                }
            }
            return malformed;
        }

        ++pos;
        // Only a lower-case 'x' is accepted: for "&#X41;", 'X' is not a decimal digit, so digits
        // stays 0 and the reference is refused.
        const bool hex = byte() == 'x';
        if (hex)
            ++pos;

        std::uint32_t value = 0;
        int digits = 0;
        for (;; ++pos, ++digits)
        {
            const int digit = hex ? hexValue (byte()) : (isDigit (byte()) ? byte() - '0' : -1);
            if (digit < 0)
                break;
            // Tested before the digit is added, so a ninth hex digit or a thirteenth decimal digit
            // is refused.
            if (digits == (hex ? maxHexDigits : maxDecimalDigits))
                return malformed;
            value = value * (hex ? 16u : 10u) + (std::uint32_t) digit;
            // Refusing at once keeps value within uint32: at most 0x10FFFF * 16 + 15 before this
            // test. Example: "&#x110000;" is refused after its sixth digit.
            if (value > 0x10FFFF)
                return malformed;
        }

        // "&#0;" and "&#xD800;" have digits but name no XML character; "&#65" lacks its ';'. All
        // three are refused.
        if (digits == 0 || byte() != ';' || ! isXmlChar (value))
            return malformed;

        ++pos;
        return nullptr;
    }
};
} // namespace

const char* findDamage (std::string_view text) noexcept
{
    return Reader (text).read();
}

// Every 'e' or 'E' is treated as an exponent mark. After it come an optional sign and a run of
// digits; with no digits, nothing more is appended.
std::string withBoundedExponents (std::string_view text)
{
    constexpr size_t maxExponentDigits = 6;
    std::string out;
    out.reserve (text.size());

    for (size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        out += c;
        ++i;
        if (c != 'e' && c != 'E')
            continue;

        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            out += text[i++];

        const size_t digits = i;
        while (i < text.size() && isDigit ((unsigned char) text[i]))
            ++i;

        // Leading zeros do not count: in "1e0000012" only "12" is significant, so the text is kept
        // as it is.
        size_t significant = digits;
        while (significant < i && text[significant] == '0')
            ++significant;

        if (i - significant > maxExponentDigits)
            out.append (maxExponentDigits, '9');
        else
            out.append (text.substr (digits, i - digits));
    }
    return out;
}

std::optional<std::array<std::optional<double>, 11>> read (const void* data, int sizeInBytes)
{
    // The container holds a 4-byte little-endian magic value, then a 4-byte text length, then the
    // text; at least one byte of text is required.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return std::nullopt;

    const int textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    // The declared length is clipped to the bytes present. Example: with sizeInBytes 100 and a
    // declared 500, limit is 92.
    const int limit = std::min (sizeInBytes - 8, textLength);
    if (limit <= 0)
        return std::nullopt;

    const auto* text = static_cast<const char*> (data) + 8;
    // Cut at the first zero byte, as the parser would see it.
    const std::string_view body (text, (size_t) std::distance (text, std::find (text, text + limit, '\0')));
    if (! juce::CharPointer_UTF8::isValidString (body.data(), (int) body.size()) || findDamage (body) != nullptr)
        return std::nullopt;

    // The framework reads the same container itself, so it parses exactly the text that was
    // checked above.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (KorvaneAudioProcessor::stateTag))
        return std::nullopt;

    std::array<std::optional<double>, 11> values;
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto* id = KorvaneAudioProcessor::parameterIds[i];
        // An absent attribute leaves its slot empty rather than zero.
        if (xml->hasAttribute (id))
            values[i] = juce::String (withBoundedExponents (xml->getStringAttribute (id).toStdString())).getDoubleValue();
    }
    return values;
}
} // namespace oldstateroute
