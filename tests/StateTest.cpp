#include <gtest/gtest.h>

#include <random>

#include "PluginProcessor.h"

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
    TextCase { "dbLow=\"1e300\"", 4, 0.3f }));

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
