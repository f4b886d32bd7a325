// Loads the built VST3 and LV2 binaries through JUCE's plug-in hosting, as a DAW would.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <dlfcn.h>
#include <utility>
#include <memory>
#include <set>
#include <random>

namespace
{
enum class Format { vst3, lv2 };

// Korvane, or Korvane Split (voice and carrier on one stereo input).
enum class Plugin { korvane, split };

std::string formatName (const ::testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

// The folders the LV2 host tests work in, one set per test process: ctest may run several
// at once, and other builds may be testing on the same machine. The built bundles are
// linked into a folder that LV2_PATH names, which JUCE's LV2 host in this test binary reads
// in place of its default folders, ~/.lv2 and the system's (see Lv2SearchPath.cpp): with
// Korvane's package installed, the same plug-ins are in /usr/lib/lv2. The home is a scratch
// one too, where a test may put a copy that must not be loaded.
struct Lv2Folders
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("korvane-lv2-host-" + juce::String ((int) getpid()));
    juce::File bundles = folder.getChildFile ("lv2");
    juce::File home = folder.getChildFile ("home");

    Lv2Folders()
    {
        bundles.createDirectory();
        home.getChildFile (".lv2").createDirectory();
        juce::File (KORVANE_LV2_BUNDLE).createSymbolicLink (bundles.getChildFile ("Korvane.lv2"), true);
        juce::File (KORVANE_SPLIT_LV2_BUNDLE).createSymbolicLink (bundles.getChildFile ("Korvane Split.lv2"), true);
        setenv ("LV2_PATH", bundles.getFullPathName().toRawUTF8(), 1);
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~Lv2Folders() { folder.deleteRecursively (false); }
};

const Lv2Folders& prepareLv2Folders()
{
    static Lv2Folders folders;
    return folders;
}

#if KORVANE_PIN_PLUGIN_BINARIES
// Under AddressSanitizer the binaries stay mapped after the host unloads them: memory that
// their statics still hold is then not reported as leaked at exit, and what they do leak
// is reported with named frames rather than frames in a library that is gone.
void pinBinary (Format format, Plugin plugin)
{
    static bool pinned[2][2] = {};
    if (std::exchange (pinned[(int) plugin][(int) format], true))
        return;
    const bool split = plugin == Plugin::split;
    const auto path = format == Format::vst3
                        ? (split ? juce::String (KORVANE_SPLIT_VST3_BINARY_DIR) + "/Korvane Split.so" : juce::String (KORVANE_VST3_BINARY_DIR) + "/Korvane.so")
                        : (split ? juce::String (KORVANE_SPLIT_LV2_BUNDLE) + "/libKorvane Split.so" : juce::String (KORVANE_LV2_BUNDLE) + "/libKorvane.so");
    if (dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_NODELETE) == nullptr)
        ADD_FAILURE() << "cannot pin " << path << ": " << dlerror();
}
#else
void pinBinary (Format, Plugin) {}
#endif

std::unique_ptr<juce::AudioPluginInstance> load (Format format, double rate = 48000.0, int block = 512,
                                                  Plugin plugin = Plugin::korvane)
{
    pinBinary (format, plugin);
    std::unique_ptr<juce::AudioPluginFormat> f;
    juce::String id;
    const bool split = plugin == Plugin::split;

    if (format == Format::vst3)
    {
        f = std::make_unique<juce::VST3PluginFormat>();
        // The bundle folder, two levels above the binary.
        id = juce::File (split ? KORVANE_SPLIT_VST3_BINARY_DIR : KORVANE_VST3_BINARY_DIR)
                 .getParentDirectory().getParentDirectory().getFullPathName();
    }
    else
    {
        prepareLv2Folders();
        f = std::make_unique<juce::LV2PluginFormat>();
        id = split ? KORVANE_SPLIT_LV2_URI : KORVANE_LV2_URI;
    }

    juce::OwnedArray<juce::PluginDescription> types;
    f->findAllTypesForFile (types, id);
    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in found at " << id;
        return {};
    }

    juce::String error;
    auto instance = f->createInstanceFromDescription (*types[0], rate, block, error);
    if (instance == nullptr)
        ADD_FAILURE() << "could not load " << id << ": " << error;
    return instance;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    return nullptr;
}

juce::AudioBuffer<float> voiceAndSynth (int numSamples)
{
    juce::AudioBuffer<float> b (4, numSamples);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int i = 0; i < numSamples; ++i)
    {
        const float voice = noise (rng) * (float) (0.5 + 0.5 * std::sin (i * 0.001));
        b.setSample (0, i, voice);
        b.setSample (1, i, voice);
        const float saw = (float) std::fmod (i * 110.0 / 48000.0, 1.0) - 0.5f;
        b.setSample (2, i, saw);
        b.setSample (3, i, saw);
    }
    return b;
}

void processOneBlock (juce::AudioPluginInstance& p)
{
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (4, 512);
    block.clear();
    juce::MidiBuffer midi;
    p.processBlock (block, midi);
    p.releaseResources();
}

class BuiltPlugin : public ::testing::TestWithParam<Format> {};

void PrintTo (Format f, std::ostream* os)
{
    *os << (f == Format::vst3 ? "VST3" : "LV2");
}
} // namespace

