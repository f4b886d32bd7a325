// Loads the built VST3 and LV2 binaries through JUCE's plug-in hosting, as a DAW would.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <random>

namespace
{
enum class Format { vst3, lv2 };

std::string formatName (const ::testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

// JUCE finds LV2 plug-ins by URI under ~/.lv2 and the system folders only, so the
// built bundle is linked into a scratch home.
void prepareLv2Home()
{
    static bool done = false;
    if (done)
        return;
    done = true;

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvane-lv2-home");
    home.getChildFile (".lv2").createDirectory();
    const auto link = home.getChildFile (".lv2/Korvane.lv2");
    link.deleteFile();
    juce::File (KORVANE_LV2_BUNDLE).createSymbolicLink (link, true);
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
}

std::unique_ptr<juce::AudioPluginInstance> load (Format format, double rate = 48000.0, int block = 512)
{
    std::unique_ptr<juce::AudioPluginFormat> f;
    juce::String id;

    if (format == Format::vst3)
    {
        f = std::make_unique<juce::VST3PluginFormat>();
        // The bundle folder, two levels above the binary.
        id = juce::File (KORVANE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
    }
    else
    {
        prepareLv2Home();
        f = std::make_unique<juce::LV2PluginFormat>();
        id = KORVANE_LV2_URI;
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
        // LV2 carries no text function for continuous values; the host formats those itself.
        if (GetParam() == Format::vst3 || i < 4)
            EXPECT_EQ (param->getCurrentValueAsText(), juce::String (texts[i])) << names[i];
    }

    // Anything beyond our eleven is the wrapper's own host bypass.
    for (auto* param : params)
        if (! juce::StringArray (names, 11).contains (param->getName (100)))
            EXPECT_TRUE (param->getName (100).containsIgnoreCase ("bypass")) << param->getName (100);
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

//==============================================================================
// The editor of the built VST3, opened by a host on the X display (Xvfb in CI).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// What the X server shows in a screen rectangle.
juce::Image grabScreen (juce::Rectangle<int> area)
{
    juce::Image shot (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    if (auto* xi = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                              (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = XGetPixel (xi, x, y);
                shot.setPixelAt (x, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff), (juce::uint8) (p & 0xff)));
            }
        XDestroyImage (xi);
    }
    XCloseDisplay (display);
    return shot;
}

void pumpMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
} // namespace

TEST (BuiltPluginEditor, Vst3EditorOpensPaintsClosesAndReopens)
{
    auto p = load (Format::vst3);
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (p->hasEditor());
    const auto artefacts = juce::File (KORVANE_TEST_ARTEFACTS);
    artefacts.createDirectory();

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

        editor.reset();
        pumpMessages (100);
    }
}
