// The built VST3's editor at the content scales a host passes (IPlugViewContentScaleSupport,
// through JUCE's VST3 hosting), on the X display (Xvfb in CI; the screen must hold 960 x 1280).
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "ChildProcess.h"
#include "ScreenImage.h"
#include "XServer.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int panelWidth = 480, panelHeight = 640;

std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
   #if KORVANE_PIN_PLUGIN_BINARIES
    // Under AddressSanitizer the binary stays mapped after the host unloads it, so that
    // what its statics hold at exit is reported with named frames, and suppressed where
    // the suppressions say (as the other host tests do).
    static const bool pinned = dlopen ((juce::String (KORVANE_VST3_BINARY_DIR) + "/Korvane.so").toRawUTF8(),
                                       RTLD_NOW | RTLD_NODELETE) != nullptr;
    if (! pinned)
        ADD_FAILURE() << "cannot pin the VST3 binary: " << dlerror();
   #endif
    juce::VST3PluginFormat format;
    const auto bundle = juce::File (KORVANE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle);
    if (types.isEmpty())
        return {};
    juce::String error;
    return format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
}

juce::Image artwork (const char* name, int resolution)
{
    const auto file = juce::File (KORVANE_IMAGES_DIR).getChildFile (juce::String (name) + (resolution > 1 ? "@2x" : "") + ".png");
    return juce::ImageFileFormat::loadFrom (file);
}

// The panel as the editor's images compose it at a resolution, for the plug-in's defaults
// (switched on, 32 bands, every level at its centre, no signal at either input): each
// image at its place in editor pixels times the resolution, one image pixel per display
// pixel.
juce::Image composedPanel (int r)
{
    juce::Image out (juce::Image::ARGB, panelWidth * r, panelHeight * r, true);
    juce::Graphics g (out);

    auto frame = [&] (const char* name, int frames, int index, int x, int y)
    {
        const auto strip = artwork (name, r);
        const int h = strip.getHeight() / frames;
        g.drawImage (strip, x * r, y * r, strip.getWidth(), h, 0, index * h, strip.getWidth(), h);
    };

    g.drawImageAt (artwork ("bgOn", r), 0, 0);

    // Readouts: 14-pixel cells, right-aligned in their count of cells; a point takes 4
    // pixels and is drawn 5 to the left of its cell. At the centre: 0.0 dB, 0.0 %, 150.0 ms.
    struct Readout { int x, y; bool blue; int cells; const char* text; };
    const Readout readouts[] = { { 125, 404, true, 4, "0.0" }, { 247, 404, true, 4, "0.0" }, { 370, 404, true, 4, "0.0" },
                                 { 50, 574, false, 4, "0.0" }, { 150, 574, false, 5, "0.0" },
                                 { 255, 574, false, 5, "150.0" }, { 372, 574, false, 4, "0.0" } };
    constexpr int cell = 14, pointAdvance = 4, pointOffset = -5, pointCell = 10, digitCells = 13;
    for (const auto& d : readouts)
    {
        const int n = (int) std::strlen (d.text);
        int x = d.x + (d.cells - n) * cell;
        for (int i = 0; i < n; ++i)
        {
            const bool point = d.text[i] == '.';
            frame (d.blue ? "digitsBlue" : "digitsYellow", digitCells, point ? pointCell : d.text[i] - '0',
                   point ? x + pointOffset : x, d.y);
            x += point ? pointAdvance : cell;
        }
    }

    frame ("keyboardIcon", 2, 0, 15, 219);
    frame ("micIcon", 2, 0, 15, 312);
    frame ("enableButton", 2, 1, 19, 15);
    g.drawImageAt (artwork ("logo", r), 210 * r, 0);
    frame ("band32Button", 2, 1, 354, 65);

    // The controls: lit fader caps at the centre of their travel, knobs at frame 4.
    constexpr int faderTop = 114, thumbTopAtCentre = 105;
    for (int x : { 97, 220, 343 })
        frame ("faderThumb", 2, 1, x, faderTop + thumbTopAtCentre);
    for (int x : { 23, 130, 238, 346 })
        frame ("knobStrip", 5, 4, x, 446);

    return out;
}

std::string differences (const juce::Image& shown, const juce::Image& expected)
{
    int count = 0;
    juce::Rectangle<int> area;
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
            if ((shown.getPixelAt (x, y).getARGB() & 0xffffff) != (expected.getPixelAt (x, y).getARGB() & 0xffffff))
                area = count++ == 0 ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return count == 0 ? std::string() : std::to_string (count) + " pixels differ in " + area.toString().toStdString();
}

// Mean colour of an area.
juce::Colour meanColour (const juce::Image& img, juce::Rectangle<int> area)
{
    double sum[3] = {};
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = img.getPixelAt (x, y);
            sum[0] += c.getRed();
            sum[1] += c.getGreen();
            sum[2] += c.getBlue();
        }
    const double n = area.getWidth() * area.getHeight();
    return juce::Colour ((juce::uint8) std::lround (sum[0] / n), (juce::uint8) std::lround (sum[1] / n), (juce::uint8) std::lround (sum[2] / n));
}

int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

