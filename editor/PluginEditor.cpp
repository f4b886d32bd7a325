#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Artwork.h"
#include "DesktopScale.h"
#include "DialogTypeface.h"
#include "PreferredLanguage.h"
#include "UpdateCheck.h"

namespace
{
constexpr int digitCells = 13;
constexpr int decimalPointCell = 10;
constexpr int plusCell = 11;
constexpr int minusCell = 12;

juce::Image image (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// Frame k of a two-frame strip at (x, y), all in pixels of the strip's own resolution.
void drawFrame (juce::Graphics& g, const juce::Image& strip, int frame, int x, int y)
{
    const int h = strip.getHeight() / 2;
    g.drawImage (strip, x, y, strip.getWidth(), h, 0, frame * h, strip.getWidth(), h);
}

struct ReadoutPlace
{
    int x, y;
    bool blue, sign;
    int cells;
};

constexpr ReadoutPlace readoutPlaces[] = {
    { 125, 404, true, true, 4 },     // LOW
    { 247, 404, true, true, 4 },     // MID
    { 370, 404, true, true, 4 },     // HIGH
    { 50, 574, false, true, 4 },     // IN
    { 150, 574, false, true, 5 },    // FORMANT
    { 255, 574, false, false, 5 },   // RELEASE
    { 372, 574, false, true, 4 },    // OUT
};

// Credits of the about box, English and Japanese.
const char* const creditsEnglish[] = {
    "Korvane, a channel vocoder by HALVERN",
    "Voice on the main input, synth on the sidechain",
    "8, 16 or 32 bands, all in double precision",
    "Made with JUCE under the GNU GPL v3",
};

const char* const creditsJapanese[] = {
    "Korvane - HALVERN のチャンネル・ボコーダー",
    "メイン入力に声、サイドチェインにシンセ",
    "8・16・32 バンド、すべて倍精度で処理",
    "JUCE を使用 (GNU GPL v3)",
};

const char* const aboutNotice = "Copyright (C) 2026 HALVERN. Free software under the GNU GPL v3; no warranty.";

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

//==============================================================================
KorvaneAudioProcessorEditor::KorvaneAudioProcessorEditor (KorvaneAudioProcessor& p)
    : KorvaneAudioProcessorEditor (p, UpdateCheck::siteRoot())
{
}

KorvaneAudioProcessorEditor::KorvaneAudioProcessorEditor (KorvaneAudioProcessor& p, const juce::String& site)
    : AudioProcessorEditor (&p),
      processorRef (p),
      updateFlag (std::make_shared<std::atomic<bool>> (false)),
      isNewVersionAvailable (*updateFlag),
      siteRoot (site)
{
    // Chinese and Japanese text needs a face that has its characters: the system's own
    // on macOS, an installed CJK face elsewhere (none: the default face stays).
    const auto face = dialogTypefaceFor (getPreferredLanguage());
    if (face.isNotEmpty())
        juce::Desktop::getInstance().getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (face);

    setupSquareLookAndFeelColours (faderLookAndFeel);

    bgImage = juce::Image (juce::Image::ARGB, editorWidth, editorHeight, true);

    for (auto* param : processorRef.getParameters())
        createControl (*param);

    addAndMakeVisible (aboutButton);
    aboutButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    aboutButton.setToggleState (true, juce::dontSendNotification);
    aboutButton.addListener (this);

    addAndMakeVisible (notificationButton);
    notificationLookAndFeel = std::make_unique<CustomLookAndFeel_NoticationBtn>();
    notificationButton.setLookAndFeel (notificationLookAndFeel.get());
    notificationButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    notificationButton.setToggleState (true, juce::dontSendNotification);
    notificationButton.addListener (this);
    notificationButton.setVisible (false);
    const auto logo = image (images::logo, images::logoSize);
    notificationButton.setImages (false, false, false,
                                  logo, 1.0f, juce::Colours::transparentBlack,
                                  logo, 1.0f, juce::Colours::transparentBlack,
                                  logo, 1.0f, juce::Colours::transparentBlack, 0.0f);

    // Until the first refresh the readouts show the current values.
    const juce::AudioParameterFloat* levels[] = { processorRef.dbLow, processorRef.dbMid, processorRef.dbHigh, processorRef.dbIn,
                                                  processorRef.dbFormant, processorRef.dbRelease, processorRef.dbOut };
    for (int i = 0; i < numReadouts; ++i)
        displayValues[(size_t) i] = displayValueFor ((Readout) i, levels[i]->get());

    setSize (editorWidth, editorHeight);
    setResizable (false, false);

    // Until the host says otherwise, a plug-in's editor opens at the desktop's scale (JUCE
    // leaves plug-in windows at 100 % on Linux). The Standalone scales its whole window.
    if (followsDesktopScale())
        if (const auto scale = korvane::desktopScale(); scale.has_value() && *scale > 1.0f)
            AudioProcessorEditor::setScaleFactor (*scale);

    drawBG();
    startTimer (refreshMs);

    if (siteRoot.isNotEmpty())
        UpdateCheck::start (UpdateCheck::urlFor (siteRoot), updateFlag);
}

KorvaneAudioProcessorEditor::~KorvaneAudioProcessorEditor()
{
    stopTimer();
    cancelPendingUpdate();
    updateDialog.reset();
    aboutDialog.reset();
    // The controls go before their look-and-feels by declaration order; detach the
    // one set on a member button explicitly.
    notificationButton.setLookAndFeel (nullptr);
}

void KorvaneAudioProcessorEditor::createControl (juce::AudioProcessorParameter& param)
{
    const auto name = param.getName (100);

    if (auto* sw = dynamic_cast<juce::AudioParameterBool*> (&param))
    {
        const auto& id = sw->paramID;
        std::unique_ptr<juce::ToggleButton>* slot = nullptr;
        CustomLookAndFeel* laf = nullptr;

        if (id == "dbEnable")       { slot = &enableToggle; laf = &enableLookAndFeel; }
        else if (id == "dbBand8")   { slot = &band8Toggle;  laf = &band8LookAndFeel; }
        else if (id == "dbBand16")  { slot = &band16Toggle; laf = &band16LookAndFeel; }
        else if (id == "dbBand32")  { slot = &band32Toggle; laf = &band32LookAndFeel; }
        else
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "ParamError", "paramID : " + id);
            return;
        }

        *slot = std::make_unique<juce::ToggleButton>();
        auto& toggle = **slot;
        toggle.setName (name);
        addAndMakeVisible (toggle);
        toggle.setToggleState (true, juce::dontSendNotification);
        toggle.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        toggle.addListener (this);
        toggle.setLookAndFeel (laf);
        return;
    }

