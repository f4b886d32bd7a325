// The Standalone program: JUCE's window and player around the plug-in, with two changes
// that let it vocode on its own.
// - The carrier is an input like the voice: inputs 1-2 are the voice, 3-4 the carrier.
// - With a JACK server running (jackd, or PipeWire's JACK), Korvane is a JACK client with
//   exactly those ports, "Korvane:voice_L" ... "Korvane:carrier_R", "Korvane:out_L" and
//   "Korvane:out_R", whatever the sound card has. It is chosen on the first start when a
//   server answers, and afterwards whenever the saved audio setup names it.
// Ended by SIGTERM, it quits as if its window were closed, saving its state. Its Options
// menu also offers the factory presets, and the choice of carrier: inputs 3-4, or the
// built-in synth played from MIDI (the audio settings' MIDI inputs, and the JACK client's
// "Korvane:midi_in"), saved with the settings. What stands between the user and sound (no
// device, JACK chosen with no server, the inputs muted) is in its title in a few words and
// in a strip below the panel in full; with JACK chosen it joins a server as soon as one
// runs.
// This file puts the parts together: the buses in VoiceAndCarrierBuses, the carrier's
// choice in CarrierChoice, the title and the joining in SoundWatch, the strip below the
// panel in StatusStrip, the menu's items in OptionsMenu and ScaleMenu.

// Before JUCE's plug-in client headers, which define Component as juce::Component.
#include "StatusStrip.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "CarrierChoice.h"
#include "JackDeviceType.h"
#include "OptionsMenu.h"
#include "QuitOnTerminate.h"
#include "ScaleMenu.h"
#include "SettingsFile.h"
#include "SoundWatch.h"
#include "StateFileLoading.h"
#include "VoiceAndCarrierBuses.h"

#include <iostream>

namespace
{
using juce::StandalonePluginHolder;

const StandalonePluginHolder::PluginInOuts voiceAndCarrierIn[] = { { 4, 2 } };

korvane::JackPorts korvanePorts()
{
    return { JucePlugin_Name,
             { "voice_L", "voice_R", "carrier_L", "carrier_R" },
             { "out_L", "out_R" },
             2,
             "midi_in" };
}

// JUCE's window, with the factory presets and the carrier's choice in its Options menu.
class KorvaneWindow final : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

    std::unique_ptr<korvane::CarrierChoice> carrierChoice;

    // The title says in a few words what stands between the user and sound; the strip
    // below the panel says all of it, with the button to the settings. The window grows
    // by the strip while it shows, the panel keeping its size.
    void showSoundStatus (const korvane::SoundStatus& status)
    {
        const juce::String title = JucePlugin_Name + (status.title.isEmpty() ? juce::String() : " - " + status.title);
        if (getName() != title)
            setName (title);

        if (statusStrip.getParentComponent() == nullptr)
            Component::addChildComponent (statusStrip);
        if (statusStrip.getMessage() == status.strip && statusStrip.isVisible() == status.strip.isNotEmpty())
            return;
        statusStrip.setMessage (status.strip);
        if (statusStrip.isVisible() != status.strip.isNotEmpty())
        {
            statusStrip.setVisible (status.strip.isNotEmpty());
            if (auto* content = getContentComponent())
                setContentComponentSize (content->getWidth(), content->getHeight());
        }
        resized();
    }

    juce::BorderSize<int> getContentComponentBorder() override
    {
        auto border = StandaloneFilterWindow::getContentComponentBorder();
        if (statusStrip.isVisible())
            border.setBottom (border.getBottom() + korvane::StatusStrip::height);
        return border;
    }

    void resized() override
    {
        StandaloneFilterWindow::resized();
        statusStrip.setBounds (StandaloneFilterWindow::getContentComponentBorder().subtractedFrom (getLocalBounds())
                                   .removeFromBottom (korvane::StatusStrip::height));
    }

private:
    korvane::StatusStrip statusStrip { [this] { pluginHolder->showAudioSettingsDialog(); } };

    std::unique_ptr<juce::FileChooser> stateChooser;