TEST_P (BuiltPlugin, NameParametersAndDefaults)
{
    auto p = load (GetParam());
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName(), "Korvane");
    EXPECT_FALSE (p->acceptsMidi());

    const char* names[] = { "Enable", "Band8", "Band16", "Band32", "LOW", "MID", "HIGH", "IN", "FORMANT", "RELEASE", "OUT" };
    const float defaults[] = { 1, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    const char* texts[] = { "On", "Off", "Off", "On", "0.50", "0.50", "0.50", "0.50", "0.50", "0.50", "0.50" };
    const auto& params = p->getParameters();
    ASSERT_GE (params.size(), 11);

    for (int i = 0; i < 11; ++i)
    {
        // VST3 keeps the plug-in's order. JUCE's LV2 host lists parameters by URI, so
        // there they are found by name (the bundle's own order is checked with lv2info).
        auto* param = GetParam() == Format::vst3 ? params[i] : parameterNamed (*p, names[i]);
        ASSERT_NE (param, nullptr) << names[i];
        EXPECT_EQ (param->getName (100), juce::String (names[i])) << i;
        EXPECT_NEAR (param->getValue(), defaults[i], 1e-6) << names[i];
        EXPECT_NEAR (param->getDefaultValue(), defaults[i], 1e-6) << names[i];
        // LV2 carries no text function: the host formats values itself. (JUCE's LV2 host
        // would name the switches' values from port properties, which valid LV2 does not
        // allow on parameters; Ardour reads neither.)
        if (GetParam() == Format::vst3)
            EXPECT_EQ (param->getCurrentValueAsText(), juce::String (texts[i])) << names[i];
    }

    // Anything beyond our eleven is the wrapper's own host bypass.
    for (auto* param : params)
        if (! juce::StringArray (names, 11).contains (param->getName (100)))
            EXPECT_TRUE (param->getName (100).containsIgnoreCase ("bypass")) << param->getName (100);
}

// Hosts list the programs (VST3) or presets (LV2) a plug-in offers by name: none blank.
TEST_P (BuiltPlugin, EveryProgramHasAName)
{
    auto p = load (GetParam());
    ASSERT_NE (p, nullptr);

    // JUCE's VST3 host lists programs only behind a program-change parameter, which a
    // plug-in with one program does not have: ask the plug-in's program lists directly.
    if (GetParam() == Format::vst3)
    {
        struct ProgramLists : juce::ExtensionsVisitor
        {
            std::vector<std::vector<juce::String>> names;

            void visitVST3Client (const VST3Client& client) override
            {
                Steinberg::Vst::IUnitInfo* units = nullptr;
                auto* component = client.getIComponentPtr();
                if (component == nullptr
                    || component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units) != Steinberg::kResultOk
                    || units == nullptr)
                    return;

                for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
                {
                    Steinberg::Vst::ProgramListInfo info {};
                    units->getProgramListInfo (list, info);
                    names.emplace_back();
                    for (Steinberg::int32 k = 0; k < info.programCount; ++k)
                    {
                        Steinberg::Vst::String128 name {};
                        units->getProgramName (info.id, k, name);
                        names.back().push_back (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name)));
                    }
                }
                units->release();
            }
        } lists;
        p->getExtensions (lists);

        ASSERT_EQ (lists.names.size(), 1u);
        EXPECT_EQ (lists.names[0], std::vector<juce::String> { "Default" });
    }

    for (int i = 0; i < p->getNumPrograms(); ++i)
        EXPECT_TRUE (p->getProgramName (i).isNotEmpty()) << i;
}

TEST_P (BuiltPlugin, BusesAndLayouts)
{
    auto p = load (GetParam());
    ASSERT_NE (p, nullptr);
    ASSERT_EQ (p->getBusCount (true), 2);
    ASSERT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getTotalNumInputChannels(), 4);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);

    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ (p->getBus (true, 0)->getName(), "Input");
        EXPECT_EQ (p->getBus (true, 1)->getName(), "Sidechain");
        EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");

        auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet side, juce::AudioChannelSet out)
        {
            juce::AudioProcessor::BusesLayout l;
            l.inputBuses.add (in);
            l.inputBuses.add (side);
            l.outputBuses.add (out);
            return l;
        };
        const auto mono = juce::AudioChannelSet::mono();
        const auto stereo = juce::AudioChannelSet::stereo();
        EXPECT_TRUE (p->checkBusesLayoutSupported (layout (mono, mono, mono)));
        EXPECT_TRUE (p->checkBusesLayoutSupported (layout (stereo, mono, stereo)));
        EXPECT_FALSE (p->checkBusesLayoutSupported (layout (mono, stereo, stereo)));
        EXPECT_FALSE (p->checkBusesLayoutSupported (layout (stereo, stereo, mono)));
    }
}

TEST_P (BuiltPlugin, StateRoundTrip)
{
    auto a = load (GetParam());
    ASSERT_NE (a, nullptr);
    const char* names[] = { "Enable", "Band8", "Band16", "Band32", "LOW", "MID", "HIGH", "IN", "FORMANT", "RELEASE", "OUT" };
    const float wanted[] = { 1, 1, 0, 0, 0.25f, 0.75f, 0.125f, 0.5f, 0.875f, 0.375f, 0.625f };
    for (int i = 0; i < 11; ++i)
        parameterNamed (*a, names[i])->setValueNotifyingHost (wanted[i]);

    // LV2 delivers parameter changes with the next run: process a block first, as a host would.
    processOneBlock (*a);
    juce::MemoryBlock state;
    a->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto b = load (GetParam());
    ASSERT_NE (b, nullptr);
    b->setStateInformation (state.getData(), (int) state.getSize());
    processOneBlock (*b);
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR (parameterNamed (*b, names[i])->getValue(), wanted[i], 1e-3) << names[i];
}