    if (auto* level = dynamic_cast<juce::AudioParameterFloat*> (&param))
    {
        const auto& id = level->paramID;
        std::unique_ptr<juce::Slider>* slot = nullptr;
        CustomLookAndFeel* laf = nullptr;
        bool fader = true;

        if (id == "dbLow")           { slot = &lowSlider;  laf = &faderLookAndFeel; }
        else if (id == "dbMid")      { slot = &midSlider;  laf = &faderLookAndFeel; }
        else if (id == "dbHigh")     { slot = &highSlider; laf = &faderLookAndFeel; }
        else if (id == "dbIn")       { slot = &inSlider;      laf = &knobLookAndFeels[0]; fader = false; }
        else if (id == "dbFormant")  { slot = &formantSlider; laf = &knobLookAndFeels[1]; fader = false; }
        else if (id == "dbRelease")  { slot = &releaseSlider; laf = &knobLookAndFeels[2]; fader = false; }
        else if (id == "dbOut")      { slot = &outSlider;     laf = &knobLookAndFeels[3]; fader = false; }
        else
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "ParamError", "paramID : " + id);
            return;
        }

        *slot = std::make_unique<juce::Slider>();
        auto& slider = **slot;
        slider.setName (name);
        addAndMakeVisible (slider);
        setupSlider (slider, fader);
        slider.setLookAndFeel (laf);
    }
}

