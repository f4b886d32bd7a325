#include "DialogTypeface.h"
#include "EditorTestSupport.h"
#include "FactoryPresets.h"

#include "PreferredLanguage.h"

#include <functional>

using namespace editortest;

namespace
{
juce::Image bgOn()  { return image (images::bgOn, images::bgOnSize); }
juce::Image bgOff() { return image (images::bgOff, images::bgOffSize); }

constexpr int minusCell = 12, plusCell = 11;
} // namespace

//==============================================================================
TEST (EditorBackground, DisabledPanelIsTheOffImageAlone)
{
    EditorRig rig;
    rig.processor.dbEnable->setValueNotifyingHost (0.0f);
    rig.processor.dbBand8->setValueNotifyingHost (1.0f);
    rig.processor.mainInputActive = true;
    rig.refresh();

    const auto& bg = rig.editor->bgImage;
    EXPECT_EQ (bg.getWidth(), 480);
    EXPECT_EQ (bg.getHeight(), 640);
    EXPECT_TRUE (samePixels (bg, bg.getBounds(), bgOff(), {}));
}

struct ReadoutCase
{
    const char* name;
    int parameter;          // index in the parameter list
    float value;
    juce::Rectangle<int> area;
    int expectedLeft;       // first changed column
    int maxRight;           // last changed column at most
};

void PrintTo (const ReadoutCase& c, std::ostream* os) { *os << c.name; }

class EditorReadouts : public ::testing::TestWithParam<ReadoutCase> {};

TEST_P (EditorReadouts, LandAtTheirPixels)
{
    const auto c = GetParam();
    EditorRig rig;
    rig.processor.getParameters()[c.parameter]->setValueNotifyingHost (c.value);
    rig.refresh();

    const auto [left, right] = changedColumns (rig.editor->bgImage, bgOn(), c.area);
    EXPECT_EQ (left, c.expectedLeft);
    EXPECT_LE (right, c.maxRight);
    EXPECT_GT (right, c.expectedLeft);
}

INSTANTIATE_TEST_SUITE_P (Table, EditorReadouts, ::testing::Values (
    // LOW at 0.5: "0.0", no sign, first digit one cell in.
    ReadoutCase { "lowCentre", 4, 0.5f, { 110, 404, 70, 24 }, 139 + inkLeft (0), 171 },
    // LOW at 0: a minus at 119, then "12.0".
    ReadoutCase { "lowMinimum", 4, 0.0f, { 110, 404, 70, 24 }, 119 + inkLeft (minusCell), 171 },
    // RELEASE at 0: the engine's 50 ms, "50.0" from 269, never a sign.
    ReadoutCase { "releaseMinimum", 9, 0.0f, { 240, 574, 80, 24 }, 269 + inkLeft (5), 255 + 14 * 5 - 10 },
    // RELEASE at 1: "250.0" fills all five cells.
    ReadoutCase { "releaseMaximum", 9, 1.0f, { 240, 574, 80, 24 }, 255 + inkLeft (2), 255 + 14 * 5 - 10 },
    // FORMANT at 1: "+100.0" fills all five cells.
    ReadoutCase { "formantFull", 8, 1.0f, { 135, 574, 80, 24 }, 144 + inkLeft (plusCell), 150 + 14 * 5 - 10 },
    // OUT at 1: a plus and "12.0".
    ReadoutCase { "outMaximum", 10, 1.0f, { 360, 574, 70, 24 }, 366 + inkLeft (plusCell), 372 + 14 * 4 - 10 }),
    [] (const auto& info) { return std::string (info.param.name); });

struct IconCase
{
    bool main, side;
};

class EditorActivityIcons : public ::testing::TestWithParam<IconCase> {};

TEST_P (EditorActivityIcons, FollowTheInputFlags)
{
    const auto c = GetParam();
    EditorRig rig;
    rig.processor.mainInputActive = c.main;
    rig.processor.sidechainInputActive = c.side;
    rig.refresh();

    const juce::Rectangle<int> keyboard (15, 219, 63, 52), mic (15, 312, 63, 52);
    EXPECT_TRUE (samePixels (rig.editor->bgImage, keyboard,
                             composite (bgOn(), keyboard, image (images::keyboardIcon, images::keyboardIconSize), c.side ? 1 : 0), {}));
    EXPECT_TRUE (samePixels (rig.editor->bgImage, mic,
                             composite (bgOn(), mic, image (images::micIcon, images::micIconSize), c.main ? 1 : 0), {}));
}