    // JUCE's own loading reads whatever file is chosen whole (a FIFO or a device never
    // ends): read it as every file from outside is read instead.
    void askToLoadState()
    {
        stateChooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"), pluginHolder->getLastFile());
        stateChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                   [window = SafePointer<KorvaneWindow> (this)] (const juce::FileChooser& chooser)
        {
            if (window == nullptr || chooser.getResult() == juce::File() || window->pluginHolder->processor == nullptr)
                return;
            window->pluginHolder->setLastFile (chooser);
            const auto error = korvane::loadStateFile (chooser.getResult(), *window->pluginHolder->processor);
            if (error.isNotEmpty())
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst loading"), error);
        });
    }

    void buttonClicked (juce::Button*) override
    {
        auto menu = korvane::withScaleMenu (korvane::optionsMenu(), pluginHolder->settings.get());
        if (carrierChoice != nullptr)
            korvane::addCarrierItems (menu, *carrierChoice);
        menu.showMenuAsync (juce::PopupMenu::Options(), [window = SafePointer<KorvaneWindow> (this)] (int result)
        {
            if (window == nullptr || result == 0)
                return;

            // The framework keeps the window's size on the screen when the scale changes,
            // so the panel would be cut off or float in a bigger window: give the window
            // back its size in the panel's units, at the new scale (its size limits follow),
            // moved where need be to stay on the screen.
            const auto size = window->getLocalBounds();
            if (korvane::applyScaleItem (result, window->pluginHolder->settings.get()))
            {
                auto bounds = window->getBounds().withSize (size.getWidth(), size.getHeight());
                if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds))
                    bounds = bounds.constrainedWithin (display->userArea);
                window->setBounds (bounds);
                return;
            }
            if (window->carrierChoice != nullptr && korvane::applyCarrierItem (result, *window->carrierChoice))
                return;
            if (auto* processor = window->pluginHolder->processor.get())
            {
                if (korvane::applyPresetItem (result, *processor))
                    return;
                if (result == korvane::loadStateItem)
                    return window->askToLoadState();
            }
            window->handleMenuResult (result);
        });
    }
};

class KorvaneStandaloneApp final : public juce::JUCEApplication
{
public:
    KorvaneStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #endif
        settingsFile = options.getDefaultFile();
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        settings = std::make_unique<korvane::SettingsFile> (settingsFile);
        if (settings->getLoadError().isNotEmpty())
            std::cerr << "korvane: the settings in " << settingsFile.getFullPathName() << " were not read ("
                      << settings->getLoadError() << "); they are replaced when Korvane quits\n";
        auto savedSetup = settings->getXmlValue ("audioSetup");

        // The whole window, its editor included, at the desktop's scale or the chosen size.
        korvane::applyScale (korvane::savedScale (settings.get()));

        window = std::make_unique<KorvaneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings.get(), false, juce::String(), nullptr,
            juce::Array<StandalonePluginHolder::PluginInOuts> (voiceAndCarrierIn, 1));

        auto& holder = *window->pluginHolder;
        buses = std::make_unique<korvane::VoiceAndCarrierBuses> (holder);
        offerJack (holder, savedSetup.get());
        window->carrierChoice = std::make_unique<korvane::CarrierChoice> (holder, *settings);
        window->setVisible (true);
        soundWatch = std::make_unique<korvane::SoundWatch> (holder, [w = window.get()] (const korvane::SoundStatus& status)
                                                            { w->showSoundStatus (status); });
        quitOnTerminate = std::make_unique<korvane::QuitOnTerminate> ([this] { systemRequestedQuit(); });
    }

    void shutdown() override
    {
        // SIGTERM stays handled (repeats ignored) until the settings are saved.
        soundWatch = nullptr;
        buses = nullptr;
        if (window != nullptr)
            window->carrierChoice = nullptr;
        window = nullptr;
        if (settings != nullptr)
            settings->saveIfNeeded();
        quitOnTerminate = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        else
            quit();
    }

private:
    static void offerJack (StandalonePluginHolder& holder, const juce::XmlElement* savedSetup)
    {
        // The device manager scans only the types it made itself.
        auto jack = korvane::makeJackDeviceType (korvanePorts());
        jack->scanForDevices();
        const bool serverRunning = ! jack->getDeviceNames().isEmpty();
        auto& devices = holder.deviceManager;
        devices.addAudioDeviceType (std::move (jack));

        const bool wanted = savedSetup != nullptr ? savedSetup->getStringAttribute ("deviceType") == korvane::jackTypeName
                                                  : serverRunning;
        if (! wanted)
            return;

        // Closed first, so that switching type does not wait for the old device.
        devices.closeAudioDevice();
        if (savedSetup != nullptr)
            devices.initialise (holder.getNumInputChannels(), holder.getNumOutputChannels(), savedSetup, true);
        else
            devices.setCurrentAudioDeviceType (korvane::jackTypeName, true);
    }

    juce::File settingsFile;
    std::unique_ptr<korvane::SettingsFile> settings;
    std::unique_ptr<KorvaneWindow> window;
    std::unique_ptr<korvane::VoiceAndCarrierBuses> buses;
    std::unique_ptr<korvane::SoundWatch> soundWatch;
    std::unique_ptr<korvane::QuitOnTerminate> quitOnTerminate;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new KorvaneStandaloneApp(); }
