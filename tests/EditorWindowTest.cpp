// The editor's window on the X display (Xvfb in CI) against a full redraw of the same
// state: the refresh draws only what changed, and must never leave a stale pixel behind,
// when the window opens, when the plug-in is switched off and on, and while a control is
// dragged with the display repainting it at its own rate.
#include "EditorTestSupport.h"

#include "ScreenImage.h"

#include <functional>

using namespace editortest;

namespace
{
// What the X server shows of a component's window.
juce::Image windowPixels (juce::Component& c)
{
    return grabScreen (c.getScreenBounds());
}

// The plain way: a new editor on the same processor, brought up to date and drawn whole.
juce::Image fullRedraw (KorvaneAudioProcessor& p)
{
    KorvaneAudioProcessorEditor fresh (p, {});
    fresh.stopTimer();
    fresh.timerCallback();
    fresh.cancelPendingUpdate();
    fresh.drawBG();
    return fresh.createComponentSnapshot (fresh.getLocalBounds()).convertedToFormat (juce::Image::RGB);
}

// Paints whatever the window has pending now, and gives the X server time to show it.
void flushPaints (juce::Component& c)
{
    if (auto* peer = c.getPeer())
        peer->performAnyPendingRepaintsNow();
    pump (30);
}

// Empty when the window shows exactly what a full redraw shows; else where it differs.
std::string differences (KorvaneAudioProcessorEditor& editor, KorvaneAudioProcessor& p)
{
    flushPaints (editor);
    const auto shown = windowPixels (editor);
    const auto expected = fullRedraw (p);
    if (shown.getBounds() != expected.getBounds())
        return "the window is " + shown.getBounds().toString().toStdString();

    int count = 0;
    juce::Rectangle<int> area;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            if (shown.getPixelAt (x, y).getARGB() != expected.getPixelAt (x, y).getARGB())
            {
                area = count++ == 0 ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
            }
    return count == 0 ? std::string() : std::to_string (count) + " pixels differ in " + area.toString().toStdString();
}

// Long enough for a few refresh ticks.
void waitTicks (int ticks)
{
    pump (KorvaneAudioProcessorEditor::refreshMs * ticks);
}

struct OpeningCase
{
    std::string name;
    std::function<void (KorvaneAudioProcessor&)> set;
};

void PrintTo (const OpeningCase& c, std::ostream* os) { *os << c.name; }

std::vector<OpeningCase> openingCases()
{
    std::vector<OpeningCase> cases { { "Defaults", [] (KorvaneAudioProcessor&) {} },
                                     { "SwitchedOff", [] (KorvaneAudioProcessor& p) { p.dbEnable->setValueNotifyingHost (0.0f); } } };

    const std::pair<const char*, int> levels[] = { { "Low", 4 }, { "Mid", 5 }, { "High", 6 }, { "In", 7 }, { "Formant", 8 }, { "Release", 9 }, { "Out", 10 } };
    const std::pair<const char*, float> values[] = { { "AtZero", 0.0f }, { "AtOne", 1.0f }, { "Between", 0.371f } };
    for (const auto& [level, index] : levels)
        for (const auto& [where, value] : values)
            cases.push_back ({ std::string (level) + where, [index = index, value = value] (KorvaneAudioProcessor& p)
                               { p.getParameters()[index]->setValueNotifyingHost (value); } });

    for (int band = 1; band <= 3; ++band)
        cases.push_back ({ "Band" + std::to_string (4 << band), [band] (KorvaneAudioProcessor& p)
                           {
                               for (int k = 1; k <= 3; ++k)
                                   p.getParameters()[k]->setValueNotifyingHost (k == band ? 1.0f : 0.0f);
                           } });

    cases.push_back ({ "SwitchedOffWithFadersAtZero", [] (KorvaneAudioProcessor& p)
                       {
                           p.dbEnable->setValueNotifyingHost (0.0f);
                           for (auto* f : { p.dbLow, p.dbMid, p.dbHigh })
                               f->setValueNotifyingHost (0.0f);
                       } });
    return cases;
}

class EditorWindowOpening : public ::testing::TestWithParam<OpeningCase> {};
} // namespace

TEST_P (EditorWindowOpening, ShowsWhatAFullRedrawShows)
{
    KorvaneAudioProcessor p;
    GetParam().set (p);
    KorvaneAudioProcessorEditor editor (p, juce::String());
    editor.addToDesktop (0);
    editor.setVisible (true);

    waitTicks (4);
    EXPECT_EQ (differences (editor, p), "");
}

INSTANTIATE_TEST_SUITE_P (Table, EditorWindowOpening, ::testing::ValuesIn (openingCases()),
                          [] (const auto& info) { return info.param.name; });

TEST (EditorWindow, SwitchingOffAndOnAgainLeavesNoStalePixel)
{
    EditorRig rig;
    rig.processor.dbLow->setValueNotifyingHost (0.0f);
    rig.processor.dbHigh->setValueNotifyingHost (1.0f);
    waitTicks (4);
    EXPECT_EQ (differences (*rig.editor, rig.processor), "") << "opened";

    for (const float enable : { 0.0f, 1.0f, 0.0f, 1.0f })
    {
        rig.processor.dbEnable->setValueNotifyingHost (enable);
        waitTicks (3);
        EXPECT_EQ (differences (*rig.editor, rig.processor), "") << "switched " << (enable > 0.5f ? "on" : "off");
    }
}

// A fader and a knob dragged while the display repaints the dragged control at 60, 100
// and 144 Hz. Wherever the drag pauses, the window shows, within a few ticks, what a
// full redraw shows: the control and its readout.
class EditorWindowDrag : public ::testing::TestWithParam<int> {};

TEST_P (EditorWindowDrag, ReadoutsFollowWhileTheDisplayRepaints)
{
    const int paintHz = GetParam();
    const double periodMs = 1000.0 / paintHz;
    EditorRig rig;
    waitTicks (4);

    for (auto* slider : { rig.editor->midSlider.get(), rig.editor->releaseSlider.get() })
    {
        rig.editor->sliderDragStarted (slider);

        // Paints at the display's rate: one step of the drag (or, while the drag pauses, the
        // control's repaint alone), then the paint, then the rest of the period.
        double value = slider->getValue();
        auto paintFor = [&] (double ms, double step)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            for (double next = start; next < start + ms; next += periodMs)
            {
                if (step != 0.0)
                    slider->setValue (value = juce::jlimit (0.0, 1.0, value + step), juce::sendNotificationSync);
                slider->repaint();
                if (auto* peer = rig.editor->getPeer())
                    peer->performAnyPendingRepaintsNow();
                const double wait = next + periodMs - juce::Time::getMillisecondCounterHiRes();
                if (wait > 0)
                    pump ((int) std::ceil (wait));
            }
        };

        for (int pause = 0; pause < 3; ++pause)
        {
            paintFor (300.0, -0.004);                                  // dragging down
            paintFor (KorvaneAudioProcessorEditor::refreshMs * 4, 0);  // held still, still repainted
            EXPECT_EQ (differences (*rig.editor, rig.processor), "") << slider->getName() << " pause " << pause;
        }

        rig.editor->sliderDragEnded (slider);
    }
}

INSTANTIATE_TEST_SUITE_P (PaintRates, EditorWindowDrag, ::testing::Values (60, 100, 144),
                          [] (const auto& info) { return std::to_string (info.param) + "Hz"; });
