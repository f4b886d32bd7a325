#include "StateParser.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace stateparser
{
namespace
{

std::uint32_t littleEndian32 (const unsigned char* p) noexcept
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

bool equalsIgnoringAsciiCase (std::string_view a, std::string_view b) noexcept
{
    auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(), [&] (char x, char y) { return lower (x) == lower (y); });
}

Reading refused (const char* why)
{
    Reading r;
    r.refusal = why;
    return r;
}

struct ParserDeleter
{
    void operator() (XML_Parser p) const noexcept { XML_ParserFree (p); }
};

// What the handlers share: the parser, what is asked for, and what was found.
class Parse
{
public:
    Parse (XML_Parser p, std::string_view t, const std::vector<std::string_view>& n)
        : parser (p), tag (t), names (n)
    {
        reading.values.resize (names.size());
    }

    XML_Parser parser;
    std::string_view tag;
    const std::vector<std::string_view>& names;
    Reading reading;
    int depth = 0;
    int nodes = 0;
    bool elementClosed = false;
    const char* refusal = nullptr;

    bool stopped() const noexcept { return refusal != nullptr || elementClosed; }

    void refuse (const char* why) noexcept
    {
        if (! stopped())
        {
            refusal = why;
            XML_StopParser (parser, XML_FALSE);
        }
    }

    void startElement (const XML_Char* name, const XML_Char** attributes)
    {
        if (stopped())
            return;
        if (depth == maxDepth)
            return refuse ("elements nested too deeply");
        if (std::char_traits<char>::length (name) > maxNameBytes)
            return refuse ("a name too long");

        // Attributes come as name, value, name, value, ..., nullptr.
        for (auto** a = attributes; *a != nullptr; a += 2)
        {
            ++nodes;
            if (std::char_traits<char>::length (a[0]) > maxNameBytes)
                return refuse ("a name too long");
        }
        if (++nodes > maxNodes)
            return refuse ("too many elements and attributes");

        if (depth++ > 0)
            return;

        if (! equalsIgnoringAsciiCase (name, tag))
            return refuse ("another plug-in's element");

        for (auto** a = attributes; *a != nullptr; a += 2)
        {
            const auto found = std::find (names.begin(), names.end(), std::string_view (a[0]));
            if (found == names.end())
                continue;

            const std::string_view value (a[1]);
            if (value.size() > maxValueBytes)
                return refuse ("a value too long");
            reading.values[(size_t) (found - names.begin())] = std::string (value);
        }
    }

    void endElement()
    {
        if (stopped())
            return;
        if (--depth == 0)
        {
            // Whatever follows the document element is never read.
            elementClosed = true;
            XML_StopParser (parser, XML_FALSE);
        }
    }

    static Parse& of (void* userData) noexcept { return *static_cast<Parse*> (userData); }
};

extern "C"
{
static void onStartElement (void* userData, const XML_Char* name, const XML_Char** attributes)
{
    Parse::of (userData).startElement (name, attributes);
}

static void onEndElement (void* userData, const XML_Char*)
{
    Parse::of (userData).endElement();
}

// A saved state never holds a document type; with one come entities, which may expand
// or reach for files.
static void onDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    Parse::of (userData).refuse ("a document type declaration");
}

static void onEntityDeclaration (void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*)
{
    Parse::of (userData).refuse ("an entity declaration");
}

static int onExternalEntity (XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
{
    return XML_STATUS_ERROR;
}
}
} // namespace

Reading readDocument (std::string_view text, std::string_view tag, const std::vector<std::string_view>& names)
{
    if (text.size() > maxStateBytes)
        return refused ("a state larger than a megabyte");

    // The text is UTF-8 whatever its declaration says, as the container promises.
    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return refused ("no memory to read it");

    Parse parse (parser.get(), tag, names);
    XML_SetUserData (parser.get(), &parse);
    XML_SetElementHandler (parser.get(), onStartElement, onEndElement);
    XML_SetStartDoctypeDeclHandler (parser.get(), onDoctype);
    XML_SetEntityDeclHandler (parser.get(), onEntityDeclaration);
    XML_SetExternalEntityRefHandler (parser.get(), onExternalEntity);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    const auto status = XML_Parse (parser.get(), text.data(), (int) text.size(), XML_TRUE);

    if (parse.refusal != nullptr)
        return refused (parse.refusal);
    if (parse.elementClosed)
        return std::move (parse.reading);
    if (status == XML_STATUS_ERROR)
        return refused (XML_ErrorString (XML_GetErrorCode (parser.get())));   // expat's own words, static text
    return refused ("no element");
}

bool isContainer (const void* data, size_t size) noexcept
{
    return data != nullptr && size >= 4 && littleEndian32 (static_cast<const unsigned char*> (data)) == containerMagic;
}

Reading readContainer (const void* data, size_t size, std::string_view tag, const std::vector<std::string_view>& names)
{
    if (size <= containerHeaderBytes || ! isContainer (data, size))
        return refused ("not a state container");
    if (size > maxStateBytes + containerHeaderBytes + 1)
        return refused ("a state larger than a megabyte");

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto textLength = (std::int32_t) littleEndian32 (bytes + 4);
    if (textLength <= 0)
        return refused ("an empty text");

    // The text ends at its length or its first zero byte, and never past the data.
    const auto limit = std::min (size - containerHeaderBytes, (size_t) textLength);
    const auto* text = reinterpret_cast<const char*> (bytes + containerHeaderBytes);
    const auto* end = std::find (text, text + limit, '\0');
    return readDocument (std::string_view (text, (size_t) (end - text)), tag, names);
}
} // namespace stateparser
