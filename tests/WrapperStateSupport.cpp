/*
 * Loads the built plug-in binaries as a VST3 through JUCE's hosting and as an LV2 through lilv,
 * then moves state into and out of them so tests can compare parameter values before and after. On
 * the VST3 side, componentState has the component write into an empty TestStream, vst3HostState
 * wraps those bytes in the form setStateInformation reads, and korvaneValues reads the eleven
 * named parameters back. TestStream is an in-memory IBStream that can cap each read and hide its
 * size. Lv2Instance owns a lilv world and a URID map whose features go to every instantiate, save
 * and restore call.
 */
#include "WrapperStateSupport.h"

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <dlfcn.h>

namespace wrapperstate
{
namespace
{
// The order is shared with customValues and with the vector korvaneValues returns, index for
// index; names must equal getName (100) exactly.
const char* const parameterNames[] = { "Enable", "Band8", "Band16", "Band32", "LOW", "MID", "HIGH", "IN", "FORMANT", "RELEASE", "OUT" };

#if KORVANE_PIN_PLUGIN_BINARIES
// Under AddressSanitizer the binaries stay mapped once loaded, so that what their statics
// hold at exit is not reported as a leak of a library that is gone.
void pinBinaries()
{
    // The function-local static runs the dlopen calls once per process, however often loadVst3 and
    // Lv2Instance call this; RTLD_NODELETE keeps each library mapped after the hosts close their
    // own handles.
    static const bool pinned = []
    {
        // Each path is tried on its own: a failure is recorded as a non-fatal test failure and the
        // loop still tries the other path.
        for (const auto& path : { juce::String (KORVANE_VST3_BINARY_DIR) + "/Korvane.so",
                                  juce::String (KORVANE_LV2_BUNDLE) + "/libKorvane.so" })
            if (dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_NODELETE) == nullptr)
                ADD_FAILURE() << "cannot pin " << path << ": " << dlerror();
        // The value only forces the static to initialise; it is always true.
        return true;
    }();
    juce::ignoreUnused (pinned);
}
#else
void pinBinaries() {}
#endif
} // namespace

//==============================================================================
std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    pinBinaries();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // The bundle folder, two levels above the binary.
    const auto bundle = juce::File (KORVANE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    // Only the first type found is instantiated, at 48 kHz with 512-sample blocks, the same
    // settings setCustomValues prepares with.
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        ADD_FAILURE() << "no VST3 found at " << bundle.getFullPathName();
        // An empty pointer is the failure signal; callers assert on it.
        return {};
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    if (instance == nullptr)
        ADD_FAILURE() << "could not load " << bundle.getFullPathName() << ": " << error;
    return instance;
}

// Returns null when the visitor is never called with a VST3 client, as for an instance of another
// format.
Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& p)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    p.getExtensions (visitor);
    return visitor.component;
}

// Returns an empty block both when there is no component and when getState fails, so callers test
// isEmpty rather than a reason.
juce::MemoryBlock componentState (juce::AudioPluginInstance& p)
{
    auto* component = componentOf (p);
    if (component == nullptr)
        return {};
    TestStream stream;
    if (component->getState (&stream) != Steinberg::kResultOk)
        return {};
    return { stream.getBytes().data(), stream.getBytes().size() };
}

juce::MemoryBlock vst3HostState (const juce::MemoryBlock& state)
{
    // One IComponent child holds the state as base-64 text; copyXmlToBinary then gives the binary
    // form setStateInformation takes.
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (xml, result);
    return result;
}

// A name with no matching parameter contributes -1, outside the normalised 0 to 1 range, so any
// comparison with customValues fails instead of the vector getting shorter; if "OUT" were missing,
// the last entry would be -1.
std::vector<float> korvaneValues (juce::AudioPluginInstance& p)
{
    std::vector<float> values;
    for (auto* name : parameterNames)
    {
        const auto& params = p.getParameters();
        const auto found = std::find_if (params.begin(), params.end(), [name] (auto* param) { return param->getName (100) == name; });
        values.push_back (found != params.end() ? (*found)->getValue() : -1.0f);
    }
    return values;
}

const std::vector<float>& customValues()
{
    // Normalised values in parameterNames order: "Enable", "Band8" and "Band16" get 1, "Band32"
    // gets 0.
    static const std::vector<float> values { 1, 1, 1, 0, 0.25f, 0.75f, 0.125f, 0.625f, 0.875f, 0.375f, 0.25f };
    return values;
}

// A value goes to every parameter with that name; names with no match are skipped silently and
// later show up as -1 in korvaneValues.
void setCustomValues (juce::AudioPluginInstance& p)
{
    for (size_t i = 0; i < customValues().size(); ++i)
        for (auto* param : p.getParameters())
            if (param->getName (100) == parameterNames[i])
                param->setValueNotifyingHost (customValues()[i]);

    // The values reach the processor with the next block, as in a host.
    p.prepareToPlay (48000.0, 512);
    // Sized to the larger of the input and output counts so processBlock has a channel for every
    // bus; cleared so only silence is processed.
    juce::AudioBuffer<float> block (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 512);
    block.clear();
    juce::MidiBuffer midi;
    p.processBlock (block, midi);
    // Pairs the prepareToPlay above, leaving the instance unprepared again.
    p.releaseResources();
}

