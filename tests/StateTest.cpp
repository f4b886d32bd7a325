#include <gtest/gtest.h>

#include <random>

#include "PluginProcessor.h"
#include "StateText.h"

namespace
{
const juce::String defaultXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTINGS dbEnable=\"1\" dbBand8=\"0\" dbBand16=\"0\" dbBand32=\"1\""
    " dbLow=\"0.5\" dbMid=\"0.5\" dbHigh=\"0.5\" dbIn=\"0.5\" dbFormant=\"0.5\" dbRelease=\"0.5\" dbOut=\"0.5\"/>";

// A container as the host would hand it back: magic, length, text, terminator.
juce::MemoryBlock container (const juce::String& text, int lengthField)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (lengthField);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock container (const juce::String& text)
{
    return container (text, (int) text.getNumBytesAsUTF8() + 1);
}

// Raw bytes, zeros included, behind the magic and a length field that covers them all.
template <size_t n>
juce::MemoryBlock containerOfBytes (const char (&literal)[n])
{
    const std::string bytes (literal, n - 1);
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) bytes.size());
    out.write (bytes.data(), bytes.size());
    return out.getMemoryBlock();
}

juce::MemoryBlock element (const juce::String& attributes, const juce::String& tag = "MYPLUGINSETTINGS")
{
    return container ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + tag + " " + attributes + "/>");
}

std::vector<float> values (KorvaneAudioProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (param->getValue());
    return v;
}

// Counts every value the processor sends to the host.
struct HostRecorder : juce::AudioProcessorListener
{
    int changes = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

void load (KorvaneAudioProcessor& p, const juce::MemoryBlock& m)
{
    p.setStateInformation (m.getData(), (int) m.getSize());
}
} // namespace

TEST (SessionState, NewInstanceSavesTheDefaultContainer)
{
    KorvaneAudioProcessor p;
    juce::MemoryBlock saved;
    saved.append ("junk that must be replaced", 26);
    p.getStateInformation (saved);

    const auto expected = container (defaultXml, 201);
    ASSERT_EQ (saved.getSize(), 210u);
    EXPECT_EQ (saved, expected);
}

TEST (SessionState, RoundTripIsBitExact)
{
    KorvaneAudioProcessor a;
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    for (auto* param : a.getParameters())
        param->setValueNotifyingHost (u (rng));
    a.dbLow->setValueNotifyingHost (0.1f);

    juce::MemoryBlock saved;
    a.getStateInformation (saved);
    // The stored float is written widened to double, not rounded to three decimals.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
    EXPECT_TRUE (text.contains ("dbLow=\"0.1000000014901161\"")) << text;

    KorvaneAudioProcessor b;
    load (b, saved);

    for (int i = 0; i < 11; ++i)
    {
        auto* pa = a.getParameters()[i];
        auto* pb = b.getParameters()[i];
        if (i < 4)
            EXPECT_EQ (pb->getValue(), pa->getValue() >= 0.5f ? 1.0f : 0.0f) << i;
        else
            EXPECT_EQ (pb->getValue(), pa->getValue()) << i;
    }
}