TEST_P (BuiltPlugin, VocodesWithSidechainAndPassesThroughWhenDisabled)
{
    auto p = load (GetParam());
    ASSERT_NE (p, nullptr);
    p->enableAllBuses();
    p->setRateAndBufferSizeDetails (48000.0, 512);
    p->prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    const auto input = voiceAndSynth (512 * 16);
    juce::AudioBuffer<float> vocoded (4, 512);
    float outPeak = 0.0f;
    bool differs = false;

    for (int block = 0; block < 16; ++block)
    {
        for (int ch = 0; ch < 4; ++ch)
            vocoded.copyFrom (ch, 0, input, ch, block * 512, 512);
        p->processBlock (vocoded, midi);
        outPeak = std::max (outPeak, vocoded.getMagnitude (0, 0, 512));
        for (int i = 0; i < 512; ++i)
            differs |= vocoded.getSample (0, i) != input.getSample (0, block * 512 + i);
    }
    EXPECT_TRUE (differs);
    EXPECT_GT (outPeak, 0.01f);

    auto* enable = parameterNamed (*p, "Enable");
    ASSERT_NE (enable, nullptr);
    enable->setValueNotifyingHost (0.0f);

    // Some hosts deliver parameter changes with the next block: allow one to pass.
    juce::AudioBuffer<float> block (4, 512);
    for (int round = 0; round < 2; ++round)
    {
        for (int ch = 0; ch < 4; ++ch)
            block.copyFrom (ch, 0, input, ch, 0, 512);
        p->processBlock (block, midi);
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (block.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << " sample " << i;

    p->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, BuiltPlugin, ::testing::Values (Format::vst3, Format::lv2), formatName);

// The files of the process's mapped libraries whose name is one of the plug-ins' binaries.
std::set<std::string> mappedPluginBinaries()
{
    const std::set<juce::String> names { "Korvane.so", "Korvane Split.so", "libKorvane.so", "libKorvane Split.so" };
    std::set<std::string> found;
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/maps").loadFileAsString());
    for (const auto& line : lines)
    {
        const auto path = line.fromFirstOccurrenceOf ("/", true, false);
        if (path.isNotEmpty() && names.count (juce::File (path).getFileName()) > 0)
            found.insert (juce::File (path).getLinkedTarget().getFullPathName().toStdString());
    }
    return found;
}

// With the package installed, the same URIs and class IDs are in /usr/lib/lv2 and
// /usr/lib/vst3: the tests must still run the build's binaries, never the installed ones.
// For LV2, a copy of the bundles (binaries and all) is installed in the scratch home's
// ~/.lv2, a folder JUCE's LV2 host reads by default as it reads the system's, and sorts
// first: had the host read it, lilv would run its binaries.
TEST_P (BuiltPlugin, RunsTheBuildsOwnBinaryNotAnInstalledCopy)
{
    juce::File installed;
    if (GetParam() == Format::lv2)
    {
        installed = prepareLv2Folders().home.getChildFile (".lv2");
        ASSERT_TRUE (juce::File (KORVANE_LV2_BUNDLE).copyDirectoryTo (installed.getChildFile ("Korvane.lv2")));
        ASSERT_TRUE (juce::File (KORVANE_SPLIT_LV2_BUNDLE).copyDirectoryTo (installed.getChildFile ("Korvane Split.lv2")));
    }

    for (auto plugin : { Plugin::korvane, Plugin::split })
    {
        auto p = load (GetParam(), 48000.0, 512, plugin);
        ASSERT_NE (p, nullptr);
        const bool split = plugin == Plugin::split;
        const auto built = GetParam() == Format::vst3
            ? juce::File (split ? KORVANE_SPLIT_VST3_BINARY_DIR : KORVANE_VST3_BINARY_DIR).getChildFile (split ? "Korvane Split.so" : "Korvane.so")
            : juce::File (split ? KORVANE_SPLIT_LV2_BUNDLE : KORVANE_LV2_BUNDLE).getChildFile (split ? "libKorvane Split.so" : "libKorvane.so");
        const auto mapped = mappedPluginBinaries();
        EXPECT_EQ (mapped.count (built.getLinkedTarget().getFullPathName().toStdString()), 1u) << built.getFullPathName() << " is not loaded";
        for (const auto& path : mapped)
        {
            EXPECT_FALSE (juce::String (path).startsWith ("/usr/")) << "an installed copy is loaded: " << path;
            if (installed != juce::File())
                EXPECT_FALSE (juce::File (path).isAChildOf (installed)) << "the copy in ~/.lv2 is loaded: " << path;
        }
    }

    if (installed != juce::File())
        for (auto* bundle : { "Korvane.lv2", "Korvane Split.lv2" })
            installed.getChildFile (bundle).deleteRecursively();
}

//==============================================================================
// The editor of the built VST3, opened by a host on the X display (Xvfb in CI).
#include "ScreenImage.h"

// JUCE's own single step of its Linux event loop (defined in juce_events, not in its headers):
// dispatches what is ready and returns false when nothing was.
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
void pumpMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Deletes a hosted editor once every X event and message already queued has been handled,
// with nothing dispatched in between. JUCE 7.0.5's LV2 host embeds the plug-in's window with
// an XEmbedComponent that answers a ConfigureNotify by queueing a callback that holds a raw
// pointer to itself; deleting the editor while such a callback is still queued lets it run
// on freed memory. That is the test host's fault, not the plug-in's: a host's event loop
// never deletes a window in the middle of its own queue.
void closeEditor (std::unique_ptr<juce::AudioProcessorEditor>& editor, int settleMs)
{
    pumpMessages (settleMs);

    // An editor that repaints all the time (a slow sanitizer build) may never leave the queue
    // empty; by then the events of opening the window are long handled.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 5000;
    while (juce::dispatchNextMessageOnSystemQueue (true)
           && juce::Time::getMillisecondCounter() < giveUpAt)
    {
    }

    editor.reset();
    pumpMessages (settleMs);
}
} // namespace

TEST (BuiltPluginEditor, Vst3EditorOpensPaintsClosesAndReopens)
{
    auto p = load (Format::vst3);
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (p->hasEditor());
    const auto artefacts = juce::File (KORVANE_TEST_ARTEFACTS);
    artefacts.createDirectory();

    // A carrier arrives and the voice is silent: the SIDE CHAIN lamp lit, the IN lamp not
    // (the README's picture of the editor is this screenshot).
    p->prepareToPlay (48000.0, 512);
    auto block = voiceAndSynth (512);
    block.clear (0, 0, 512);
    block.clear (1, 0, 512);
    juce::MidiBuffer midi;
    p->processBlock (block, midi);

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 480);
        EXPECT_EQ (editor->getHeight(), 640);

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpMessages (600);

        const auto shot = grabScreen ({ 0, 0, 480, 640 });
        ASSERT_TRUE (shot.isValid());

        // The panel is on screen: many colours, not an empty window.
        std::set<juce::uint32> colours;
        for (int y = 0; y < 640; y += 7)
            for (int x = 0; x < 480; x += 7)
                colours.insert (shot.getPixelAt (x, y).getARGB());
        EXPECT_GT (colours.size(), 200u) << "round " << round;

        juce::FileOutputStream out (artefacts.getChildFile ("editor-vst3-" + juce::String (round) + ".png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (shot, out);

        closeEditor (editor, 100);
    }
}

//==============================================================================
// Validation of the built binaries at the depth of a plug-in validator: repeated loading,
// state in every order, automation from another thread while audio runs, random block
// sizes and sample rates, bypass, and the editor opened and closed many times.
#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

namespace
{
// The largest magnitude the vocoder can produce from inputs within full scale, with
// every level at +12 dB (derived in RobustnessTest.cpp).
constexpr float outputBound = 30000.0f;

const char* const parameterNames[] = { "Enable", "Band8", "Band16", "Band32", "LOW", "MID", "HIGH", "IN", "FORMANT", "RELEASE", "OUT" };

// Our eleven parameters in the plug-in's order, found by name (LV2 lists them by URI).
std::vector<juce::AudioProcessorParameter*> ourParameters (juce::AudioPluginInstance& p)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* name : parameterNames)
        result.push_back (parameterNamed (p, name));
    return result;
}