void expectCustomValues (const std::vector<float>& values)
{
    // An ASSERT returns at a size mismatch, before the loop could index customValues past its end.
    ASSERT_EQ (values.size(), customValues().size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (values[i], customValues()[i], 1e-3) << parameterNames[i];
}

//==============================================================================
TestStream::TestStream (const juce::MemoryBlock& data, int perRead, bool knowsSize)
    : bytes ((const char*) data.getData(), (const char*) data.getData() + data.getSize()),
      bytesPerRead (perRead), sizeKnown (knowsSize)
{
}

TestStream::TestStream() = default;

// ISizeableStream is offered only when sizeKnown is set, so a stream built with false looks like a
// plain IBStream. Each successful query adds a reference, but the count never frees the object.
Steinberg::tresult PLUGIN_API TestStream::queryInterface (const Steinberg::TUID iid, void** obj)
{
    using Steinberg::FUnknownPrivate::iidEqual;
    if (iidEqual (iid, Steinberg::FUnknown::iid) || iidEqual (iid, Steinberg::IBStream::iid))
        *obj = static_cast<Steinberg::IBStream*> (this);
    else if (sizeKnown && iidEqual (iid, Steinberg::ISizeableStream::iid))
        *obj = static_cast<Steinberg::ISizeableStream*> (this);
    else
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    addRef();
    return Steinberg::kResultOk;
}

// n is the least of the request (negative counts as 0), bytesPerRead and the bytes left: with 10
// bytes, position 8, a cap of 7 and a request of 100, n is 2. The end of data gives kResultOk with
// a short or zero count.
Steinberg::tresult PLUGIN_API TestStream::read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead)
{
    const auto n = std::min ({ (size_t) std::max (0, numBytes), (size_t) bytesPerRead, bytes.size() - position });
    std::memcpy (buffer, bytes.data() + position, n);
    position += n;
    if (numBytesRead != nullptr)
        *numBytesRead = (Steinberg::int32) n;
    return Steinberg::kResultOk;
}

// The vector grows only when writing past its end; after a seek back, bytes are overwritten in
// place. With 4 bytes at position 2, writing 5 leaves 7 bytes.
Steinberg::tresult PLUGIN_API TestStream::write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten)
{
    const auto* b = static_cast<const char*> (buffer);
    bytes.resize (std::max (bytes.size(), position + (size_t) numBytes));
    std::copy (b, b + numBytes, bytes.begin() + (std::ptrdiff_t) position);
    position += (size_t) numBytes;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return Steinberg::kResultOk;
}

// Any mode other than set or current counts from the end. The target must lie within 0 to size, so
// seeking past the end fails instead of extending: with 10 bytes, seek (-3, end) lands at 7.
Steinberg::tresult PLUGIN_API TestStream::seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result)
{
    const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? (Steinberg::int64) position : (Steinberg::int64) bytes.size();
    const auto target = base + pos;
    if (target < 0 || target > (Steinberg::int64) bytes.size())
        return Steinberg::kResultFalse;
    position = (size_t) target;
    if (result != nullptr)
        *result = target;
    return Steinberg::kResultOk;
}

Steinberg::tresult PLUGIN_API TestStream::tell (Steinberg::int64* pos)
{
    if (pos != nullptr)
        *pos = (Steinberg::int64) position;
    return Steinberg::kResultOk;
}

// Reports the whole length whatever the position; callers reach this only through an
// ISizeableStream query.
Steinberg::tresult PLUGIN_API TestStream::getStreamSize (Steinberg::int64& size)
{
    size = (Steinberg::int64) bytes.size();
    return Steinberg::kResultOk;
}

//==============================================================================
// The features, and the URID map they rest on. The plug-in may map from its own threads.
struct Lv2Instance::Map
{
    // Covers both map and unmap. uris[i] holds the URI with id i + 1, so id 0 is never handed out.
    std::mutex lock;
    std::vector<std::string> uris;
    // The C callbacks get this Map as their handle, so it must stay at one address, which the
    // unique_ptr in Lv2Instance gives it.
    LV2_URID_Map mapData { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Map*> (h)->map (uri); } };
    LV2_URID_Unmap unmapData { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<Map*> (h)->unmap (id); } };
    int32_t maxBlock = 512, minBlock = 1;
    // map runs during member initialisation here, so lock and uris must stay declared above this
    // array. Starting from an empty map, maxBlockLength gets 1, Int 2, minBlockLength 3, and the
    // second Int reuses 2. The all-zero entry ends the list.
    LV2_Options_Option options[3] {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    LV2_Feature mapFeature { LV2_URID__map, &mapData }, unmapFeature { LV2_URID__unmap, &unmapData },
                optionsFeature { LV2_OPTIONS__options, options }, boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[5] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    // plugin points into this world, so it is valid only while the Map lives.
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;

    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> l (lock);
        const auto found = std::find (uris.begin(), uris.end(), uri);
        if (found != uris.end())
            return (LV2_URID) (found - uris.begin() + 1);
        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    const char* unmap (LV2_URID id)
    {
        const std::lock_guard<std::mutex> l (lock);
        // Gives null for 0 and for ids never handed out.
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }

    ~Map() { lilv_world_free (world); }
};