INSTANTIATE_TEST_SUITE_P (AllFlags, EditorActivityIcons, ::testing::Values (
    IconCase { false, false }, IconCase { true, false }, IconCase { false, true }, IconCase { true, true }));

TEST (EditorBackground, EveryBandLampWhoseSwitchIsOnIsLit)
{
    EditorRig rig;
    rig.processor.dbBand8->setValueNotifyingHost (1.0f);
    rig.processor.dbBand16->setValueNotifyingHost (0.0f);
    rig.processor.dbBand32->setValueNotifyingHost (1.0f);
    rig.refresh();

    const auto& bg = rig.editor->bgImage;
    const juce::Rectangle<int> b8 (209, 65, 72, 33), b16 (281, 65, 72, 33), b32 (354, 65, 72, 33);
    EXPECT_TRUE (samePixels (bg, b8, composite (bgOn(), b8, image (images::band8Button, images::band8ButtonSize), 1), {}));
    EXPECT_TRUE (samePixels (bg, b16, bgOn(), b16.getPosition()));
    EXPECT_TRUE (samePixels (bg, b32, composite (bgOn(), b32, image (images::band32Button, images::band32ButtonSize), 1), {}));

    // The lit power button and the logo are part of the enabled panel.
    const juce::Rectangle<int> power (19, 15, 44, 44);
    EXPECT_TRUE (samePixels (bg, power, composite (bgOn(), power, image (images::enableButton, images::enableButtonSize), 1), {}));
}

TEST (EditorBackground, PaintCopiesTheBuffer)
{
    EditorRig rig;
    rig.refresh();
    const auto shot = rig.editor->createComponentSnapshot (rig.editor->getLocalBounds().withTrimmedTop (100).withTrimmedBottom (300).withWidth (90));
    // The left strip holds no control, so what shows there is the buffer itself.
    EXPECT_TRUE (samePixels (shot, shot.getBounds(), rig.editor->bgImage, { 0, 100 }));
}

//==============================================================================
TEST (EditorLookAndFeel, KnobFrames)
{
    const std::pair<float, int> table[] = { { 0.0f, 4 }, { 0.25f, 4 }, { 0.5f, 4 }, { 0.75f, 4 }, { 1.0f, 4 },
                                            { 0.26f, 1 }, { 0.003f, 3 }, { 0.999f, 0 } };
    for (auto [position, frame] : table)
        EXPECT_EQ (CustomLookAndFeel_RotarySlider::frameFor (position), frame) << position;
}

TEST (EditorLookAndFeel, KnobDrawsItsFrame)
{
    EditorRig rig;
    rig.processor.dbFormant->setValueNotifyingHost (0.26f);
    rig.refresh();
    const auto shot = rig.editor->formantSlider->createComponentSnapshot ({ 0, 0, 112, 104 });
    const auto strip = image (images::knobStrip, images::knobStripSize);
    EXPECT_TRUE (samePixels (shot, shot.getBounds(), strip, { 0, 104 * 1 }));
}

TEST (EditorLookAndFeel, FaderThumbTopAndLitFrames)
{
    EditorRig rig;
    auto& fader = *rig.editor->lowSlider;
    ASSERT_EQ (fader.getHeight(), 271);
    const auto thumb = image (images::faderThumb, images::faderThumbSize);
    const juce::Image unlitFrame = thumb.getClippedImage ({ 0, 0, 116, 71 });
    const int thumbInk = firstOpaqueRow (unlitFrame);

    const std::pair<double, int> table[] = { { 1.0, 10 }, { 0.5, 105 }, { 0.25, 153 }, { 0.0, 201 } };
    for (auto [value, top] : table)
    {
        for (bool lit : { false, true })
        {
            rig.editor->faderLookAndFeel.lit = lit;
            fader.setValue (value, juce::dontSendNotification);
            const auto shot = fader.createComponentSnapshot (fader.getLocalBounds());
            EXPECT_EQ (firstOpaqueRow (shot), top + thumbInk) << value;
            const int rows = std::min (71, 271 - top);
            EXPECT_TRUE (samePixels (shot, { 0, top, 116, rows }, thumb, { 0, lit ? 71 : 0 })) << value << " lit " << lit;
        }
    }
}

