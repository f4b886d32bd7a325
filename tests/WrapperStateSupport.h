#pragma once

// A small VST3 host (JUCE's hosting, plus IComponent where it hides the stream) and a small
// LV2 host (lilv, as JUCE's LV2 hosting builds it in) for handing crafted states to the
// built binaries, with what the tests read back: Korvane's values and the process's memory.
#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wrapperstate
{
//==============================================================================
// The built VST3, loaded through JUCE's hosting.
std::unique_ptr<juce::AudioPluginInstance> loadVst3();
Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance&);

// The component's own state (what IComponent::getState writes), and the host-side state
// JUCE's VST3 hosting restores it from: its XML with the state as an "IComponent" chunk.
juce::MemoryBlock componentState (juce::AudioPluginInstance&);
juce::MemoryBlock vst3HostState (const juce::MemoryBlock& componentState);

// Korvane's eleven values as the host sees them, and values that differ from the defaults.
std::vector<float> korvaneValues (juce::AudioPluginInstance&);
const std::vector<float>& customValues();
void setCustomValues (juce::AudioPluginInstance&);
void expectCustomValues (const std::vector<float>& values);

//==============================================================================
// A stream that hands its bytes over at most bytesPerRead at a time, and tells its size
// (ISizeableStream) only when asked to.
class TestStream : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    TestStream (const juce::MemoryBlock& data, int bytesPerRead, bool sizeKnown);
    TestStream();    // empty, for writing

    const std::vector<char>& getBytes() const { return bytes; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kResultFalse; }

private:
    std::vector<char> bytes;
    size_t position = 0;
    int bytesPerRead = INT32_MAX;
    bool sizeKnown = true;
    Steinberg::uint32 references = 1;   // lives on the test's stack
};

//==============================================================================
// The built LV2, instantiated by lilv with the features JUCE's LV2 wrapper requires.
class Lv2Instance
{
public:
    Lv2Instance();
    ~Lv2Instance();

    bool isValid() const { return instance != nullptr; }

    // The state string the plug-in stores (its own state, as the wrapper writes it).
    std::string storedState();

    // Writes a preset file whose state holds this string, as Korvane's own would, then
    // has lilv read it and restore it into the instance, as an LV2 host loads a preset.
    bool restorePresetFile (const std::string& stateString);

private:
    struct Map;
    std::unique_ptr<Map> map;
    void* instance = nullptr;   // LilvInstance
    juce::TemporaryFile presetFile { ".ttl" };

    JUCE_DECLARE_NON_COPYABLE (Lv2Instance)
};

//==============================================================================
// The process's peak resident and address-space sizes; a state may not grow either by
// more than a few hundred megabytes (a lie in a size or a count asks for gigabytes).
struct MemoryPeaks
{
    long long residentKiB = 0, addressSpaceKiB = 0;
};

MemoryPeaks memoryPeaks();
void expectBoundedGrowth (const MemoryPeaks& before);
} // namespace wrapperstate
