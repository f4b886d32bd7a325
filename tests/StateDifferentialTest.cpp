// Saved states are read by expat and a number reader of our own; before, they were read
// by a check in front of the framework's XML parser and its number parsing. What that
// route read legitimately, the new one reads to the same eleven values: the forms hosts,
// people and other tools write, and every seed of the state fuzzer's corpus.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>

#include "NumberText.h"
#include "OldStateRoute.h"
#include "PluginProcessor.h"

namespace
{
std::string containerOf (const std::string& text)
{
    std::string data = "VC2!";
    const auto n = (std::uint32_t) text.size();
    for (int i = 0; i < 4; ++i)
        data += (char) ((n >> (8 * i)) & 0xff);
    return data + text + '\0';
}

bool sameNumber (double a, double b)
{
    return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof a) == 0;
}

// Both routes on one state: when both read it, they read the same values. Returns why
// the new route refused it, if it did.
juce::String expectSameValues (const std::string& name, const std::string& data)
{
    const auto before = oldstateroute::read (data.data(), (int) data.size());
    juce::String whyNot;
    const auto now = KorvaneAudioProcessor::readState (data.data(), data.size(), &whyNot);
    if (! before || ! now)
        return whyNot;

    for (size_t i = 0; i < before->size(); ++i)
    {
        EXPECT_EQ ((*now)[i].has_value(), (*before)[i].has_value()) << name << " " << KorvaneAudioProcessor::parameterIds[i];
        if ((*now)[i] && (*before)[i])
            EXPECT_TRUE (sameNumber (*(*now)[i], *(*before)[i]))
                << name << " " << KorvaneAudioProcessor::parameterIds[i] << ": " << *(*now)[i] << " != " << *(*before)[i];
    }
    return {};
}

// When the old route read it, the new one reads it too, to the same values.
void expectSameReading (const std::string& name, const std::string& data)
{
    ASSERT_TRUE (oldstateroute::read (data.data(), (int) data.size()).has_value()) << name << ": the old route should read it";
    const auto whyNot = expectSameValues (name, data);
    EXPECT_TRUE (whyNot.isEmpty()) << name << ": " << whyNot;
}

// Whether an exponent has more significant digits than the framework's int can sum.
bool hasLongExponent (const std::string& t)
{
    for (size_t i = 0; i < t.size(); ++i)
    {
        if (t[i] != 'e' && t[i] != 'E')
            continue;
        size_t k = i + 1;
        if (k < t.size() && (t[k] == '+' || t[k] == '-'))
            ++k;
        while (k < t.size() && t[k] == '0')
            ++k;
        size_t digits = 0;
        while (k + digits < t.size() && t[k + digits] >= '0' && t[k + digits] <= '9')
            ++digits;
        if (digits > 8)
            return true;
    }
    return false;
}

std::string element (const std::string& attributes)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTINGS " + attributes + "/>";
}
} // namespace

TEST (StateRoutes, LegitimateFormsReadTheSame)
{
    juce::MemoryBlock saved;
    KorvaneAudioProcessor written;
    written.dbLow->setValueNotifyingHost (0.1f);
    written.dbOut->setValueNotifyingHost (0.777f);
    written.getStateInformation (saved);

    const std::pair<const char*, std::string> cases[] = {
        { "what the processor writes", std::string (static_cast<const char*> (saved.getData()), saved.getSize()) },
        { "pretty-printed", containerOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<MYPLUGINSETTINGS dbEnable=\"1\"\n    dbLow=\"0.25\"\n    dbOut=\"0.75\"/>\n") },
        { "CRLF", containerOf ("<?xml version=\"1.0\"?>\r\n<MYPLUGINSETTINGS\r\n dbLow=\"0.25\"\r\n dbMid='0.125'/>\r\n") },
        { "single quotes, reordered", containerOf ("<MYPLUGINSETTINGS dbOut='0.2' dbLow='0.3' dbEnable='0'/>") },
        { "unknown attributes", containerOf (element ("dbLow=\"0.4\" colour=\"blue\" DBLOW=\"0.9\" x=\"&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;\"")) },
        { "child elements and text", containerOf ("<MYPLUGINSETTINGS dbLow=\"0.1\"><dbMid>0.9</dbMid>text<x dbHigh=\"1\"/></MYPLUGINSETTINGS>") },
        { "comments", containerOf ("<!-- saved by hand --><MYPLUGINSETTINGS dbLow=\"0.6\"><!-- c --></MYPLUGINSETTINGS>") },
        { "lower-case tag", containerOf ("<mypluginsettings dbLow=\"0.6\"/>") },
        { "references in values", containerOf (element ("dbLow=\"&#48;.3\" dbMid=\"0&#x2e;6\" dbHigh=\"&#x20;0.5\"")) },
        { "length past the data", containerOf (element ("dbLow=\"0.6\"")).substr (0, 4) + std::string ("\xff\xff\x00\x00", 4)
                                      + element ("dbLow=\"0.6\"") + '\0' },
        // The loader's table of value texts.
        { "value texts", containerOf (element ("dbEnable=\"0.7\" dbBand8=\"abc\" dbLow=\"2\" dbMid=\"-1\" dbHigh=\"0.12345\" dbIn=\"nan\" "
                                               "dbFormant=\"inf\" dbRelease=\"-inf\" dbOut=\"1e300\"")) },
        { "more value texts", containerOf (element ("dbEnable=\"NaN\" dbBand8=\"\" dbBand16=\"0x10\" dbBand32=\"1,5\" dbLow=\" 0.7\" "
                                                    "dbMid=\"1e-400\" dbHigh=\"0.5.5\" dbIn=\"+.5\" dbFormant=\"-0\" dbRelease=\"5.\" dbOut=\"00.25e1\"")) },
        { "exponents", containerOf (element ("dbEnable=\"1e\" dbBand8=\"1e+\" dbLow=\"2.5e-1\" dbMid=\"25E-2\" dbHigh=\"1e0000000001000000000000\" "
                                             "dbIn=\"5e-99999999999999999999\" dbFormant=\"0.25e000000000000000000000\" dbOut=\"0.000000000000000000000012\"")) },
        { "many digits", containerOf (element ("dbLow=\"0.1000000014901161\" dbMid=\"0.12345678901234567890123\" "
                                               "dbHigh=\"12345678901234567890123e-22\" dbIn=\"0.00000000000000000000000000000000000000000000000000001\"")) },
    };

    for (const auto& [name, data] : cases)
        expectSameReading (name, data);
}