TEST (EditorLookAndFeel, TogglesDrawNothingAndTheBadgeIsRedWithAWhiteMark)
{
    EditorRig rig;
    for (auto* toggle : { rig.editor->enableToggle.get(), rig.editor->band8Toggle.get(),
                          rig.editor->band16Toggle.get(), rig.editor->band32Toggle.get() })
        EXPECT_TRUE (fullyTransparent (toggle->createComponentSnapshot (toggle->getLocalBounds())));

    auto& badge = rig.editor->notificationButton;
    badge.setVisible (true);
    for (bool down : { false, true })
    {
        badge.setState (down ? juce::Button::buttonDown : juce::Button::buttonNormal);
        const auto shot = badge.createComponentSnapshot (badge.getLocalBounds());
        EXPECT_EQ (shot.getPixelAt (5, 12).getARGB(), 0xffff0000u);
        EXPECT_EQ (shot.getPixelAt (11, 6).getARGB(), 0xffffffffu);
        EXPECT_EQ (shot.getPixelAt (11, 18).getARGB(), 0xffffffffu);
        EXPECT_EQ (shot.getPixelAt (11, 15).getARGB(), 0xffff0000u);
        EXPECT_EQ (shot.getPixelAt (0, 0).getAlpha(), 0);
    }
}

//==============================================================================
TEST (EditorLayout, ControlsNamesBoundsAndOrder)
{
    EditorRig rig;
    auto& e = *rig.editor;
    EXPECT_EQ (e.getWidth(), 480);
    EXPECT_EQ (e.getHeight(), 640);

    const std::tuple<juce::Component*, const char*, juce::Rectangle<int>> table[] = {
        { e.enableToggle.get(), "Enable", { 19, 15, 44, 44 } },
        { e.band8Toggle.get(), "Band8", { 209, 65, 72, 33 } },
        { e.band16Toggle.get(), "Band16", { 281, 65, 72, 33 } },
        { e.band32Toggle.get(), "Band32", { 354, 65, 72, 33 } },
        { e.lowSlider.get(), "LOW", { 97, 114, 116, 271 } },
        { e.midSlider.get(), "MID", { 220, 114, 116, 271 } },
        { e.highSlider.get(), "HIGH", { 343, 114, 116, 271 } },
        { e.inSlider.get(), "IN", { 23, 446, 112, 104 } },
        { e.formantSlider.get(), "FORMANT", { 130, 446, 112, 104 } },
        { e.releaseSlider.get(), "RELEASE", { 238, 446, 112, 104 } },
        { e.outSlider.get(), "OUT", { 346, 446, 112, 104 } },
        { &e.aboutButton, "", { 210, 0, 235, 53 } },
        { &e.notificationButton, "", { 430, 6, 24, 24 } },
    };

    ASSERT_EQ (e.getNumChildComponents(), 13);
    for (int i = 0; i < 13; ++i)
    {
        auto [component, name, bounds] = table[i];
        ASSERT_NE (component, nullptr) << i;
        EXPECT_EQ (e.getChildComponent (i), component) << i;
        EXPECT_EQ (component->getName(), juce::String (name)) << i;
        EXPECT_EQ (component->getBounds(), bounds) << i;
    }

    // Where knobs overlap, the one on the right takes the mouse.
    EXPECT_EQ (e.getComponentAt (132, 480), e.formantSlider.get());
    // Where the badge overlaps the logo, the badge takes the click while it shows.
    e.notificationButton.setVisible (true);
    EXPECT_EQ (e.getComponentAt (440, 10), &e.notificationButton);
    EXPECT_FALSE (e.isResizable());
}

//==============================================================================
TEST (EditorBinding, DragWritesInsideOneGesture)
{
    EditorRig rig;
    rig.refresh();
    HostLog log;
    rig.processor.addListener (&log);

    auto& fader = *rig.editor->lowSlider;
    const juce::Point<float> start (58.0f, 130.0f);
    fader.mouseDown (mouseEvent (fader, start, start, 1, false));
    fader.mouseDrag (mouseEvent (fader, start.translated (0, -40), start, 1, true));
    fader.mouseDrag (mouseEvent (fader, start.translated (0, -80), start, 1, true));
    fader.mouseUp (mouseEvent (fader, start.translated (0, -80), start, 1, true));
    rig.processor.removeListener (&log);

    ASSERT_GE (log.events.size(), 3u);
    EXPECT_EQ (log.events.front(), "begin 4");
    EXPECT_EQ (log.events.back(), "end 4");
    for (size_t i = 1; i + 1 < log.events.size(); ++i)
        EXPECT_EQ (log.events[i].rfind ("set 4 ", 0), 0u) << log.events[i];

    // 80 pixels of an 800-pixel travel, upwards: a tenth of the range more.
    EXPECT_NEAR (rig.processor.dbLow->get(), 0.6f, 0.002f);
    EXPECT_FLOAT_EQ ((float) fader.getValue(), rig.processor.dbLow->get());
}