TEST (SessionState, DamagedDataChangesNothing)
{
    const auto good = element ("dbLow=\"0.9\"");
    std::vector<std::pair<const char*, juce::MemoryBlock>> cases;
    cases.push_back ({ "empty", {} });
    cases.push_back ({ "eight bytes", juce::MemoryBlock (good.getData(), 8) });
    auto badMagic = good;
    badMagic[0] = 'X';
    cases.push_back ({ "wrong magic", badMagic });
    cases.push_back ({ "zero length", container ("<MYPLUGINSETTINGS dbLow=\"0.9\"/>", 0) });
    cases.push_back ({ "negative length", container ("<MYPLUGINSETTINGS dbLow=\"0.9\"/>", -5) });
    cases.push_back ({ "not XML", container ("dbLow=0.9 and some words") });
    cases.push_back ({ "other tag", element ("dbLow=\"0.9\"", "OTHERSETTINGS") });
    cases.push_back ({ "truncated XML", container ("<MYPLUGINSETTINGS dbLow=\"0.9") });
    cases.push_back ({ "text ending inside a character reference", container ("<MYPLUGINSETTINGS dbLow=\"0.9\">x&#x2e") });
    cases.push_back ({ "processing instruction before text", container ("<MYPLUGINSETTINGS dbLow=\"0.9\"><a/>0.9<?x y?> text</MYPLUGINSETTINGS>") });
    // The parser reads up to the first zero byte whatever the length says: a reference
    // cut there ran it past the end of its buffer, semicolon after the zero or not.
    cases.push_back ({ "reference cut by a zero byte", containerOfBytes ("<MYPLUGINSETTINGS dbLow=\"0.9\">x&#x\0;</MYPLUGINSETTINGS>") });
    cases.push_back ({ "hex digits cut by a zero byte", containerOfBytes ("<MYPLUGINSETTINGS dbLow=\"0.9\">x&#x41\0;;</MYPLUGINSETTINGS>") });
    // Malformed references anywhere, not only the last one.
    for (const char* reference : { "&#x;", "&#xg1;", "&#X41;", "&#12a;", "&#;", "&;", "& ", "&1a;", "&amp", "&#0;",
                                   "&#xD800;", "&#x110000;", "&#99999999999999999999;", "&#x1F;" })
        cases.push_back ({ reference, container (juce::String ("<MYPLUGINSETTINGS dbLow=\"0.9\">a") + reference
                                                 + "b &amp; c &#65;</MYPLUGINSETTINGS>") });

    for (const auto& [name, data] : cases)
    {
        KorvaneAudioProcessor p;
        p.dbMid->setValueNotifyingHost (0.3f);
        const auto before = values (p);
        HostRecorder host;
        p.addListener (&host);
        load (p, data);
        p.removeListener (&host);
        EXPECT_EQ (values (p), before) << name;
        EXPECT_EQ (host.changes, 0) << name;
    }
}

// What the checks in front of the parser let through, because the parser reads it.
TEST (SessionState, ReadableDocumentsLoad)
{
    const std::pair<const char*, const char*> cases[] = {
        { "stylesheet before the element", "<?xml version=\"1.0\"?><?xml-stylesheet href=\"a.xsl\"?><MYPLUGINSETTINGS dbLow=\"0.9\"/>" },
        { "second declaration", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><MYPLUGINSETTINGS dbLow=\"0.9\"/>" },
        { "comment before the element", "<!-- saved --><MYPLUGINSETTINGS dbLow=\"0.9\"/>" },
        { "instruction inside followed by a tag", "<MYPLUGINSETTINGS dbLow=\"0.9\"><?x y?> <!-- c --> <a/>text</MYPLUGINSETTINGS>" },
        { "comment inside followed by text", "<MYPLUGINSETTINGS dbLow=\"0.9\"><!-- c -->text</MYPLUGINSETTINGS>" },
        { "references", "<MYPLUGINSETTINGS dbLow=\"0.9\" x=\"&lt;&#65;&#x41;&#x10FFFF;&quot;\">&amp;&#9;&#xe9;</MYPLUGINSETTINGS>" },
        { "non-ASCII text", "<MYPLUGINSETTINGS dbLow=\"0.9\">\xe3\x83\x9c\xe3\x82\xb3\xe3\x83\xbc\xe3\x83\x80</MYPLUGINSETTINGS>" },
    };

    for (const auto& [name, text] : cases)
    {
        KorvaneAudioProcessor p;
        load (p, container (juce::String::fromUTF8 (text)));
        EXPECT_FLOAT_EQ (p.dbLow->get(), 0.9f) << name;
    }
}

TEST (SessionState, PartialDocumentSetsWhatItHoldsAndResendsTheRest)
{
    KorvaneAudioProcessor p;
    p.dbBand8->setValueNotifyingHost (0.7f);   // on, but not exactly 1
    p.dbMid->setValueNotifyingHost (0.25f);
    HostRecorder host;
    p.addListener (&host);
    load (p, element ("dbLow=\"0.75\" DBHIGH=\"0.1\" extra=\"1\""));
    p.removeListener (&host);

    EXPECT_FLOAT_EQ (p.dbLow->get(), 0.75f);
    EXPECT_FLOAT_EQ (p.dbMid->get(), 0.25f);
    EXPECT_EQ (p.dbHigh->get(), 0.5f);   // attribute names are case sensitive
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (p.dbBand8)->getValue(), 1.0f);
    EXPECT_EQ (host.changes, 11);
}