// The corpus is mostly what fuzzing made of a few states. A seed the old route read is
// either read to the same values now, or refused as XML that is not well-formed (the
// framework's parser let much through: a mangled declaration, an attribute twice) or as a
// value too long to be one of ours; never read to other values.
TEST (StateRoutes, FuzzCorpusReadsTheSameOrRefuses)
{
    const std::filesystem::path seeds = std::filesystem::path (KORVANE_FUZZ_DIR) / "seeds" / "state";
    int same = 0;
    std::map<juce::String, int> refusals;

    for (const auto& entry : std::filesystem::directory_iterator (seeds))
    {
        std::ifstream in (entry.path(), std::ios::binary);
        const std::string data ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        if (! oldstateroute::read (data.data(), (int) data.size()))
            continue;

        const auto whyNot = expectSameValues (entry.path().filename().string(), data);
        if (whyNot.isEmpty())
            ++same;
        else
            ++refusals[whyNot];
    }

    // What a refusal may be: expat's words for XML that is not well-formed, or our cap.
    const juce::StringArray expected { "a value too long", "XML declaration not well-formed", "not well-formed (invalid token)",
                                       "duplicate attribute", "mismatched tag", "syntax error", "unclosed token",
                                       "XML or text declaration not at start of entity", "reference to invalid character number",
                                       "undefined entity", "junk after document element", "no element found",
                                       "partial character", "reserved prefix (xml) must not be undeclared or bound to another namespace name" };
    std::cout << "seeds the old route read: " << same << " read to the same values";
    for (const auto& [why, count] : refusals)
    {
        std::cout << ", " << count << " refused (" << why << ")";
        EXPECT_TRUE (expected.contains (why)) << why;
    }
    std::cout << "\n";
    EXPECT_GT (same, 50) << "is the corpus there?";
}

// The regressions once hung or crashed the framework's parser: only the new route reads
// them, and refuses them or reads them within 0 to 1 like any state.
TEST (StateRoutes, RegressionsAreReadOrRefused)
{
    for (const auto& entry : std::filesystem::directory_iterator (std::filesystem::path (KORVANE_FUZZ_DIR) / "regressions" / "state"))
    {
        std::ifstream in (entry.path(), std::ios::binary);
        const std::string data ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        KorvaneAudioProcessor p;
        p.setStateInformation (data.data(), (int) data.size());
        for (auto* param : p.getParameters())
            EXPECT_TRUE (param->getValue() >= 0.0f && param->getValue() <= 1.0f) << entry.path().filename();
    }
}

// The number reader against the framework's, on texts a table can list and on random ones.
TEST (StateRoutes, NumbersReadAsTheFrameworkReadsThem)
{
    std::vector<std::string> texts = {
        "0.5", "1.0", "0", "-0", "-0.0", "+1", "  \t\n3.25", "1e", "1e+", "1E-5", ".5", "5.", ".", "-.", "-.e5", "0.e5",
        "nan", "NAN", "-nan", "nanx", "na", "inf", "-Inf", "infinity", "in", "abc", "", " ", "0x1p3", "1,5", "1.2.3",
        "123456789012345678", "1234567890123456789", "12345678901234567890123456789", "0.000000000000000000000000123",
        "1e308", "1.7976931348623157e308", "1.8e308", "4.9e-324", "2e-324", "1e-308", "1e309", "1e-309", "1e-400",
        "99999999999999999999e290", "0.1000000014901161", "0.30000001192092896", "7e-1", "-7E+0", "000000000000000000001.5",
    };

    std::mt19937 rng (27);
    const std::string alphabet = "0123456789012345678901234567890123456789.eE+- \tx";
    for (int i = 0; i < 20000; ++i)
    {
        std::string t;
        const int length = (int) (rng() % 30);
        for (int k = 0; k < length; ++k)
            t += alphabet[rng() % alphabet.size()];
        texts.push_back (t);
    }

    for (const auto& t : texts)
    {
        // The framework overflows an int on a long exponent: only ours is defined there.
        if (hasLongExponent (t))
            continue;
        const double framework = juce::String (t).getDoubleValue();
        const double ours = numbertext::readNumber (t);
        EXPECT_TRUE (sameNumber (ours, framework) || (ours == 0.0 && framework == 0.0)) << "'" << t << "': " << ours << " != " << framework;
    }
}