TEST (EditorBinding, DoubleClickReturnsToCentreInsideOneGesture)
{
    EditorRig rig;
    rig.processor.dbIn->setValueNotifyingHost (0.8f);
    rig.refresh();
    HostLog log;
    rig.processor.addListener (&log);

    auto& knob = *rig.editor->inSlider;
    knob.mouseDoubleClick (mouseEvent (knob, { 50, 50 }, { 50, 50 }, 2, false));
    rig.processor.removeListener (&log);

    EXPECT_EQ (log.events, (std::vector<std::string> { "begin 7", "set 7 0.500", "end 7" }));
    EXPECT_FLOAT_EQ (rig.processor.dbIn->get(), 0.5f);
}

// A move the framework's float comparison counts as no move writes nothing; any other,
// however small, is written.
TEST (EditorBinding, SliderMoveWithinFloatPrecisionWritesNothing)
{
    struct Case { float current; double moved; bool writes; };
    const Case cases[] = {
        { 0.5f, std::nextafter (0.5f, 1.0f), false },              // one step of the float: within epsilon
        { 0.5f, std::nextafter (std::nextafter (0.5f, 1.0f), 1.0f), true },
        { 0.0f, 1.0e-39, false },                                  // below the smallest normal float
        { 0.0f, 1.0e-37, true },
        { 0.3f, 0.301, true },
        { 0.25f, 0.25 + 1.0e-8, false },
    };

    for (const auto& c : cases)
    {
        EditorRig rig;
        rig.processor.dbMid->setValueNotifyingHost (c.current);
        ASSERT_EQ (rig.processor.dbMid->get(), c.current);   // a value on the parameter's grid
        auto& fader = *rig.editor->midSlider;
        fader.setRange (0.0, 1.0, 0.0);
        fader.setValue (c.moved, juce::dontSendNotification);
        HostLog log;
        rig.processor.addListener (&log);
        rig.editor->sliderValueChanged (&fader);
        rig.processor.removeListener (&log);

        EXPECT_EQ (log.events.size(), c.writes ? 1u : 0u) << c.current << " to " << c.moved;
        if (! c.writes)
            EXPECT_EQ (rig.processor.dbMid->get(), c.current) << c.current << " to " << c.moved;
    }
}

// However slow drawing is, the refresh leaves the message thread idle now and then, or
// a host's own events would starve: a tick that comes as its own render, or the paint
// that shows it, has just ended (it was waiting behind it) still moves the controls but
// asks for no drawing; the next one draws again. A control's own paints (a dragged fader
// repaints at the display's rate) are not the refresh's work and never hold it back.
TEST (EditorRefresh, ATickRightAfterItsOwnDrawMovesControlsButAsksForNoDrawing)
{
    EditorRig rig;
    pump (100);
    rig.editor->stopTimer();
    rig.editor->cancelPendingUpdate();

    juce::uint32 now = 1000000;
    rig.editor->clock = [&now] { return now; };
    juce::Image canvas (juce::Image::ARGB, 8, 8, true);
    juce::Graphics g (canvas);
    const juce::uint32 idle = KorvaneAudioProcessorEditor::minimumIdleMs;

    struct Step
    {
        const char* what;
        bool render, paint;       // the refresh's render, then a paint, at the step's start
        juce::uint32 tickAfter;   // when the tick comes, in ms after them
        bool draws;
    };
    const Step steps[] = {
        { "a tick right after a render", true, false, 0, false },
        { "a tick right after the paint that shows it", true, true, idle - 1, false },
        { "the next tick", false, false, idle, true },
        { "a tick right after a control's own paint", false, true, 0, true },
        { "at 144 Hz of a control's paints", false, true, 7, true },
    };

    float value = 0.1f;
    for (const auto& step : steps)
    {
        if (step.render)
        {
            rig.editor->handleAsyncUpdate();
            now += 3;
        }
        if (step.paint)
            rig.editor->paintOverChildren (g);
        now += step.tickAfter;

        value += 0.1f;
        rig.processor.dbLow->setValueNotifyingHost (value);
        rig.editor->timerCallback();
        EXPECT_EQ (rig.editor->isUpdatePending(), step.draws) << step.what;
        EXPECT_FLOAT_EQ ((float) rig.editor->lowSlider->getValue(), rig.processor.dbLow->get()) << step.what;
        rig.editor->cancelPendingUpdate();
        now += 100;
    }
}