void KorvaneAudioProcessorEditor::setupSlider (juce::Slider& slider, bool fader)
{
    slider.setSliderStyle (fader ? juce::Slider::LinearVertical : juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRange (0.0, 1.0, 0.001);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setSliderSnapsToMousePosition (false);
    slider.setMouseDragSensitivity (800);
    slider.setDoubleClickReturnValue (true, 0.5);
    slider.addListener (this);
}

void KorvaneAudioProcessorEditor::resized()
{
    const auto enableImage = image (images::enableButton, images::enableButtonSize);
    const auto bandImage = image (images::band8Button, images::band8ButtonSize);
    const auto thumb = image (images::faderThumb, images::faderThumbSize);
    const auto logo = image (images::logo, images::logoSize);
    const int bandW = bandImage.getWidth(), bandH = bandImage.getHeight() / 2;
    const int faderHeight = 271;

    if (enableToggle) enableToggle->setBounds (19, 15, enableImage.getWidth(), enableImage.getHeight() / 2);
    if (band8Toggle)  band8Toggle->setBounds (209, 65, bandW, bandH);
    if (band16Toggle) band16Toggle->setBounds (281, 65, bandW, bandH);
    if (band32Toggle) band32Toggle->setBounds (354, 65, bandW, bandH);
    if (lowSlider)    lowSlider->setBounds (97, 114, thumb.getWidth(), faderHeight);
    if (midSlider)    midSlider->setBounds (220, 114, thumb.getWidth(), faderHeight);
    if (highSlider)   highSlider->setBounds (343, 114, thumb.getWidth(), faderHeight);
    if (inSlider)      inSlider->setBounds (23, 446, 112, 104);
    if (formantSlider) formantSlider->setBounds (130, 446, 112, 104);
    if (releaseSlider) releaseSlider->setBounds (238, 446, 112, 104);
    if (outSlider)     outSlider->setBounds (346, 446, 112, 104);
    aboutButton.setBounds (210, 0, logo.getWidth(), logo.getHeight());
    notificationButton.setBounds (430, 6, 24, 24);
}

//==============================================================================
void KorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    const int wanted = artwork::resolutionFor (g.getInternalContext().getPhysicalPixelScaleFactor());
    if (wanted != resolution)
    {
        resolution = wanted;
        drawBG();
    }

    if (resolution == 1)
    {
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageAt (bgImage, 0, 0);
        return;
    }

    // At 200 % one background pixel lands on one display pixel; between 100 % and 200 %
    // the double set is scaled down, smoothly.
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    g.drawImage (bgImage, 0, 0, editorWidth, editorHeight, 0, 0, bgImage.getWidth(), bgImage.getHeight());
}

bool KorvaneAudioProcessorEditor::followsDesktopScale() const
{
    const auto type = processorRef.wrapperType;
    return type == juce::AudioProcessor::wrapperType_VST3 || type == juce::AudioProcessor::wrapperType_LV2;
}

void KorvaneAudioProcessorEditor::setScaleFactor (float newScale)
{
    AudioProcessorEditor::setScaleFactor (newScale);

    // JUCE's LV2 window tells only a host with ui:resize of a new size, and keeps its own
    // size otherwise, cutting the scaled editor off: it is given the editor's new size.
    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_LV2)
        if (auto* window = getParentComponent())
            window->setSize (getBoundsInParent().getWidth(), getBoundsInParent().getHeight());
}

KorvaneAudioProcessorEditor::BackgroundState KorvaneAudioProcessorEditor::backgroundState() const
{
    auto& p = processorRef;
    BackgroundState s;
    s.enabled = p.dbEnable->get();
    if (! s.enabled)
        return s;

    s.band8 = p.dbBand8->get();
    s.band16 = p.dbBand16->get();
    s.band32 = p.dbBand32->get();
    s.carrierActive = p.sidechainInputActive.load (std::memory_order_relaxed);
    s.voiceActive = p.mainInputActive.load (std::memory_order_relaxed);
    s.readouts = displayValues;
    return s;
}

bool KorvaneAudioProcessorEditor::BackgroundState::operator== (const BackgroundState& o) const noexcept
{
    return enabled == o.enabled && band8 == o.band8 && band16 == o.band16 && band32 == o.band32
        && carrierActive == o.carrierActive && voiceActive == o.voiceActive && readouts == o.readouts;
}