void prepare (juce::AudioPluginInstance& p, double rate, int block)
{
    p.enableAllBuses();
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

// A voice-like modulator and a saw carrier at a given rate, in a four-channel block.
void fillVoiceAndSynth (juce::AudioBuffer<float>& b, long long start, double rate, std::mt19937& rng)
{
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const auto n = (double) (start + i);
        const float voice = noise (rng) * (float) (0.5 + 0.5 * std::sin (n * 20.0 / rate));
        const float saw = (float) std::fmod (n * 110.0 / rate, 1.0) - 0.5f;
        b.setSample (0, i, voice);
        b.setSample (1, i, voice);
        b.setSample (2, i, saw);
        b.setSample (3, i, saw);
    }
}

// Largest output magnitude of a block, or infinity if any sample is not finite.
float outputPeak (const juce::AudioBuffer<float>& b, int numSamples)
{
    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const float y = b.getSample (ch, i);
            if (! std::isfinite (y))
                return std::numeric_limits<float>::infinity();
            peak = std::max (peak, std::abs (y));
        }
    return peak;
}

// Values for the eleven parameters that differ from the defaults.
const float customValues[] = { 1, 1, 1, 0, 0.25f, 0.75f, 0.125f, 0.625f, 0.875f, 0.375f, 0.5f };

void expectValues (juce::AudioPluginInstance& p, const float* wanted, const char* what)
{
    const auto params = ourParameters (p);
    for (int i = 0; i < 11; ++i)
    {
        ASSERT_NE (params[(size_t) i], nullptr) << parameterNames[i];
        EXPECT_NEAR (params[(size_t) i]->getValue(), wanted[i], 1e-3) << parameterNames[i] << " " << what;
    }
}

class BuiltPluginValidation : public ::testing::TestWithParam<Format> {};
} // namespace