Lv2Instance::Lv2Instance() : map (std::make_unique<Map>())
{
    pinBinaries();
    // Only the build's bundle: neither the home's nor the system's LV2 folders.
    auto* bundle = lilv_new_file_uri (map->world, nullptr, (juce::String (KORVANE_LV2_BUNDLE) + "/").toRawUTF8());
    lilv_world_load_bundle (map->world, bundle);
    lilv_node_free (bundle);
    auto* uri = lilv_new_uri (map->world, KORVANE_LV2_URI);
    map->plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (map->world), uri);
    lilv_node_free (uri);

    // A null instance leaves isValid false, and the destructor then skips freeing it.
    if (map->plugin == nullptr)
        ADD_FAILURE() << "no LV2 plug-in " << KORVANE_LV2_URI << " in " << KORVANE_LV2_BUNDLE;
    else if ((instance = lilv_plugin_instantiate (map->plugin, 48000.0, map->features)) == nullptr)
        ADD_FAILURE() << "could not instantiate " << KORVANE_LV2_URI;
}

Lv2Instance::~Lv2Instance()
{
    if (instance != nullptr)
        lilv_instance_free (static_cast<LilvInstance*> (instance));
}

std::string Lv2Instance::storedState()
{
    auto* lilvInstance = static_cast<LilvInstance*> (instance);
    // Without a state interface the result is empty, the same as when the plug-in stores no
    // string.
    const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (lilvInstance, LV2_STATE__interface));
    if (state == nullptr)
        return {};

    // The handle carries the map for unmapping keys and the text collected. Only the value under
    // the plug-in URI plus ":StateString" is kept, cut at its first NUL or at size bytes; other
    // keys are acknowledged and dropped.
    struct Stored { Map& map; std::string text; } stored { *map, {} };
    state->save (lilv_instance_get_handle (lilvInstance),
                 [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
                 {
                     auto& s = *static_cast<Stored*> (h);
                     if (juce::String (s.map.unmap (key)) == juce::String (KORVANE_LV2_URI) + ":StateString")
                         s.text.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
                     return LV2_STATE_SUCCESS;
                 },
                 &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, map->features);
    return stored.text;
}

bool Lv2Instance::restorePresetFile (const std::string& stateString)
{
    // Each call overwrites the same temporary file. The "<>" subject names the preset file itself.
    const auto& file = presetFile.getFile();
    const auto text = juce::String ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                                    "<>\n    a pset:Preset ;\n    lv2:appliesTo <" KORVANE_LV2_URI "> ;\n"
                                    "    state:state [\n        <" KORVANE_LV2_URI ":StateString> \"")
                      + juce::String (stateString) + "\"\n    ] .\n";
    if (! file.replaceWithText (text))
        return false;

    // Returns false when writing or parsing fails; the outcome of lilv_state_restore itself is not
    // reported.
    auto* state = lilv_state_new_from_file (map->world, &map->mapData, nullptr, file.getFullPathName().toRawUTF8());
    if (state == nullptr)
        return false;
    lilv_state_restore (state, static_cast<LilvInstance*> (instance), nullptr, nullptr, 0, map->features);
    lilv_state_free (state);
    return true;
}

//==============================================================================
MemoryPeaks memoryPeaks()
{
    MemoryPeaks peaks;
    // Fields absent from the file leave their value at 0. rfind with position 0 is a prefix test,
    // and atoll skips the spaces and stops at " kB".
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
    {
        if (line.rfind ("VmHWM:", 0) == 0)
            peaks.residentKiB = std::atoll (line.c_str() + 6);
        else if (line.rfind ("VmPeak:", 0) == 0)
            peaks.addressSpaceKiB = std::atoll (line.c_str() + 7);
    }
    return peaks;
}

void expectBoundedGrowth (const MemoryPeaks& before)
{
    // Peaks never fall, so the difference is the high-water growth during the call. With VmHWM at
    // 100000 before and 400000 after, the growth of 300000 exceeds 262144 and fails.
    constexpr long long residentLimitKiB = 256 * 1024, addressSpaceLimitKiB = 1024 * 1024;
    const auto after = memoryPeaks();
    EXPECT_LT (after.residentKiB - before.residentKiB, residentLimitKiB) << "peak resident size grew, in KiB";
    EXPECT_LT (after.addressSpaceKiB - before.addressSpaceKiB, addressSpaceLimitKiB) << "peak address space grew, in KiB";
}
} // namespace wrapperstate
