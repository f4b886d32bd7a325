#include <gtest/gtest.h>

#include <random>

#include "PluginProcessor.h"
#include "StateParser.h"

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

// Well-formed documents in the forms people and other programs write them.
TEST (SessionState, ReadableDocumentsLoad)
{
    const std::pair<const char*, const char*> cases[] = {
        { "stylesheet before the element", "<?xml version=\"1.0\"?><?xml-stylesheet href=\"a.xsl\"?><MYPLUGINSETTINGS dbLow=\"0.9\"/>" },
        { "pretty-printed, CRLF", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<MYPLUGINSETTINGS\r\n    dbMid=\"0.5\"\r\n    dbLow=\"0.9\"\r\n/>\r\n" },
        { "another declared encoding (the text is UTF-8 all the same)", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><MYPLUGINSETTINGS dbLow=\"0.9\"/>" },
        { "byte order mark", "\xef\xbb\xbf<MYPLUGINSETTINGS dbLow=\"0.9\"/>" },
        { "instruction inside followed by text", "<MYPLUGINSETTINGS dbLow=\"0.9\"><a/>0.9<?x y?> text</MYPLUGINSETTINGS>" },
        { "many references in an unknown attribute", "<MYPLUGINSETTINGS x=\"&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;\" dbLow=\"0.9\"/>" },
        { "non-ASCII attribute name", "<MYPLUGINSETTINGS \xc3\xa9t\xc3\xa9=\"1\" dbLow=\"0.9\"/>" },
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
    TextCase { "dbLow=\"0.25e000000000000000000000\"", 4, 0.25f },
    // A long mantissa means what it says: 3 with forty zeros, times 10 to the -42.
    TextCase { "dbLow=\"30000000000000000000000000000000000000000e-42\"", 4, 0.03f },
    TextCase { "dbLow=\" \t0.75xyz\"", 4, 0.75f },
    TextCase { "dbLow=\"-.5e1\"", 4, 0.0f },
    // A switch is given values within 0 to 1 only, and reads as on from 0.5.
    TextCase { "dbEnable=\"5\"", 0, 1.0f },
    TextCase { "dbBand8=\"0.5\"", 1, 0.5f },
    TextCase { "dbBand8=\"-2\"", 1, 0.0f }));

// Hosts are told normalised values only, whatever the state says.
TEST (SessionState, HostIsToldValuesWithinZeroToOne)
{
    struct Values : juce::AudioProcessorListener
    {
        std::vector<float> sent;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float v) override { sent.push_back (v); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } host;

    KorvaneAudioProcessor p;
    p.addListener (&host);
    load (p, element ("dbEnable=\"5\" dbBand8=\"-3\" dbBand16=\"1e30\" dbLow=\"7\" dbOut=\"-0.5\""));
    p.removeListener (&host);

    ASSERT_EQ (host.sent.size(), 11u);
    for (auto v : host.sent)
        EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << v;
    EXPECT_TRUE (p.dbEnable->get());
    EXPECT_FALSE (p.dbBand8->get());
}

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
// The parser's table: one row per kind of markup, and the forms that were once used to
// get damaging text past a check in front of a trusting parser. Read means LOW is set to
// 0.9; refused means nothing changes and nothing is sent to the host.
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

std::string withNodes (int count)   // the element, dbLow, then more attributes
{
    std::string attributes;
    for (int i = 2; i < count; ++i)
        attributes += " x" + std::to_string (i) + "=\"\"";
    return "<MYPLUGINSETTINGS dbLow=\"0.9\"" + attributes + "/>";
}