void KorvaneAudioProcessorEditor::drawBG()
{
    const int r = resolution;
    if (bgImage.getWidth() != editorWidth * r)
        bgImage = juce::Image (juce::Image::ARGB, editorWidth * r, editorHeight * r, true);

    juce::Graphics g (bgImage);
    const auto s = backgroundState();
    drawnState = s;

    if (! s.enabled)
    {
        g.drawImageAt (artwork::bgOff.at (r), 0, 0);
        return;
    }

    g.drawImageAt (artwork::bgOn.at (r), 0, 0);

    for (int i = 0; i < numReadouts; ++i)
    {
        const auto& place = readoutPlaces[i];
        setNumberDisplay (g, place.x, place.y, place.blue, place.sign, place.cells, s.readouts[(size_t) i], r);
    }

    drawFrame (g, artwork::keyboardIcon.at (r), s.carrierActive ? 1 : 0, 15 * r, 219 * r);
    drawFrame (g, artwork::micIcon.at (r), s.voiceActive ? 1 : 0, 15 * r, 312 * r);
    drawFrame (g, artwork::enableButton.at (r), 1, 19 * r, 15 * r);
    g.drawImageAt (artwork::logo.at (r), 210 * r, 0);

    if (s.band8)
        drawFrame (g, artwork::band8Button.at (r), 1, 209 * r, 65 * r);
    if (s.band16)
        drawFrame (g, artwork::band16Button.at (r), 1, 281 * r, 65 * r);
    if (s.band32)
        drawFrame (g, artwork::band32Button.at (r), 1, 354 * r, 65 * r);
}

//==============================================================================
double KorvaneAudioProcessorEditor::displayValueFor (Readout r, float v)
{
    switch (r)
    {
        case formant: return (double) (v * 200.0f - 100.0f);
        case release: return 50.0 + 200.0 * (double) v;   // the engine's release time in ms
        case low: case mid: case high: case in: case out: case numReadouts: break;
    }
    return (double) (v * 24.0f - 12.0f);
}

void KorvaneAudioProcessorEditor::drawNum (juce::Graphics& g, int x, int y, char c, bool blue, int resolution)
{
    const int r = resolution;
    const auto strip = (blue ? artwork::digitsBlue : artwork::digitsYellow).at (r);
    const int w = strip.getWidth();
    const int h = strip.getHeight() / digitCells;

    int index = 0;
    if (c >= '1' && c <= '9')
        index = c - '0';
    else if (c == '+')
        index = plusCell;
    else if (c == '-')
        index = minusCell;

    if (c == '.')
    {
        g.drawImage (strip, (x - 5) * r, y * r, w, h, 0, decimalPointCell * h, w, h);
        return;
    }

    g.drawImage (strip, x * r, y * r, w, h, 0, index * h, w, h);
}

void KorvaneAudioProcessorEditor::setNumberDisplay (juce::Graphics& g, int x, int y, bool blue, bool showSign, int cells, double value,
                                                    int resolution)
{
    jassert (cells <= 9);
    cells = juce::jlimit (0, 9, cells);
    const int w = image (images::digitsBlue, images::digitsBlueSize).getWidth();

    char text[10] = {};
    std::snprintf (text, (size_t) cells + 1, "%.1f", std::abs (value));

    if (showSign)
    {
        if (value > 0.0)
            drawNum (g, x - 6, y, '+', blue, resolution);
        else if (value < 0.0)
            drawNum (g, x - 6, y, '-', blue, resolution);
    }

    const int n = (int) std::strlen (text);
    if (n == 0)
        return;

    int px = x + (cells - n) * w;
    drawNum (g, px, y, text[0], blue, resolution);

    for (int i = 1; i < n; ++i)
    {
        px += text[i - 1] == '.' ? w - 10 : w;
        drawNum (g, px, y, text[i], blue, resolution);
    }
}

//==============================================================================
juce::AudioParameterFloat* KorvaneAudioProcessorEditor::getParameterForSlider (juce::Slider* slider)
{
    for (auto* param : processorRef.getParameters())
        if (param->getName (100) == slider->getName())
            return dynamic_cast<juce::AudioParameterFloat*> (param);
    return nullptr;
}

juce::AudioParameterBool* KorvaneAudioProcessorEditor::getParameterForButton (juce::Button* button)
{
    for (auto* param : processorRef.getParameters())
        if (param->getName (100) == button->getName())
            return dynamic_cast<juce::AudioParameterBool*> (param);
    return nullptr;
}

void KorvaneAudioProcessorEditor::sliderDragStarted (juce::Slider* slider)
{
    if (auto* param = getParameterForSlider (slider))
        param->beginChangeGesture();
}

