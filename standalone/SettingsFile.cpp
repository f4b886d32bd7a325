#include "SettingsFile.h"

#include <expat.h>

#include "InputFiles.h"

#include <string>
#include <vector>

namespace korvane
{
namespace
{
constexpr int maxDepth = 32;
constexpr int maxNodes = 10000;

// PropertiesFile's names for its XML.
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

bool isAsciiName (const char* name) noexcept
{
    auto isStart = [] (char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; };
    if (! isStart (*name))
        return false;
    for (auto* c = name + 1; *c != 0; ++c)
        if (! (isStart (*c) || (*c >= '0' && *c <= '9') || *c == '-' || *c == '.'))
            return false;
    return name[0] != 0 && std::char_traits<char>::length (name) <= 256;
}

class TreeBuilder
{
public:
    explicit TreeBuilder (XML_Parser p) : parser (p) {}

    XML_Parser parser;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<juce::XmlElement*> open;
    int nodes = 0;
    bool failed = false;
    bool closed = false;

    void fail() noexcept
    {
        if (! failed && ! closed)
        {
            failed = true;
            XML_StopParser (parser, XML_FALSE);
        }
    }

    void start (const XML_Char* name, const XML_Char** attributes)
    {
        if (failed || closed)
            return;
        if ((int) open.size() == maxDepth || ! isAsciiName (name))
            return fail();

        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
        for (auto** a = attributes; *a != nullptr; a += 2)
        {
            if (++nodes > maxNodes || ! isAsciiName (a[0]))
                return fail();
            element->setAttribute (juce::String::fromUTF8 (a[0]), juce::String::fromUTF8 (a[1]));
        }
        if (++nodes > maxNodes)
            return fail();

        auto* raw = element.get();
        if (open.empty())
            root = std::move (element);
        else
            open.back()->addChildElement (element.release());
        open.push_back (raw);
    }

    void end()
    {
        if (failed || closed)
            return;
        open.pop_back();
        if (open.empty())
        {
            closed = true;
            XML_StopParser (parser, XML_FALSE);
        }
    }

    static TreeBuilder& of (void* userData) noexcept { return *static_cast<TreeBuilder*> (userData); }
};

extern "C"
{
static void onStart (void* userData, const XML_Char* name, const XML_Char** attributes)
{
    TreeBuilder::of (userData).start (name, attributes);
}

static void onEnd (void* userData, const XML_Char*)
{
    TreeBuilder::of (userData).end();
}

static void onDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    TreeBuilder::of (userData).fail();
}
}

} // namespace

std::unique_ptr<juce::XmlElement> readBoundedXml (std::string_view text)
{
    if (text.size() > SettingsFile::maxFileBytes)
        return {};

    const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"), XML_ParserFree);
    if (parser == nullptr)
        return {};

    TreeBuilder builder (parser.get());
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), onStart, onEnd);
    XML_SetStartDoctypeDeclHandler (parser.get(), onDoctype);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_Parse (parser.get(), text.data(), (int) text.size(), XML_TRUE);

    return builder.closed ? std::move (builder.root) : nullptr;
}

SettingsFile::SettingsFile (juce::File f) : file (std::move (f))
{
    if (! file.exists())
        return;

    const auto contents = InputFiles::readWhole (file.getFullPathName().toStdString(), (std::int64_t) maxFileBytes);
    if (! contents.ok())
    {
        loadError = contents.error;
        return;
    }

    const auto doc = readBoundedXml (std::string_view (reinterpret_cast<const char*> (contents.bytes.data()), contents.bytes.size()));
    if (doc == nullptr || ! doc->hasTagName (fileTag))
    {
        loadError = "it is not a settings file";
        return;
    }

    // As the framework reads its own files: an element inside a value is that value's
    // text, written out again on one line.
    for (auto* e : doc->getChildWithTagNameIterator (valueTag))
    {
        const auto name = e->getStringAttribute (nameAttribute);
        if (name.isEmpty())
            continue;
        auto* child = e->getFirstChildElement();
        getAllProperties().set (name, child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                       : e->getStringAttribute (valueAttribute));
    }
}

void SettingsFile::propertyChanged()
{
    changed = true;
    startTimer (3000);
}

void SettingsFile::timerCallback()
{
    stopTimer();
    saveIfNeeded();
}

bool SettingsFile::saveIfNeeded()
{
    stopTimer();
    if (! changed)
        return true;

    juce::XmlElement doc (fileTag);
    const auto& all = getAllProperties();
    for (int i = 0; i < all.size(); ++i)
    {
        auto* e = doc.createNewChildElement (valueTag);
        e->setAttribute (nameAttribute, all.getAllKeys()[i]);

        // A value that is XML (the audio setup) is kept as an element, as the framework does.
        const auto& value = all.getAllValues()[i];
        if (auto element = value.startsWithChar ('<') ? readBoundedXml (value.toStdString()) : nullptr)
            e->addChildElement (element.release());
        else
            e->setAttribute (valueAttribute, value);
    }

    // writeTo goes through a temporary file that replaces the settings only when complete.
    if (! file.getParentDirectory().createDirectory() || ! doc.writeTo (file))
        return false;

    changed = false;
    return true;
}
} // namespace korvane