struct TextCase
{
    const char* attributes;
    int index;
    float expected;
};

class StateValueText : public ::testing::TestWithParam<TextCase> {};

TEST_P (StateValueText, IsReadAsTheHostWould)
{
    const auto c = GetParam();
    KorvaneAudioProcessor p;
    p.dbLow->setValueNotifyingHost (0.3f);
    load (p, element (c.attributes));
    EXPECT_FLOAT_EQ (p.getParameters()[c.index]->getValue(), c.expected) << c.attributes;
}

INSTANTIATE_TEST_SUITE_P (Table, StateValueText, ::testing::Values (
    TextCase { "dbEnable=\"0.7\"", 0, 0.7f },
    TextCase { "dbEnable=\"abc\"", 0, 0.0f },
    TextCase { "dbLow=\"2\"", 4, 1.0f },
    TextCase { "dbLow=\"-1\"", 4, 0.0f },
    TextCase { "dbLow=\"0.12345\"", 4, 0.123f },
    // Not-a-number and infinity keep the current value rather than reaching the engine.
    TextCase { "dbLow=\"nan\"", 4, 0.3f },
    TextCase { "dbLow=\"inf\"", 4, 0.3f },
    TextCase { "dbLow=\"-inf\"", 4, 0.3f },
    TextCase { "dbEnable=\"nan\"", 0, 1.0f },
    // Finite as a double, infinite as the parameter's float: also kept out.
    TextCase { "dbBand8=\"1e300\"", 1, 0.0f },
    TextCase { "dbEnable=\"-1e39\"", 0, 1.0f },
    TextCase { "dbLow=\"1e300\"", 4, 0.3f },
    // Exponents too long for the framework's int: infinite (kept out) or zero, as they mean.
    TextCase { "dbLow=\"1e0000000001000000000000\"", 4, 0.3f },
    TextCase { "dbLow=\"5e-99999999999999999999\"", 4, 0.0f },
    TextCase { "dbEnable=\"1E+2147483648\"", 0, 1.0f },
    TextCase { "dbLow=\"0.25e000000000000000000000\"", 4, 0.25f }));

TEST (SessionState, LowerCaseTagIsAccepted)
{
    KorvaneAudioProcessor p;
    load (p, element ("dbOut=\"0.2\"", "mypluginsettings"));
    EXPECT_FLOAT_EQ (p.dbOut->get(), 0.2f);
}

TEST (SessionState, LengthBeyondTheDataParsesWhatIsThere)
{
    KorvaneAudioProcessor p;
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTINGS dbIn=\"0.8\"/>";
    load (p, container (text, 100000));
    EXPECT_FLOAT_EQ (p.dbIn->get(), 0.8f);
}