// An idle editor draws nothing: a tick asks for a render only when something the
// background shows has changed since the last one, and then at once.
TEST (EditorRefresh, ATickDrawsOnlyWhenTheBackgroundWouldChange)
{
    struct Case
    {
        const char* name;
        std::function<void (KorvaneAudioProcessor&)> change;
        bool draws;
    };
    const Case cases[] = {
        { "nothing", [] (KorvaneAudioProcessor&) {}, false },
        { "the same value written again", [] (KorvaneAudioProcessor& p) { p.dbMid->setValueNotifyingHost (p.dbMid->convertTo0to1 (p.dbMid->get())); }, false },
        { "a fader", [] (KorvaneAudioProcessor& p) { p.dbLow->setValueNotifyingHost (0.75f); }, true },
        { "a knob by one step", [] (KorvaneAudioProcessor& p) { p.dbOut->setValueNotifyingHost (0.501f); }, true },
        { "switched off", [] (KorvaneAudioProcessor& p) { p.dbEnable->setValueNotifyingHost (0.0f); }, true },
        { "the band count", [] (KorvaneAudioProcessor& p) { p.dbBand32->setValueNotifyingHost (0.0f); p.dbBand8->setValueNotifyingHost (1.0f); }, true },
        { "the carrier lamp", [] (KorvaneAudioProcessor& p) { p.sidechainInputActive = true; }, true },
        { "the voice lamp", [] (KorvaneAudioProcessor& p) { p.mainInputActive = true; }, true },
    };

    for (const auto& c : cases)
    {
        EditorRig rig;
        pump (100);

        // Settle: draw whatever the first ticks ask for, then wait out the idle guard.
        rig.editor->cancelPendingUpdate();
        rig.editor->drawBG();
        juce::Thread::sleep (KorvaneAudioProcessorEditor::refreshMs / 2);
        rig.editor->timerCallback();
        ASSERT_FALSE (rig.editor->isUpdatePending()) << c.name << ": an idle tick asked for a render";

        c.change (rig.processor);
        rig.editor->timerCallback();
        EXPECT_EQ (rig.editor->isUpdatePending(), c.draws) << c.name;
        rig.editor->cancelPendingUpdate();
    }
}

// Switched off, the panel shows neither lamps nor readouts, so they draw nothing.
TEST (EditorRefresh, SwitchedOffLampsAndReadoutsDrawNothing)
{
    EditorRig rig;
    rig.processor.dbEnable->setValueNotifyingHost (0.0f);
    pump (100);
    rig.editor->timerCallback();
    rig.editor->cancelPendingUpdate();
    rig.editor->drawBG();
    juce::Thread::sleep (KorvaneAudioProcessorEditor::refreshMs / 2);

    rig.processor.mainInputActive = true;
    rig.processor.sidechainInputActive = true;
    rig.processor.dbHigh->setValueNotifyingHost (0.9f);
    rig.editor->timerCallback();
    EXPECT_FALSE (rig.editor->isUpdatePending());
    EXPECT_FLOAT_EQ ((float) rig.editor->highSlider->getValue(), 0.9f);
}

struct BandClickCase
{
    const char* name;
    bool b8, b16, b32;
    int clicked;   // 1, 2 or 3: the parameter index of the band button
    std::vector<std::string> expected;
};

void PrintTo (const BandClickCase& c, std::ostream* os) { *os << c.name; }

class EditorBandButtons : public ::testing::TestWithParam<BandClickCase> {};