void KorvaneAudioProcessorEditor::sliderDragEnded (juce::Slider* slider)
{
    if (auto* param = getParameterForSlider (slider))
        param->endChangeGesture();
}

void KorvaneAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    auto* param = getParameterForSlider (slider);
    if (param == nullptr)
        return;

    for (auto* own : { lowSlider.get(), midSlider.get(), highSlider.get(), inSlider.get(),
                       formantSlider.get(), releaseSlider.get(), outSlider.get() })
    {
        if (own == slider)
        {
            // A value the framework's float comparison counts as equal to the current one
            // writes nothing (its own assignment compares exactly).
            const float current = param->get();
            const float value = (float) slider->getValue();
            const float difference = std::abs (value - current);
            if (difference <= std::numeric_limits<float>::min()
                || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (value), std::abs (current)))
                return;

            param->setValueNotifyingHost (param->convertTo0to1 (value));
            return;
        }
    }
}

juce::ToggleButton* KorvaneAudioProcessorEditor::bandToggle (int index) const
{
    return index == 0 ? band8Toggle.get() : (index == 1 ? band16Toggle.get() : band32Toggle.get());
}

void KorvaneAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button == &aboutButton || button == &notificationButton)
    {
        showAboutDialog();
        return;
    }

    auto* param = getParameterForButton (button);
    if (param == nullptr)
        return;

    if (button == enableToggle.get())
    {
        const bool on = button->getToggleState();
        param->beginChangeGesture();
        if (param->get() != on)
            param->setValueNotifyingHost (on ? 1.0f : 0.0f);
        param->endChangeGesture();
        return;
    }

    int clicked = -1;
    for (int i = 0; i < 3; ++i)
        if (button == bandToggle (i))
            clicked = i;

    if (clicked < 0)
        return;

    juce::AudioParameterBool* const switches[] = { processorRef.dbBand8, processorRef.dbBand16, processorRef.dbBand32 };
    if (switches[clicked]->get())
        return;   // already selected: the next refresh turns the toggle back on

    param->beginChangeGesture();
    if (! param->get())
        param->setValueNotifyingHost (1.0f);
    param->endChangeGesture();

    for (int other = 0; other < 3; ++other)
    {
        if (other == clicked || bandToggle (other) == nullptr)
            continue;

        if (auto* otherParam = getParameterForButton (bandToggle (other)))
        {
            otherParam->beginChangeGesture();
            if (otherParam->get())
                otherParam->setValueNotifyingHost (0.0f);
            otherParam->endChangeGesture();
        }
    }
}

//==============================================================================
void KorvaneAudioProcessorEditor::timerCallback()
{
    auto& p = processorRef;
    const bool enabled = p.dbEnable->get();

    if (enableToggle)
        enableToggle->setToggleState (enabled, juce::dontSendNotification);

    const std::pair<juce::ToggleButton*, juce::AudioParameterBool*> bands[] = {
        { band8Toggle.get(), p.dbBand8 }, { band16Toggle.get(), p.dbBand16 }, { band32Toggle.get(), p.dbBand32 }
    };
    for (auto [toggle, sw] : bands)
    {
        if (toggle == nullptr)
            continue;
        if (auto* laf = dynamic_cast<CustomLookAndFeel*> (&toggle->getLookAndFeel()))
            laf->lit = enabled;
        toggle->setToggleState (sw->get(), juce::dontSendNotification);
    }

    const std::pair<juce::Slider*, juce::AudioParameterFloat*> levels[] = {
        { lowSlider.get(), p.dbLow }, { midSlider.get(), p.dbMid }, { highSlider.get(), p.dbHigh },
        { inSlider.get(), p.dbIn }, { formantSlider.get(), p.dbFormant }, { releaseSlider.get(), p.dbRelease }, { outSlider.get(), p.dbOut }
    };
    // The fader thumbs glow while the plug-in is on. A fader whose value does not change
    // does not repaint itself, so a change of glow repaints all three.
    if (faderLookAndFeel.lit != enabled)
    {
        faderLookAndFeel.lit = enabled;
        for (auto* fader : { lowSlider.get(), midSlider.get(), highSlider.get() })
            if (fader != nullptr)
                fader->repaint();
    }

    for (int i = 0; i < numReadouts; ++i)
    {
        auto [slider, level] = levels[i];
        const float v = level->get();
        if (slider != nullptr)
            slider->setValue (v, juce::dontSendNotification);
        displayValues[(size_t) i] = displayValueFor ((Readout) i, v);
    }

    if (! isShowing())
        return;

    notificationButton.setVisible (isNewVersionAvailable.load());

    // When a render and a paint take longer than the period (a slow machine, a debugger,
    // a sanitizer), the next tick is already waiting as they end and the message thread
    // would never run dry, starving the host's own events. Such a tick asks for no
    // drawing, so the thread always gets a pause, however slow a draw is.
    if (isUpdatePending() || isMessageThreadOverloaded())
        return;

    // Nothing the background shows has changed: the window already shows this frame (a
    // control that moved has repainted itself), so an idle editor costs next to nothing.
    if (drawnState == backgroundState())
        return;

    triggerAsyncUpdate();
}

