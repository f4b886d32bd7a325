// Microseconds per KB of loading a saved state of nearly the largest size read (a
// megabyte) made of one construct, for each construct XML has: the parse and, where it
// is read, the values. A refused state costs the parse up to where it is refused; every
// row must stay linear in the state's size, and within a small factor of the others.
#include <benchmark/benchmark.h>

#include <string>

#include "PluginProcessor.h"
#include "StateParser.h"

namespace
{
// Just under the largest state read, leaving room for the tags around the fill.
constexpr size_t targetBytes = stateparser::maxStateBytes - 256;

std::string fill (const std::string& piece)
{
    std::string s;
    s.reserve (targetBytes + piece.size());
    while (s.size() < targetBytes)
        s += piece;
    return s;
}

const std::string openTag = "<MYPLUGINSETTINGS dbLow=\"0.9\">";
const std::string closeTag = "</MYPLUGINSETTINGS>";

juce::MemoryBlock container (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

void load (benchmark::State& state, const std::string& text)
{
    const auto data = container (text);
    const bool readable = KorvaneAudioProcessor::readState (data.getData(), data.getSize()).has_value();
    KorvaneAudioProcessor processor;

    for (auto _ : state)
        processor.setStateInformation (data.getData(), (int) data.getSize());

    // Seconds per millionth of a KB: microseconds per KB.
    const double kilobytes = (double) data.getSize() / 1024.0;
    state.counters["us_per_KB"] = benchmark::Counter ((double) state.iterations() * kilobytes / 1.0e6,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["read"] = readable ? 1.0 : 0.0;
    state.counters["KB"] = kilobytes;
}

void registerAll()
{
    const std::string big = fill ("y");
    const std::pair<const char*, std::string> cases[] = {
        { "white space", openTag + fill (" ") + closeTag },
        { "comments", openTag + fill ("<!-- c -->") + closeTag },
        { "instructions before the element", fill ("<?a?>") + openTag + closeTag },
        { "instructions inside, then a tag", openTag + fill ("<?a?>") + "<a/>" + closeTag },
        { "instructions inside, then text", openTag + fill ("<?a?>") + "x" + closeTag },
        { "document type declaration", "<!DOCTYPE a [<!ENTITY x \"" + big + "\">]>" + openTag + closeTag },
        { "nested elements", openTag + fill ("<a>") },
        { "elements", openTag + fill ("<e/>") + closeTag },
        { "elements, up to the node limit", openTag + fill ("<e/>").substr (0, 4 * (stateparser::maxNodes - 2)) + big + closeTag },
        { "attributes", "<MYPLUGINSETTINGS dbLow=\"0.9\"" + fill (" a=\"\"") + "/>" },
        { "one long attribute value", "<MYPLUGINSETTINGS x=\"" + big + "\" dbLow=\"0.9\"/>" },
        { "a value of references", "<MYPLUGINSETTINGS x=\"" + fill ("&amp;") + "\" dbLow=\"0.9\"/>" },
        { "text", openTag + big + closeTag },
        { "entities in text", openTag + fill ("&amp;") + closeTag },
        { "character references in text", openTag + fill ("&#x41;") + closeTag },
        { "CDATA sections", openTag + fill ("<![CDATA[x]]>") + closeTag },
        { "one CDATA section", openTag + "<![CDATA[" + big + "]]>" + closeTag },
        { "malformed reference at the end", openTag + big + "&#x" },
    };

    for (const auto& [name, text] : cases)
        benchmark::RegisterBenchmark (name, [text = text] (benchmark::State& s) { load (s, text); })->Unit (benchmark::kMillisecond);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    registerAll();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