TEST_P (BuiltPluginValidation, LoadsProcessesAndUnloadsRepeatedly)
{
    for (int round = 0; round < 12; ++round)
    {
        auto p = load (GetParam());
        ASSERT_NE (p, nullptr) << "round " << round;
        prepare (*p, 48000.0, 256);
        juce::AudioBuffer<float> b (4, 256);
        std::mt19937 rng ((unsigned) round);
        fillVoiceAndSynth (b, 0, 48000.0, rng);
        juce::MidiBuffer midi;
        p->processBlock (b, midi);
        EXPECT_LE (outputPeak (b, 256), outputBound);
        p->releaseResources();
        // Every other round the instance goes without releaseResources, as some hosts do.
        if (round % 2 == 0)
            p->prepareToPlay (44100.0, 64);
    }
}

// Restore, save, prepare and process in every order on a fresh instance: what was
// restored is what the instance holds and saves, whatever came before or after.
TEST_P (BuiltPluginValidation, StateSavedAndRestoredInEveryOrder)
{
    juce::MemoryBlock wantedState;
    {
        auto source = load (GetParam());
        ASSERT_NE (source, nullptr);
        const auto params = ourParameters (*source);
        for (int i = 0; i < 11; ++i)
            params[(size_t) i]->setValueNotifyingHost (customValues[i]);
        processOneBlock (*source);
        source->getStateInformation (wantedState);
    }
    ASSERT_GT (wantedState.getSize(), 0u);

    enum Step { restore, save, prepareStep, process };
    std::array<Step, 4> order { restore, save, prepareStep, process };
    int orders = 0;

    do
    {
        SCOPED_TRACE ("order " + std::to_string (orders));
        auto p = load (GetParam());
        ASSERT_NE (p, nullptr);
        juce::MemoryBlock saved;
        bool restored = false, prepared = false;
        juce::MidiBuffer midi;

        for (auto step : order)
        {
            switch (step)
            {
                case restore:
                    p->setStateInformation (wantedState.getData(), (int) wantedState.getSize());
                    restored = true;
                    break;
                case save:
                    p->getStateInformation (saved);
                    EXPECT_GT (saved.getSize(), 0u);
                    break;
                case prepareStep:
                    prepare (*p, 44100.0, 128);
                    prepared = true;
                    break;
                case process:
                {
                    if (! prepared)
                        prepare (*p, 44100.0, 128);
                    prepared = true;
                    juce::AudioBuffer<float> b (4, 128);
                    std::mt19937 rng (3);
                    fillVoiceAndSynth (b, 0, 44100.0, rng);
                    p->processBlock (b, midi);
                    EXPECT_LE (outputPeak (b, 128), outputBound);
                    break;
                }
            }
        }
        ASSERT_TRUE (restored);

        // LV2 delivers restored values with the next run, as a host would see them.
        processOneBlock (*p);
        expectValues (*p, customValues, "after restoring");

        // Whatever was saved, restored into another instance, round-trips the same.
        auto q = load (GetParam());
        ASSERT_NE (q, nullptr);
        p->getStateInformation (saved);
        q->setStateInformation (saved.getData(), (int) saved.getSize());
        processOneBlock (*q);
        expectValues (*q, customValues, "after a second round trip");
        ++orders;
    } while (std::next_permutation (order.begin(), order.end()));

    EXPECT_EQ (orders, 24);
}

TEST_P (BuiltPluginValidation, DamagedStateChangesNothing)
{
    auto p = load (GetParam());
    ASSERT_NE (p, nullptr);
    const auto params = ourParameters (*p);
    for (int i = 0; i < 11; ++i)
        params[(size_t) i]->setValueNotifyingHost (customValues[i]);
    processOneBlock (*p);

    juce::MemoryBlock good;
    p->getStateInformation (good);
    std::mt19937 rng (11);

    std::vector<juce::MemoryBlock> damaged;
    damaged.emplace_back();                                                    // nothing
    damaged.emplace_back (good.getData(), good.getSize() / 2);                 // cut short
    damaged.emplace_back (good.getData(), 3);                                  // a few bytes
    juce::MemoryBlock noise (512);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) (rng() & 0xff);
    damaged.push_back (noise);                                                 // random bytes

    for (const auto& d : damaged)
    {
        p->setStateInformation (d.getData(), (int) d.getSize());
        processOneBlock (*p);
    }
    expectValues (*p, customValues, "after damaged states");
}

// A host thread automates every parameter with random values while the audio thread
// processes; the output stays finite and bounded, and the last values stick.
TEST_P (BuiltPluginValidation, RandomAutomationWhileProcessing)
{
    auto p = load (GetParam());
    ASSERT_NE (p, nullptr);
    prepare (*p, 48000.0, 256);
    const auto params = ourParameters (*p);
    for (auto* param : params)
        ASSERT_NE (param, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<float> worst { 0.0f };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (4, 256);
        juce::MidiBuffer midi;
        std::mt19937 rng (4);
        long long position = 0;
        while (! stop.load())
        {
            fillVoiceAndSynth (b, position, 48000.0, rng);
            p->processBlock (b, midi);
            worst = std::max (worst.load(), outputPeak (b, 256));
            position += 256;
            ++blocks;
        }
    });

    std::mt19937 rng (5);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1500.0;
    int rounds = 0;
    while (juce::Time::getMillisecondCounterHiRes() < end || blocks.load() < 20)
    {
        for (auto* param : params)
        {
            param->beginChangeGesture();
            param->setValueNotifyingHost (value (rng));
            param->endChangeGesture();
        }
        ++rounds;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    // Finally a known set, which the processing must pick up and keep.
    for (int i = 0; i < 11; ++i)
        params[(size_t) i]->setValueNotifyingHost (customValues[i]);
    const int seen = blocks.load();
    while (blocks.load() < seen + 4)
        std::this_thread::yield();
    stop = true;
    audio.join();

    EXPECT_LE (worst.load(), outputBound);
    EXPECT_GT (rounds, 10);
    expectValues (*p, customValues, "after automation");
    p->releaseResources();
}