void KorvaneAudioProcessorEditor::handleAsyncUpdate()
{
    // The window is repainted after the render, so it never keeps an older frame.
    drawBG();
    repaint();
    ownPaintPending = true;
    lastWorkEndMs = clock();
}

void KorvaneAudioProcessorEditor::paintOverChildren (juce::Graphics&)
{
    if (! ownPaintPending)
        return;

    ownPaintPending = false;
    lastWorkEndMs = clock();
}

bool KorvaneAudioProcessorEditor::isMessageThreadOverloaded() const
{
    // The last render, or the paint that showed it, ended only just now: the tick was
    // waiting behind it.
    return clock() - lastWorkEndMs < (juce::uint32) minimumIdleMs;
}

//==============================================================================
juce::String KorvaneAudioProcessorEditor::aboutTitle (bool japanese)
{
    const juce::String product = JucePlugin_Name;
    return japanese ? product + utf8 ("について") : "About " + product;
}

juce::String KorvaneAudioProcessorEditor::aboutMessage (bool japanese)
{
    juce::String message;
    message << "Version:" << versionString << "\n\n";
    for (auto* line : japanese ? creditsJapanese : creditsEnglish)
        message << utf8 (line) << "\n";
    message << "\n" << aboutNotice;
    return message;
}

void KorvaneAudioProcessorEditor::showAboutDialog()
{
    const bool japanese = isJapanese (getPreferredLanguage());
    const auto title = aboutTitle (japanese);
    const auto message = aboutMessage (japanese);

    if (isNewVersionAvailable.load())
    {
        showUpdateDialog (japanese, title, message);
        return;
    }

    showAboutBox (title, message);
}

void KorvaneAudioProcessorEditor::showAboutBox (const juce::String& title, const juce::String& message)
{
    aboutDialog = std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::NoIcon, nullptr);
    aboutDialog->addButton ("  OK  ", 1);

    juce::Component::SafePointer<KorvaneAudioProcessorEditor> editor (this);
    aboutDialog->enterModalState (true, juce::ModalCallbackFunction::create ([editor] (int)
    {
        if (editor != nullptr && editor->aboutDialog != nullptr)
        {
            editor->aboutDialog->exitModalState (0);
            editor->aboutDialog->setVisible (false);
        }
    }), false);
    aboutDialog->grabKeyboardFocus();
}

void KorvaneAudioProcessorEditor::showUpdateDialog (bool japanese, const juce::String& aboutTitle, const juce::String& aboutMessage)
{
    const auto texts = UpdateCheck::dialogTexts (japanese);
    updateDialog = std::make_unique<juce::AlertWindow> (texts.title, texts.message, juce::MessageBoxIconType::WarningIcon, nullptr);
    updateDialog->addButton (texts.yes, 1);
    updateDialog->addButton (texts.no, 2);

    juce::Component::SafePointer<KorvaneAudioProcessorEditor> editor (this);
    updateDialog->enterModalState (true, juce::ModalCallbackFunction::create ([editor, aboutTitle, aboutMessage] (int result)
    {
        if (editor == nullptr)
            return;

        if (editor->updateDialog != nullptr)
        {
            editor->updateDialog->exitModalState (0);
            editor->updateDialog->setVisible (false);
        }

        if (result == 1)
            UpdateCheck::openWebPage (juce::URL (editor->siteRoot));
        else
            editor->showAboutBox (aboutTitle, aboutMessage);
    }), false);
    updateDialog->grabKeyboardFocus();
}