TEST_P (EditorBandButtons, ActAsARadioGroup)
{
    const auto c = GetParam();
    EditorRig rig;
    rig.processor.dbBand8->setValueNotifyingHost (c.b8 ? 1.0f : 0.0f);
    rig.processor.dbBand16->setValueNotifyingHost (c.b16 ? 1.0f : 0.0f);
    rig.processor.dbBand32->setValueNotifyingHost (c.b32 ? 1.0f : 0.0f);
    rig.refresh();

    HostLog log;
    rig.processor.addListener (&log);
    juce::Button* buttons[] = { nullptr, rig.editor->band8Toggle.get(), rig.editor->band16Toggle.get(), rig.editor->band32Toggle.get() };
    buttons[c.clicked]->triggerClick();
    pump (20);
    rig.processor.removeListener (&log);

    EXPECT_EQ (log.events, c.expected);

    // Within one refresh the toggles agree with the switches again. (The refresh timer
    // may come late on a loaded machine, so wait up to a second for it.)
    juce::AudioParameterBool* switches[] = { nullptr, rig.processor.dbBand8, rig.processor.dbBand16, rig.processor.dbBand32 };
    auto agree = [&]
    {
        for (int i = 1; i <= 3; ++i)
            if (buttons[i]->getToggleState() != switches[i]->get())
                return false;
        return true;
    };
    for (int waited = 0; waited < 1000 && ! agree(); waited += 10)
        pump (10);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ (buttons[i]->getToggleState(), switches[i]->get()) << i;
}

INSTANTIATE_TEST_SUITE_P (Table, EditorBandButtons, ::testing::Values (
    BandClickCase { "selectSixteen", false, false, true, 2,
                    { "begin 2", "set 2 1.000", "end 2", "begin 1", "end 1", "begin 3", "set 3 0.000", "end 3" } },
    BandClickCase { "selectedWritesNothing", false, false, true, 3, {} },
    BandClickCase { "twoOnByAutomation", true, false, true, 2,
                    { "begin 2", "set 2 1.000", "end 2", "begin 1", "set 1 0.000", "end 1", "begin 3", "set 3 0.000", "end 3" } }),
    [] (const auto& info) { return std::string (info.param.name); });

// Every factory preset lights the band button of its band count, so that clicking the
// lit button (the natural way to confirm "8 bands") changes nothing: no preset may sit in
// a band mode that none of the buttons shows.
TEST (EditorBandButtons, EveryFactoryPresetLightsOneButtonAndClickingItChangesNothing)
{
    for (int i = 0; i < factorypresets::count; ++i)
    {
        const auto& preset = factorypresets::presets[i];
        EditorRig rig;
        for (int k = 0; k < 11; ++k)
            rig.processor.getParameters()[k]->setValueNotifyingHost (preset.values[k]);
        rig.refresh();

        juce::Button* buttons[] = { rig.editor->band8Toggle.get(), rig.editor->band16Toggle.get(), rig.editor->band32Toggle.get() };
        juce::Button* lit = nullptr;
        int litCount = 0;
        for (auto* b : buttons)
        {
            if (b->getToggleState())
            {
                lit = b;
                ++litCount;
            }
        }
        ASSERT_EQ (litCount, 1) << preset.name;

        std::vector<float> before;
        for (auto* p : rig.processor.getParameters())
            before.push_back (p->getValue());

        HostLog log;
        rig.processor.addListener (&log);
        lit->triggerClick();
        pump (20);
        rig.processor.removeListener (&log);

        EXPECT_EQ (log.events, std::vector<std::string>()) << preset.name;
        for (int k = 0; k < 11; ++k)
            EXPECT_EQ (rig.processor.getParameters()[k]->getValue(), before[(size_t) k]) << preset.name << " value " << k;
    }
}

TEST (EditorBinding, PowerButtonWritesOffInOneGestureAndDarkensThePanel)
{
    EditorRig rig;
    rig.refresh();
    HostLog log;
    rig.processor.addListener (&log);
    rig.editor->enableToggle->triggerClick();
    pump (20);
    rig.processor.removeListener (&log);

    EXPECT_EQ (log.events, (std::vector<std::string> { "begin 0", "set 0 0.000", "end 0" }));
    rig.refresh();
    EXPECT_FALSE (rig.editor->faderLookAndFeel.lit);
    EXPECT_TRUE (samePixels (rig.editor->bgImage, rig.editor->bgImage.getBounds(), bgOff(), {}));
}

TEST (EditorBinding, HostAutomationMovesControlsWithoutWritingBack)
{
    EditorRig rig;
    pump (60);
    rig.processor.dbLow->setValueNotifyingHost (0.2f);
    rig.processor.dbRelease->setValueNotifyingHost (0.9f);
    rig.processor.dbBand16->setValueNotifyingHost (1.0f);

    HostLog log;
    rig.processor.addListener (&log);
    pump (120);
    rig.processor.removeListener (&log);

    EXPECT_TRUE (log.events.empty());
    EXPECT_FLOAT_EQ ((float) rig.editor->lowSlider->getValue(), rig.processor.dbLow->get());
    EXPECT_FLOAT_EQ ((float) rig.editor->releaseSlider->getValue(), rig.processor.dbRelease->get());
    EXPECT_TRUE (rig.editor->band16Toggle->getToggleState());
    EXPECT_DOUBLE_EQ (rig.editor->displayValues[KorvaneAudioProcessorEditor::release],
                      KorvaneAudioProcessorEditor::displayValueFor (KorvaneAudioProcessorEditor::release, rig.processor.dbRelease->get()));
}