//==============================================================================
// The check in front of the framework's XML parser: one row per construct that the parser
// handles specially, read or refused as StateText.h lists. Read means LOW is set to 0.9;
// refused means nothing changes and nothing is sent to the host. The large rows once
// crashed the parser (recursion) or froze it for seconds (quadratic work).
namespace
{
struct GrammarCase
{
    std::string name;
    std::string text;
    bool read;
};

std::string repeated (const std::string& piece, int times)
{
    std::string s;
    s.reserve (piece.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

const std::string openTag = "<MYPLUGINSETTINGS dbLow=\"0.9\">";
const std::string closeTag = "</MYPLUGINSETTINGS>";

std::string inside (const std::string& content) { return openTag + content + closeTag; }

std::string nested (int depth)   // the document element counts as the first level
{
    return inside (repeated ("<a>", depth - 1) + repeated ("</a>", depth - 1));
}

std::string withNames (int count)   // the element's name and dbLow, then more attributes
{
    std::string attributes;
    for (int i = 2; i < count; ++i)
        attributes += " x" + std::to_string (i) + "=\"\"";
    return "<MYPLUGINSETTINGS dbLow=\"0.9\"" + attributes + "/>";
}

std::string valueWithReferences (int count)
{
    return "<MYPLUGINSETTINGS x=\"" + repeated ("a&amp;", count) + "\" dbLow=\"0.9\"/>";
}

std::vector<GrammarCase> grammarCases()
{
    const std::string selfReference = "<!DOCTYPE a [<!ENTITY x \"&x;\">]><MYPLUGINSETTINGS dbLow=\"&x;\"/>";
    return {
        // Declaration and instructions before the element.
        { "Declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTINGS dbLow=\"0.9\"/>", true },
        { "InstructionsBefore", "<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"a.xsl\"?><MYPLUGINSETTINGS dbLow=\"0.9\"/>", true },
        { "UnclosedInstructionBefore", "<?xml version=\"1.0\" <MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        // Instructions inside the element.
        { "InstructionThenTag", inside ("<?x y?> <!-- c --> <?z?>\n<a/>text"), true },
        { "InstructionThenEndTag", inside ("text<?x y?>"), true },
        { "InstructionThenText", inside ("<a/><?x y?> text"), false },
        { "InstructionCommentThenText", inside ("<?x?><!-- c -->text"), false },
        { "InstructionThenReference", inside ("<?x?>&amp;"), false },
        { "ManyInstructions", inside (repeated ("<?a?>", 40000) + "<a/>"), true },
        { "ManyInstructionsThenText", inside (repeated ("<?a?>", 40000) + "x"), false },
        // Document type declarations: the first is 112 bytes that overflowed the stack.
        { "DoctypeSelfReference", selfReference, false },
        { "DoctypeMutualReference", "<!DOCTYPE a [<!ENTITY x \"&y;\"><!ENTITY y \"&x;\">]><MYPLUGINSETTINGS dbLow=\"&x;\"/>", false },
        { "DoctypeEntityBlowUp", "<!DOCTYPE a [<!ENTITY a \"0.9\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><MYPLUGINSETTINGS dbLow=\"&b;\"/>", false },
        { "DoctypeSystem", "<!DOCTYPE a SYSTEM \"/etc/passwd\"><MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        { "DoctypeParameterEntity", "<!DOCTYPE a [<!ENTITY % p \"x\"> %p;]><MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        { "DoctypeHarmless", "<!DOCTYPE MYPLUGINSETTINGS><MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        { "DoctypeAfterComment", "<!-- c --><!DOCTYPE a><MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        { "OtherDeclarationBefore", "<!ELEMENT a ANY><MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        { "DeclarationInside", inside ("<!DOCTYPE a>"), false },
        // Comments.
        { "CommentsBeforeAndInside", "<!-- saved --><!----><MYPLUGINSETTINGS dbLow=\"0.9\"><!-- <a> & -- -->text</MYPLUGINSETTINGS>", true },
        { "UnclosedCommentBefore", "<!-- <MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        { "UnclosedCommentInside", inside ("<!-- c"), false },
        { "CommentInsideATag", "<MYPLUGINSETTINGS <!-- c --> dbLow=\"0.9\"/>", false },
        { "InstructionInsideATag", "<MYPLUGINSETTINGS <?x?> dbLow=\"0.9\"/>", false },
        // Elements and end tags.
        { "ChildrenAndEndTags", inside ("<a b=\"1\"><c/></a >text<d></d>"), true },
        { "Nested64Deep", nested (statetext::maxDepth), true },
        { "Nested65Deep", nested (statetext::maxDepth + 1), false },
        { "Nested100000Deep", nested (100000), false },
        { "EndTagOfAnotherElement", inside ("<a></b>"), false },
        { "UnclosedElement", openTag + "<a/>text", false },
        { "EndTagBeforeTheElement", "</a><MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        { "GapAfterOpeningBracket", "< MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        // Names, and how many nodes.
        { "AttributesUpToTheLimit", withNames (statetext::maxNodes), true },
        { "AttributesPastTheLimit", withNames (statetext::maxNodes + 1), false },
        { "ManyElements", inside (repeated ("<e/>", 200000)), false },
        { "NonAsciiName", "<MYPLUGINSETTINGS dbLow=\"0.9\" \xc3\xa9t\xc3\xa9=\"1\"/>", false },
        { "NameStartingWithADigit", "<MYPLUGINSETTINGS dbLow=\"0.9\" 1a=\"1\"/>", false },
        // Attributes and their values.
        { "SingleQuotesAndSpaces", "<MYPLUGINSETTINGS dbMid = '0.1' dbLow='0.9'\n/>", true },
        { "ValueWithoutQuotes", "<MYPLUGINSETTINGS dbLow=0.9/>", false },
        { "AttributeWithoutValue", "<MYPLUGINSETTINGS dbMid dbLow=\"0.9\"/>", false },
        { "LessThanInAValue", "<MYPLUGINSETTINGS x=\"<\" dbLow=\"0.9\"/>", false },
        { "UnclosedValue", "<MYPLUGINSETTINGS dbLow=\"0.9/>", false },
        { "ReferencesInAValueUpToTheLimit", valueWithReferences (statetext::maxValueReferences), true },
        { "ReferencesInAValuePastTheLimit", valueWithReferences (statetext::maxValueReferences + 1), false },
        { "LongValue", "<MYPLUGINSETTINGS x=\"" + repeated ("y", 1 << 20) + "\" dbLow=\"0.9\"/>", true },
        // References.
        { "PredefinedEntities", inside ("&amp;&lt;&gt;&quot;&apos;") + "<x a=\"&amp;&lt;&gt;&quot;&apos;\"/>", true },
        { "CharacterReferencesAtMostDigits", inside ("&#x0000004A;&#000000000065;&#x10FFFF;&#9;"), true },
        { "HexReferenceTooLong", inside ("&#x000000041;"), false },
        { "DecimalReferenceTooLong", inside ("&#0000000000065;"), false },
        { "UpperCaseEntity", inside ("&AMP;"), false },
        { "UndefinedEntity", inside ("&nbsp;"), false },
        { "ReferenceToANul", inside ("&#0;"), false },
        { "ManyReferencesInText", inside (repeated ("&amp;&#65;", 100000)), true },
        // CDATA and text.
        { "Cdata", inside ("<![CDATA[<!DOCTYPE a [<!ENTITY x \"&x;\">]> &x; <?p?>]]>"), true },
        { "UnclosedCdata", inside ("<![CDATA[ text"), false },
        { "CdataSectionsUpToTheLimit", "<MYPLUGINSETTINGS dbLow=\"0.9\">" + repeated ("<![CDATA[x]]>", statetext::maxNodes - 2) + closeTag, true },
        { "CdataSectionsPastTheLimit", "<MYPLUGINSETTINGS dbLow=\"0.9\">" + repeated ("<![CDATA[x]]>", statetext::maxNodes - 1) + closeTag, false },
        { "CdataBeforeTheElement", "<![CDATA[x]]><MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        { "TextBeforeTheElement", "0.9 <MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        { "NonAsciiText", inside ("\xe3\x83\x9c\xe3\x82\xb3\xe3\x83\xbc\xe3\x83\x80 \xe2\x80\x83 text"), true },
        // What follows the document element is never read.
        { "AnythingAfterTheElement", "<MYPLUGINSETTINGS dbLow=\"0.9\"/>" + selfReference + "&bogus; <", true },
        { "NoElement", "<?xml version=\"1.0\"?> <!-- nothing -->", false },
    };
}

class StateGrammar : public ::testing::TestWithParam<GrammarCase> {};
} // namespace

TEST_P (StateGrammar, IsReadOrRefusedAsListed)
{
    const auto& c = GetParam();
    const auto data = container (juce::String::fromUTF8 (c.text.data(), (int) c.text.size()));

    juce::String whyNot;
    const bool readable = KorvaneAudioProcessor::readStateXml (data.getData(), (int) data.getSize(), &whyNot) != nullptr;
    EXPECT_EQ (readable, c.read) << whyNot;
    EXPECT_EQ (whyNot.isEmpty(), c.read) << whyNot;

    KorvaneAudioProcessor p;
    const auto before = values (p);
    HostRecorder host;
    p.addListener (&host);
    load (p, data);
    p.removeListener (&host);

    if (c.read)
    {
        EXPECT_FLOAT_EQ (p.dbLow->get(), 0.9f);
    }
    else
    {
        EXPECT_EQ (values (p), before);
        EXPECT_EQ (host.changes, 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Table, StateGrammar, ::testing::ValuesIn (grammarCases()),
                          [] (const auto& param) { return param.param.name; });