// A hosted editor on the desktop at (0, 0), at a content scale. (JUCE's VST3 host always
// passes one: 1.0 unless told otherwise.)
struct ScaledEditor
{
    std::unique_ptr<juce::AudioPluginInstance> plugin = loadVst3();
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    explicit ScaledEditor (float scale)
    {
        if (plugin == nullptr)
            return;
        editor.reset (plugin->createEditor());
        if (editor == nullptr)
            return;
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->setScaleFactor (scale);   // the host's IPlugViewContentScaleSupport::setContentScaleFactor
        juce::MessageManager::getInstance()->runDispatchLoopUntil (800);
    }

    ~ScaledEditor()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
};
} // namespace

TEST (BuiltPluginEditorScaled, AtContentScale2TheWindowShowsTheDoubleImagesPixelForPixel)
{
    ScaledEditor hosted (2.0f);
    ASSERT_NE (hosted.editor, nullptr);
    EXPECT_EQ (hosted.editor->getWidth(), 2 * panelWidth);
    EXPECT_EQ (hosted.editor->getHeight(), 2 * panelHeight);

    const auto shot = grabScreen ({ 0, 0, 2 * panelWidth, 2 * panelHeight });
    ASSERT_TRUE (shot.isValid()) << "the screen must hold 960 x 1280";

    const auto artefacts = juce::File (KORVANE_TEST_ARTEFACTS);
    artefacts.createDirectory();
    juce::FileOutputStream out (artefacts.getChildFile ("editor-vst3-200.png"));
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (shot, out);

    EXPECT_EQ (differences (shot, composedPanel (2)), "");
}

// Between 100 % and 200 % the double set is scaled down: the window has the scaled size,
// and the whole panel is in it, its corners where they belong, nothing cut off.
TEST (BuiltPluginEditorScaled, AtContentScale1Point5ThePanelFills720By960)
{
    constexpr float scale = 1.5f;
    ScaledEditor hosted (scale);
    ASSERT_NE (hosted.editor, nullptr);
    EXPECT_EQ (hosted.editor->getWidth(), 720);
    EXPECT_EQ (hosted.editor->getHeight(), 960);

    const auto shot = grabScreen ({ 0, 0, 720, 960 });
    ASSERT_TRUE (shot.isValid());
    const auto panel = artwork ("bgOn", 2);   // what the window draws from, scaled down

    // Areas of the face no control covers: screws and plates at the four corners, the
    // rail's right end, the side-chain bezel; in editor pixels.
    const juce::Rectangle<int> areas[] = { { 4, 4, 12, 12 }, { 452, 6, 20, 20 }, { 462, 600, 14, 34 },
                                           { 6, 600, 14, 34 }, { 84, 160, 10, 30 }, { 460, 300, 16, 40 } };
    constexpr int tolerance = 12;   // summed over red, green and blue
    for (const auto& a : areas)
    {
        const auto onScreen = (a.toFloat() * scale).getSmallestIntegerContainer().reduced (1);
        const auto inPanel = (a.toFloat() * 2.0f).getSmallestIntegerContainer().reduced (2);
        EXPECT_LE (colourDistance (meanColour (shot, onScreen), meanColour (panel, inPanel)), tolerance) << a.toString();
    }
}

// Run by BuiltPluginEditorScaled.AHostsScaleWinsOverTheDesktops, on a desktop at 200 %.
TEST (BuiltPluginEditorScaled, DISABLED_OnADesktopAt200Percent)
{
    ASSERT_NE (std::getenv ("KORVANE_DESKTOP_AT_200"), nullptr) << "run by BuiltPluginEditorScaled.AHostsScaleWinsOverTheDesktops";
    for (const auto& [scale, width, height] : { std::tuple { 1.0f, 480, 640 }, std::tuple { 1.5f, 720, 960 }, std::tuple { 2.0f, 960, 1280 } })
    {
        ScaledEditor hosted (scale);
        ASSERT_NE (hosted.editor, nullptr);
        EXPECT_EQ (hosted.editor->getWidth(), width) << "host's scale " << scale;
        EXPECT_EQ (hosted.editor->getHeight(), height) << "host's scale " << scale;
    }
}

// A host's scale wins over the desktop's: on a desktop at 200 % (Xft.dpi 192, on an X
// server of the test's own, where the setting reaches no other test) a host at 100 % gets
// a 100 % editor, and at 150 % a 150 % one. (With no scale from the host, the editor takes
// the desktop's; JUCE's own hosts always pass one.)
TEST (BuiltPluginEditorScaled, AHostsScaleWinsOverTheDesktops)
{
    Program server = Program::endingWithTheTest();
    const auto display = startXServer (server);
    ASSERT_FALSE (display.empty()) << "Xvfb did not start";
    ASSERT_TRUE (setXResources (display.c_str(), "Xft.dpi:\t192\n"));

    Program child = Program::endingWithTheTest();
    ASSERT_TRUE (child.start ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString(),
                                "--gtest_also_run_disabled_tests", "--gtest_filter=BuiltPluginEditorScaled.DISABLED_OnADesktopAt200Percent" },
                              Program::Streams(), environmentWith ({ "DISPLAY=" + display, "KORVANE_DESKTOP_AT_200=1" })));
    ASSERT_TRUE (child.finish (240.0)) << "the host on the 200 % desktop did not finish";
    EXPECT_TRUE (WIFEXITED (child.status) && WEXITSTATUS (child.status) == 0) << "wait status " << child.status << " (its output is above)";
}