TEST (EditorBinding, ReadoutValuesInDisplayUnits)
{
    using E = KorvaneAudioProcessorEditor;
    const std::tuple<E::Readout, float, double> table[] = {
        { E::low, 0.0f, -12.0 }, { E::low, 0.5f, 0.0 }, { E::low, 1.0f, 12.0 },
        { E::out, 0.0f, -12.0 }, { E::in, 1.0f, 12.0 },
        { E::formant, 0.0f, -100.0 }, { E::formant, 0.5f, 0.0 }, { E::formant, 1.0f, 100.0 },
        // RELEASE shows the engine's release time, 50 + 200 x value ms.
        { E::release, 0.0f, 50.0 }, { E::release, 0.5f, 150.0 }, { E::release, 1.0f, 250.0 }, { E::release, 0.75f, 200.0 },
    };
    for (auto [readout, value, shown] : table)
        EXPECT_DOUBLE_EQ (E::displayValueFor (readout, value), shown) << readout << " " << value;
}

//==============================================================================
TEST (PreferredLanguage, FromTheEnvironment)
{
    const std::tuple<const char*, const char*, const char*, const char*, const char*> table[] = {
        { "ja_JP.UTF-8:en", "de_DE.UTF-8", nullptr, "en_US.UTF-8", "ja-JP" },
        { nullptr, "zh_CN.UTF-8", nullptr, "en_US.UTF-8", "zh-CN" },
        { "", nullptr, "fr_FR@euro", "en_US.UTF-8", "fr-FR" },
        { nullptr, nullptr, nullptr, "en_US.UTF-8", "en-US" },
        { nullptr, nullptr, nullptr, "C.UTF-8", "" },
        { nullptr, nullptr, nullptr, nullptr, "" },
    };
    for (auto [language, all, messages, lang, expected] : table)
        EXPECT_EQ (preferredLanguageFromEnvironment (language, all, messages, lang), juce::String (expected));

    EXPECT_TRUE (isJapanese ("ja-JP"));
    EXPECT_FALSE (isJapanese ("JA-jp"));
    EXPECT_TRUE (isChinese ("zh-Hans-CN"));
    EXPECT_FALSE (isJapanese (""));
}

struct AboutCase
{
    const char* language;
    bool japanese;
};

class EditorAboutBox : public ::testing::TestWithParam<AboutCase> {};

TEST_P (EditorAboutBox, InTheUsersLanguage)
{
    const auto c = GetParam();
    ScopedLanguage language (c.language);
    EditorRig rig;
    rig.editor->aboutButton.triggerClick();
    pump (30);

    ASSERT_NE (rig.editor->aboutDialog, nullptr);
    EXPECT_TRUE (rig.editor->aboutDialog->isVisible());
    EXPECT_EQ (rig.editor->aboutDialog->getName(), KorvaneAudioProcessorEditor::aboutTitle (c.japanese));
    EXPECT_EQ (rig.editor->aboutDialog->getName(),
               c.japanese ? juce::String (juce::CharPointer_UTF8 ("Korvaneについて")) : juce::String ("About Korvane"));
    EXPECT_EQ (rig.editor->aboutDialog->getNumButtons(), 1);

    const auto message = KorvaneAudioProcessorEditor::aboutMessage (c.japanese);
    EXPECT_TRUE (message.startsWith ("Version:1.0.2\n\n"));
    EXPECT_EQ (juce::StringArray::fromLines (message).size(), 8);

    // Escape closes it as the OK button does.
    static_cast<juce::Component*> (rig.editor->aboutDialog.get())->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pump (20);
    EXPECT_FALSE (rig.editor->aboutDialog->isVisible());
}

INSTANTIATE_TEST_SUITE_P (Languages, EditorAboutBox, ::testing::Values (
    AboutCase { "ja_JP", true }, AboutCase { "zh_CN", false }, AboutCase { "en_US", false }, AboutCase { "de", false }));