// The host changes the sample rate and the block size between runs, and sends blocks
// of any size up to the one it announced.
TEST_P (BuiltPluginValidation, RandomBlockSizesAndSampleRates)
{
    auto p = load (GetParam());
    ASSERT_NE (p, nullptr);
    std::mt19937 rng (6);
    juce::MidiBuffer midi;

    for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        const int maxBlock = 1 + (int) (rng() % 8192);
        p->releaseResources();
        prepare (*p, rate, maxBlock);
        juce::AudioBuffer<float> b (4, maxBlock);
        float peak = 0.0f;
        long long position = 0;

        while (position < (long long) (rate / 4))
        {
            const int n = 1 + (int) (rng() % (unsigned) maxBlock);
            b.setSize (4, n, false, false, true);
            fillVoiceAndSynth (b, position, rate, rng);
            p->processBlock (b, midi);
            const float blockPeak = outputPeak (b, n);
            ASSERT_LE (blockPeak, outputBound) << rate << " Hz, block of " << n;
            peak = std::max (peak, blockPeak);
            position += n;
        }
        EXPECT_GT (peak, 0.001f) << rate << " Hz: nothing came out";
    }
}

// Bypassed through the host (processBlockBypassed, or the wrapper's bypass parameter),
// the voice comes out unchanged; back in, the vocoder runs again.
TEST_P (BuiltPluginValidation, BypassPassesTheVoiceAndReturns)
{
    auto p = load (GetParam());
    ASSERT_NE (p, nullptr);
    prepare (*p, 48000.0, 512);
    juce::MidiBuffer midi;
    std::mt19937 rng (8);
    long long position = 0;

    auto runBlock = [&] (bool bypassed)
    {
        juce::AudioBuffer<float> b (4, 512);
        fillVoiceAndSynth (b, position, 48000.0, rng);
        position += 512;
        juce::AudioBuffer<float> in;
        in.makeCopyOf (b);
        if (bypassed)
            p->processBlockBypassed (b, midi);
        else
            p->processBlock (b, midi);
        return std::make_pair (in, b);
    };
    auto sameVoice = [] (const std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>>& io)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                if (io.first.getSample (ch, i) != io.second.getSample (ch, i))
                    return false;
        return true;
    };

    for (int i = 0; i < 4; ++i)
        runBlock (false);
    EXPECT_FALSE (sameVoice (runBlock (false))) << "not vocoding before the bypass";

    // JUCE's VST3 host switches the wrapper's bypass itself for processBlockBypassed. Its
    // LV2 host runs the plug-in as usual there and leaves bypassing to the plug-in's bypass
    // port, which a host sets through the bypass parameter (below).
    if (GetParam() == Format::vst3)
    {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (sameVoice (runBlock (true))) << "processBlockBypassed, block " << i;
        for (int i = 0; i < 4; ++i)
            runBlock (false);
        EXPECT_FALSE (sameVoice (runBlock (false))) << "not vocoding after processBlockBypassed";
    }

    if (auto* bypass = p->getBypassParameter())
    {
        bypass->setValueNotifyingHost (1.0f);
        runBlock (false);   // a host may deliver the change with the next block
        EXPECT_TRUE (sameVoice (runBlock (false))) << "bypass parameter on";
        bypass->setValueNotifyingHost (0.0f);
        for (int i = 0; i < 4; ++i)
            runBlock (false);
        EXPECT_FALSE (sameVoice (runBlock (false))) << "bypass parameter off";
    }
    else
    {
        ADD_FAILURE() << "the wrapper offers no host bypass parameter";
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, BuiltPluginValidation, ::testing::Values (Format::vst3, Format::lv2), formatName);

