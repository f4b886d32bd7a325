// libFuzzer target: a session's saved state, as arbitrary bytes from a host, handed to
// setStateInformation, and the same bytes as a plain XML document. Whatever the bytes,
// restoring must not crash or hang, must leave every parameter finite and within 0 to 1,
// and the processor must still save a state that it reads back to the same values.
#include <JuceHeader.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "PluginProcessor.h"

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state fuzzer: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static KorvaneAudioProcessor processor;   // one instance, as a host keeps it
    static const juce::MemoryBlock defaults = []
    {
        juce::MemoryBlock b;
        processor.getStateInformation (b);
        return b;
    }();

    processor.setStateInformation (defaults.getData(), (int) defaults.getSize());
    processor.setStateInformation (data, (int) std::min<size_t> (size, (size_t) std::numeric_limits<int>::max()));

    // Every value stays within 0 to 1, switches included.
    for (auto* param : processor.getParameters())
    {
        const float v = param->getValue();
        check (std::isfinite (v), "a parameter is not finite");
        check (v >= 0.0f && v <= 1.0f, "a value left 0 to 1");
    }

    // The text alone, as a person keeps it in a file: read or refused, never more.
    juce::ignoreUnused (KorvaneAudioProcessor::readStateDocument (std::string_view (reinterpret_cast<const char*> (data), size)));

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    juce::Array<float> before;
    for (auto* p : processor.getParameters())
        before.add (p->getValue());

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    for (int i = 0; i < before.size(); ++i)
    {
        // Switches come back as exactly 0 or 1; levels exactly.
        const float v = processor.getParameters()[i]->getValue();
        const float want = i < 4 ? (before[i] >= 0.5f ? 1.0f : 0.0f) : before[i];
        check (v == want, "a saved state did not restore the same values");
    }

    return 0;
}