std::vector<GrammarCase> grammarCases()
{
    const std::string selfReference = "<!DOCTYPE a [<!ENTITY x \"&x;\">]><MYPLUGINSETTINGS dbLow=\"&x;\"/>";
    const std::string overlongLessThan = "\xc0\xbc";   // '<' in two bytes: not UTF-8
    return {
        // Declaration and instructions.
        { "Declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTINGS dbLow=\"0.9\"/>", true },
        { "InstructionsBeforeAndInside", "<?a b?>\n<MYPLUGINSETTINGS dbLow=\"0.9\"><?x y?>text<?z?><a/></MYPLUGINSETTINGS>", true },
        { "ManyInstructions", inside (repeated ("<?a?>", 40000) + "x"), true },
        { "SecondDeclaration", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        { "UnclosedInstruction", "<?xml version=\"1.0\" <MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        { "InstructionWithoutTarget", "<?><MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        { "InstructionOverlappingItsEnd", inside ("<?>?> text"), false },
        // Document types: never read, harmless or not.
        { "DoctypeSelfReference", selfReference, false },
        { "DoctypeEntityBlowUp", "<!DOCTYPE a [<!ENTITY a \"0.9\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><MYPLUGINSETTINGS dbLow=\"&b;\"/>", false },
        { "DoctypeSystem", "<!DOCTYPE a SYSTEM \"/etc/passwd\"><MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        { "DoctypeParameterEntity", "<!DOCTYPE a [<!ENTITY % p \"x\"> %p;]><MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        { "DoctypeHarmless", "<!DOCTYPE MYPLUGINSETTINGS><MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        { "DeclarationInside", inside ("<!DOCTYPE a>"), false },
        // Comments, and an opener whose end overlaps it.
        { "Comments", "<!-- saved --><!----><MYPLUGINSETTINGS dbLow=\"0.9\"><!-- <a> & - -->text</MYPLUGINSETTINGS>", true },
        // An opener whose end overlaps it is a comment up to the next "-->": what it hides
        // is never read.
        { "CommentOverlappingItsEnd", "<!-->" + inside ("") + "<!DOCTYPE a [<!ENTITY x \"0.1\">]> -->" + inside (""), true },
        { "CommentOverlappingItsEndBeforeNesting", "<!-->" + inside ("") + "-->" + nested (100000), false },
        { "UnclosedComment", inside ("<!-- c"), false },
        { "CommentInsideATag", "<MYPLUGINSETTINGS <!-- c --> dbLow=\"0.9\"/>", false },
        // Elements.
        { "ChildrenAndEndTags", inside ("<a b=\"1\"><c/></a >text<d></d>"), true },
        { "NestedToTheLimit", nested (stateparser::maxDepth), true },
        { "NestedPastTheLimit", nested (stateparser::maxDepth + 1), false },
        { "Nested100000Deep", nested (100000), false },
        { "EndTagOfAnotherElement", inside ("<a></b>"), false },
        { "UnclosedElement", openTag + "<a/>text", false },
        { "OtherTag", "<OTHERSETTINGS dbLow=\"0.9\"/>", false },
        { "NodesUpToTheLimit", withNodes (stateparser::maxNodes), true },
        { "NodesPastTheLimit", withNodes (stateparser::maxNodes + 1), false },
        { "ManyElements", inside (repeated ("<e/>", 200000)), false },
        { "LongName", "<MYPLUGINSETTINGS dbLow=\"0.9\" " + repeated ("n", (int) stateparser::maxNameBytes + 1) + "=\"1\"/>", false },
        // Attributes.
        { "SingleQuotesAndSpaces", "<MYPLUGINSETTINGS dbMid = '0.1' dbLow='0.9'\n/>", true },
        { "DuplicateAttribute", "<MYPLUGINSETTINGS dbLow=\"0.9\" dbLow=\"0.1\"/>", false },
        { "ValueWithoutQuotes", "<MYPLUGINSETTINGS dbLow=0.9/>", false },
        { "LessThanInAValue", "<MYPLUGINSETTINGS x=\"<\" dbLow=\"0.9\"/>", false },
        { "LongUnknownValue", "<MYPLUGINSETTINGS x=\"" + repeated ("&amp;y", 20000) + "\" dbLow=\"0.9\"/>", true },
        { "ValueTooLongToBeANumber", "<MYPLUGINSETTINGS dbLow=\"0.9" + repeated ("0", (int) stateparser::maxValueBytes) + "\"/>", false },
        // References.
        { "PredefinedAndCharacterReferences", inside ("&amp;&lt;&gt;&quot;&apos;&#x10FFFF;&#000000000065;") + "<x a=\"&#x41;\"/>", true },
        { "UpperCaseEntity", inside ("&AMP;"), false },
        { "UndefinedEntity", inside ("&nbsp;"), false },
        { "ReferenceToANul", inside ("&#0;"), false },
        { "ReferenceToASurrogate", inside ("&#xD800;"), false },
        // CDATA and text.
        { "Cdata", inside ("<![CDATA[<!DOCTYPE a [<!ENTITY x \"&x;\">]> &x; <?p?>]]>"), true },
        { "UnclosedCdata", inside ("<![CDATA[ text"), false },
        { "TextBeforeTheElement", "0.9 <MYPLUGINSETTINGS dbLow=\"0.9\"/>", false },
        { "NonAsciiText", inside ("\xe3\x83\x9c\xe3\x82\xb3\xe3\x83\xbc\xe3\x83\x80 \xe2\x80\x83 text"), true },
        // Bytes that are not UTF-8, overlong forms of markup among them.
        { "OverlongMarkup", inside (overlongLessThan + "?x?" + overlongLessThan.substr (0, 1)) , false },
        { "ManyOverlongForms", inside (repeated (overlongLessThan + "a>", 3000)), false },
        { "Latin1Text", inside ("caf\xe9"), false },
        { "TruncatedSequence", inside ("\xe3\x83"), false },
        // What follows the document element is never read.
        { "AnythingAfterTheElement", "<MYPLUGINSETTINGS dbLow=\"0.9\"/>" + selfReference + "&bogus; < \xc0\xbc", true },
        { "NoElement", "<?xml version=\"1.0\"?> <!-- nothing -->", false },
        { "Empty", "", false },
        // The whole state is bounded.
        { "LargerThanAMegabyte", inside (std::string (stateparser::maxStateBytes, ' ')), false },
    };
}

// The bytes as they are (juce::String would mend those that are not UTF-8).
juce::MemoryBlock rawContainer (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

class StateGrammar : public ::testing::TestWithParam<GrammarCase> {};
} // namespace

TEST_P (StateGrammar, IsReadOrRefused)
{
    const auto& c = GetParam();
    const auto raw = rawContainer (c.text);

    juce::String whyNot;
    const bool readable = KorvaneAudioProcessor::readState (raw.getData(), raw.getSize(), &whyNot).has_value();
    EXPECT_EQ (readable, c.read) << whyNot;
    EXPECT_EQ (whyNot.isEmpty(), c.read) << whyNot;

    KorvaneAudioProcessor p;
    const auto before = values (p);
    HostRecorder host;
    p.addListener (&host);
    load (p, raw);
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

// The same reading for the XML text alone, as a person keeps it in a file.
TEST (SessionState, DocumentAloneReadsLikeTheContainer)
{
    for (const auto& c : grammarCases())
    {
        const auto data = rawContainer (c.text);
        EXPECT_EQ (KorvaneAudioProcessor::readStateDocument (c.text).has_value(),
                   KorvaneAudioProcessor::readState (data.getData(), data.getSize()).has_value()) << c.name;
    }
}