// The editor opened and closed many times by the host, on screen, while audio runs.
TEST_P (BuiltPluginValidation, EditorOpensAndClosesManyTimes)
{
    auto p = load (GetParam());
    ASSERT_NE (p, nullptr);
    prepare (*p, 48000.0, 256);
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (4, 256);
        juce::MidiBuffer midi;
        std::mt19937 rng (9);
        long long position = 0;
        while (! stop.load())
        {
            fillVoiceAndSynth (b, position, 48000.0, rng);
            p->processBlock (b, midi);
            position += 256;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    const int rounds = 20;

    int opened = 0;
    for (int round = 0; round < rounds; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        if (editor == nullptr)
            break;
        ++opened;
        if (GetParam() == Format::vst3)
        {
            EXPECT_EQ (editor->getWidth(), 480);
            EXPECT_EQ (editor->getHeight(), 640);
        }
        editor->setTopLeftPosition (20 * (round % 5), 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpMessages (round % 4 == 0 ? 200 : 30);
        closeEditor (editor, 30);   // tells the processor, as a host's window closing does
    }

    stop = true;
    audio.join();
    p->releaseResources();

    if (GetParam() == Format::vst3)
        EXPECT_EQ (opened, rounds);
    RecordProperty ("editorsOpened", opened);
}

//==============================================================================
// Korvane Split, built from the same processor: one stereo input (voice left, carrier
// right), Korvane's parameters and state, Korvane's mono result on every output.
namespace
{
class BuiltSplit : public ::testing::TestWithParam<Format> {};

std::unique_ptr<juce::AudioPluginInstance> loadSplit (Format format)
{
    return load (format, 48000.0, 512, Plugin::split);
}

// Sets the parameters, lets an LV2 instance take them with a block, and prepares afresh
// (which clears the vocoder's state).
void settle (juce::AudioPluginInstance& p, const float* values, int numChannels)
{
    const auto params = ourParameters (p);
    for (size_t i = 0; i < params.size(); ++i)
        params[i]->setValueNotifyingHost (values[i]);

    prepare (p, 48000.0, 512);
    juce::AudioBuffer<float> silence (numChannels, 512);
    silence.clear();
    juce::MidiBuffer midi;
    p.processBlock (silence, midi);
    p.releaseResources();
    prepare (p, 48000.0, 512);
}
} // namespace

TEST_P (BuiltSplit, NameBusesAndParameters)
{
    auto split = loadSplit (GetParam());
    auto korvane = load (GetParam());
    ASSERT_NE (split, nullptr);
    ASSERT_NE (korvane, nullptr);

    EXPECT_EQ (split->getName(), "Korvane Split");
    ASSERT_EQ (split->getBusCount (true), 1);
    ASSERT_EQ (split->getBusCount (false), 1);
    EXPECT_EQ (split->getTotalNumInputChannels(), 2);
    EXPECT_EQ (split->getTotalNumOutputChannels(), 2);

    for (auto* name : parameterNames)
    {
        auto* a = parameterNamed (*korvane, name);
        auto* b = parameterNamed (*split, name);
        ASSERT_NE (b, nullptr) << name;
        EXPECT_EQ (b->getDefaultValue(), a->getDefaultValue()) << name;
        EXPECT_EQ (b->getNumSteps(), a->getNumSteps()) << name;
        EXPECT_EQ (b->getText (0.3f, 100), a->getText (0.3f, 100)) << name;
    }

    if (GetParam() == Format::vst3)
    {
        const auto mono = juce::AudioChannelSet::mono();
        const auto stereo = juce::AudioChannelSet::stereo();
        auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
        {
            juce::AudioProcessor::BusesLayout l;
            l.inputBuses.add (in);
            l.outputBuses.add (out);
            return l;
        };
        EXPECT_TRUE (split->checkBusesLayoutSupported (layout (stereo, stereo)));
        EXPECT_TRUE (split->checkBusesLayoutSupported (layout (stereo, mono)));
        EXPECT_FALSE (split->checkBusesLayoutSupported (layout (mono, mono)));
    }
}

// An LV2 host's saved state names the plug-in it belongs to (its URI, and the URI-based
// key of the plug-in's state string): moving it to the other plug-in renames those, as
// a host or a user moving a preset across does. The plug-in's own state is untouched.
void moveLv2State (juce::MemoryBlock& state, const juce::String& fromUri, const juce::String& toUri)
{
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (state.getData()), (int) state.getSize());
    const auto moved = text.replace ("<" + fromUri + ":", "<" + toUri + ":").replace ("<" + fromUri + ">", "<" + toUri + ">");
    state.replaceAll (moved.toRawUTF8(), moved.getNumBytesAsUTF8());
}

// A state saved by Korvane loads into Korvane Split and back, values intact.
TEST_P (BuiltSplit, StateMovesBetweenKorvaneAndSplit)
{
    auto korvane = load (GetParam());
    auto split = loadSplit (GetParam());
    ASSERT_NE (korvane, nullptr);
    ASSERT_NE (split, nullptr);

    const float first[] = { 1, 1, 0, 0, 0.25f, 0.75f, 0.125f, 0.5f, 0.875f, 0.375f, 0.625f };
    settle (*korvane, first, 4);
    juce::MemoryBlock state;
    korvane->getStateInformation (state);
    if (GetParam() == Format::lv2)
        moveLv2State (state, KORVANE_LV2_URI, KORVANE_SPLIT_LV2_URI);
    split->setStateInformation (state.getData(), (int) state.getSize());
    processOneBlock (*split);
    expectValues (*split, first, "Korvane's state in Korvane Split");

    const float second[] = { 1, 0, 1, 0, 0.5f, 0.25f, 0.875f, 0.625f, 0.125f, 0.75f, 0.375f };
    settle (*split, second, 2);
    split->getStateInformation (state);
    if (GetParam() == Format::lv2)
        moveLv2State (state, KORVANE_SPLIT_LV2_URI, KORVANE_LV2_URI);
    auto again = load (GetParam());
    ASSERT_NE (again, nullptr);
    again->setStateInformation (state.getData(), (int) state.getSize());
    processOneBlock (*again);
    expectValues (*again, second, "Korvane Split's state in Korvane");
}

// The same voice and synth give Korvane Split, on both outputs, exactly what Korvane gives
// with a mono main bus and a mono sidechain (the built VST3, which lets a host choose that).
TEST_P (BuiltSplit, OutputIsKorvanesMonoResultOnBothChannels)
{
    struct Case
    {
        const char* name;
        float values[11];
    };
    const Case cases[] = {
        { "32 bands", { 1, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f } },
        { "16 bands, formant up, short release", { 1, 0, 1, 0, 0.5f, 0.6f, 0.5f, 0.5f, 0.8f, 0.1f, 0.5f } },
        { "8 bands scaled, highs down", { 1, 1, 0, 0, 0.7f, 0.5f, 0.2f, 0.6f, 0.4f, 0.9f, 0.45f } },
    };

    const auto input = voiceAndSynth (512 * 12);   // voice on 0 and 1, synth on 2 and 3

    for (const auto& c : cases)
    {
        auto korvane = load (Format::vst3);
        auto split = loadSplit (GetParam());
        ASSERT_NE (korvane, nullptr);
        ASSERT_NE (split, nullptr);

        juce::AudioProcessor::BusesLayout monoLayout;
        monoLayout.inputBuses.add (juce::AudioChannelSet::mono());
        monoLayout.inputBuses.add (juce::AudioChannelSet::mono());
        monoLayout.outputBuses.add (juce::AudioChannelSet::mono());
        ASSERT_TRUE (korvane->setBusesLayout (monoLayout));
        settle (*korvane, c.values, 2);
        settle (*split, c.values, 2);

        juce::MidiBuffer midi;
        bool vocoded = false;
        for (int start = 0; start < input.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> a (2, 512), b (2, 512);
            for (auto* block : { &a, &b })
            {
                block->copyFrom (0, 0, input, 0, start, 512);
                block->copyFrom (1, 0, input, 2, start, 512);
            }
            korvane->processBlock (a, midi);
            split->processBlock (b, midi);

            vocoded |= std::memcmp (a.getReadPointer (0), input.getReadPointer (0, start), 512 * sizeof (float)) != 0;
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (std::memcmp (b.getReadPointer (ch), a.getReadPointer (0), 512 * sizeof (float)), 0)
                    << c.name << ": output " << ch << ", block at " << start;
        }
        EXPECT_TRUE (vocoded) << c.name;
    }
}

TEST_P (BuiltSplit, EditorOpensAndCloses)
{
    auto p = loadSplit (GetParam());
    ASSERT_NE (p, nullptr);
    prepare (*p, 48000.0, 256);

    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        if (GetParam() == Format::vst3)
        {
            EXPECT_EQ (editor->getWidth(), 480);
            EXPECT_EQ (editor->getHeight(), 640);
        }
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpMessages (100);
        closeEditor (editor, 30);
    }
    p->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, BuiltSplit, ::testing::Values (Format::vst3, Format::lv2), formatName);