//==============================================================================
// Text pixels between the dialog's title and its buttons: the message as drawn.
int messagePixels (juce::AlertWindow& dialog)
{
    const auto shot = dialog.createComponentSnapshot (dialog.getLocalBounds());
    const auto text = dialog.findColour (juce::AlertWindow::textColourId);
    int buttonsTop = dialog.getHeight();
    for (auto* child : dialog.getChildren())
        if (dynamic_cast<juce::Button*> (child) != nullptr)
            buttonsTop = std::min (buttonsTop, child->getY());

    int count = 0;
    for (int y = 45; y < buttonsTop - 4; ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
        {
            const auto c = shot.getPixelAt (x, y);
            if (std::abs (c.getRed() - text.getRed()) + std::abs (c.getGreen() - text.getGreen())
                    + std::abs (c.getBlue() - text.getBlue()) < 60)
                ++count;
        }
    return count;
}

// Japanese and Chinese dialogs draw their text: in an installed CJK face when there is
// one, in the default face otherwise (never in a face the system lacks, which draws
// nothing at all). The suite runs twice: with the system's fonts, and with the framework
// shown only DejaVu (KORVANE_EXPECT_NO_CJK_FACE set).
TEST (DialogText, JapaneseAndChineseDialogsDrawTheirText)
{
    const bool cjkInstalled = std::getenv ("KORVANE_EXPECT_NO_CJK_FACE") == nullptr;

    for (const char* language : { "ja_JP", "zh_CN" })
        for (const bool update : { false, true })
        {
            ScopedLanguage scoped (language);
            EditorRig rig;
            rig.editor->isNewVersionAvailable = update;
            rig.editor->aboutButton.triggerClick();
            pump (30);

            auto* dialog = update ? rig.editor->updateDialog.get() : rig.editor->aboutDialog.get();
            ASSERT_NE (dialog, nullptr) << language << " " << update;
            EXPECT_GT (messagePixels (*dialog), 100) << language << (update ? " update dialog" : " about box");
            dialog->exitModalState (0);
        }

    // Japanese needs a face with its characters, which the first command installs; the
    // Chinese dialogs are in English, and a face for Chinese is used only if one exists.
    const auto japanese = dialogTypefaceFor ("ja-JP");
    if (cjkInstalled)
    {
        ASSERT_TRUE (juce::Font::findAllTypefaceNames().contains (japanese)) << japanese;
        juce::Image kana (juce::Image::ARGB, 200, 40, true);
        {
            juce::Graphics g (kana);
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (japanese, 20.0f, juce::Font::plain));
            g.drawText (juce::CharPointer_UTF8 ("\xe3\x81\xaf\xe3\x81\x84"), kana.getBounds(), juce::Justification::centred);   // "はい"
        }
        int lit = 0;
        for (int y = 0; y < kana.getHeight(); ++y)
            for (int x = 0; x < kana.getWidth(); ++x)
                lit += kana.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
        EXPECT_GT (lit, 20) << japanese << " draws no kana";
    }
    else
    {
        EXPECT_EQ (japanese, "");
        EXPECT_EQ (dialogTypefaceFor ("zh-CN"), "");
    }
    EXPECT_EQ (dialogTypefaceFor ("en-US"), "");
}

TEST (DialogText, FaceIsAnInstalledOneOrNone)
{
    const juce::StringArray preferred { "A CJK", "B CJK" };
    // covering (the language and English), installed (loadable by the framework), picked
    const std::tuple<juce::StringArray, juce::StringArray, const char*> table[] = {
        { { "B CJK", "A CJK" }, { "DejaVu Sans", "B CJK", "A CJK" }, "A CJK" },   // the first preferred
        { { "B CJK" }, { "DejaVu Sans", "B CJK", "A CJK" }, "B CJK" },            // that covers the language
        { { "A CJK" }, { "DejaVu Sans", "B CJK" }, "" },                          // and can be loaded
        { { "Z Gothic", "Y Gothic" }, { "DejaVu Sans", "Y Gothic", "Z Gothic" }, "Y Gothic" },   // else any, by name
        { { "Z Gothic" }, { "DejaVu Sans" }, "" },
        { {}, { "DejaVu Sans", "A CJK" }, "" },                                   // a fallback face without Latin
    };
    for (const auto& [covering, installed, expected] : table)
        EXPECT_EQ (pickInstalledFace (preferred, covering, installed), juce::String (expected)) << expected;
}