//==============================================================================
// The factory presets as the plug-ins ship them: LV2 presets in each bundle (which JUCE's
// LV2 hosting offers as programs) and .vstpreset files saved by each built VST3.
#include "FactoryPresets.h"

namespace
{
class ShippedPresets : public ::testing::TestWithParam<Plugin> {};

std::string pluginName (const ::testing::TestParamInfo<Plugin>& info)
{
    return info.param == Plugin::split ? "KorvaneSplit" : "Korvane";
}

// The table's values as a parameter holds them (on its 0.001 grid).
void expectPresetValues (juce::AudioPluginInstance& p, const factorypresets::Preset& preset)
{
    expectValues (p, preset.values, preset.name);
}
} // namespace

TEST_P (ShippedPresets, Lv2BundleListsAndAppliesEveryPreset)
{
    auto p = load (Format::lv2, 48000.0, 512, GetParam());
    ASSERT_NE (p, nullptr);
    ASSERT_EQ (p->getNumPrograms(), factorypresets::count);

    for (int program = 0; program < p->getNumPrograms(); ++program)
    {
        const auto name = p->getProgramName (program);
        const auto* preset = factorypresets::find (name.toRawUTF8());
        ASSERT_NE (preset, nullptr) << "a preset not in the table: " << name;
        p->setCurrentProgram (program);
        processOneBlock (*p);
        expectPresetValues (*p, *preset);
    }
}

TEST_P (ShippedPresets, Vst3PresetFilesLoadAndSetTheTableValues)
{
    const bool split = GetParam() == Plugin::split;
    const juce::File folder (juce::String (KORVANE_VST3_PRESETS_DIR) + (split ? "/Korvane Split" : "/Korvane"));
    ASSERT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.vstpreset"), factorypresets::count);

    for (int i = 0; i < factorypresets::count; ++i)
    {
        const auto& preset = factorypresets::presets[i];
        juce::MemoryBlock data;
        ASSERT_TRUE (folder.getChildFile (juce::String (preset.name) + ".vstpreset").loadFileAsData (data)) << preset.name;

        auto p = load (Format::vst3, 48000.0, 512, GetParam());
        ASSERT_NE (p, nullptr);
        ASSERT_TRUE (juce::VST3PluginFormat::setStateFromVSTPresetFile (p.get(), data)) << preset.name;
        processOneBlock (*p);
        expectPresetValues (*p, preset);

        // Each file names its plug-in's class: the other plug-in refuses it.
        auto other = load (Format::vst3, 48000.0, 512, split ? Plugin::korvane : Plugin::split);
        ASSERT_NE (other, nullptr);
        EXPECT_FALSE (juce::VST3PluginFormat::setStateFromVSTPresetFile (other.get(), data)) << preset.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Plugins, ShippedPresets, ::testing::Values (Plugin::korvane, Plugin::split), pluginName);
