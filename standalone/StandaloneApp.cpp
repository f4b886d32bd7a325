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
// "Korvane:midi_in"), saved with the settings. Its title says what stands between the user
// and sound (no device, JACK chosen with no server, the inputs muted), and with JACK chosen
// it joins a server as soon as one runs.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "BuiltInCarrier.h"
#include "JackDeviceType.h"
#include "OptionsMenu.h"
#include "QuitOnTerminate.h"
#include "ScaleMenu.h"
#include "SettingsFile.h"
#include "SoundStatus.h"
#include "StateFileLoading.h"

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

// JUCE's player knows only main buses: whenever it starts the plug-in (at every start of a
// device, and after "Reset to default state") it switches the sidechain off and sets the
// main input from the device's channel count. The carrier is an input here, so the voice
// and carrier buses are put back, stereo each: at once after a change of device, and
// within a fifth of a second after anything else. The plug-in's callback lock keeps a
// block from seeing half a change. With fewer than four inputs the plug-in then hears no
// carrier, and passes the voice through.
class VoiceAndCarrierBuses final : private juce::ChangeListener, private juce::Timer
{
public:
    explicit VoiceAndCarrierBuses (StandalonePluginHolder& h) : holder (h)
    {
        restore();
        holder.deviceManager.addChangeListener (this);
        startTimer (200);
    }

    ~VoiceAndCarrierBuses() override { holder.deviceManager.removeChangeListener (this); }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { restore(); }
    void timerCallback() override { restore(); }

    void restore()
    {
        auto* processor = holder.processor.get();
        if (processor == nullptr)
            return;

        const auto stereo = juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = { stereo, stereo };
        layout.outputBuses = { stereo };
        if (processor->getBusesLayout() == layout)
            return;

        const juce::ScopedLock noBlockMeanwhile (processor->getCallbackLock());
        processor->setBusesLayout (layout);
    }

    StandalonePluginHolder& holder;
};

// Which carrier the player runs the plug-in with. With the built-in synth, the player runs
// BuiltInCarrier in the plug-in's place. The choice is saved with the settings, and held
// across JUCE's "Reset to default state", which makes a new plug-in and plays it directly.
class CarrierChoice final : private juce::Timer
{
public:
    CarrierChoice (StandalonePluginHolder& h, juce::PropertySet& s) : holder (h), settings (s)
    {
        choose (korvane::carrierFromSetting (settings.getValue (settingKey)));
        startTimer (200);
    }

    ~CarrierChoice() override
    {
        // The plug-in, not this, is what the player is left with.
        stopTimer();
        if (holder.player.getCurrentProcessor() == &carrier)
        {
            holder.player.setProcessor (nullptr);
            holder.startPlaying();
        }
    }

    korvane::Carrier current() const { return chosen; }

    void choose (korvane::Carrier c)
    {
        chosen = c;
        settings.setValue (settingKey, korvane::carrierSettingValue (c));
        apply();
    }

private:
    void timerCallback() override { apply(); }

    void apply()
    {
        auto& player = holder.player;
        auto* plugin = holder.processor.get();
        if (chosen == korvane::Carrier::builtInSynth)
        {
            if (plugin == nullptr || (player.getCurrentProcessor() == &carrier && carrier.getPlugin() == plugin))
                return;
            // Stopped first: the player prepares what it is given before it releases what
            // it had, and here both are the one plug-in.
            player.setProcessor (nullptr);
            carrier.setPlugin (plugin);
            player.setProcessor (&carrier);
        }
        else if (player.getCurrentProcessor() == &carrier)
        {
            player.setProcessor (nullptr);
            holder.startPlaying();
        }
    }

    static constexpr const char* settingKey = "carrier";
    StandalonePluginHolder& holder;
    juce::PropertySet& settings;
    korvane::BuiltInCarrier carrier;
    korvane::Carrier chosen = korvane::Carrier::sidechainInputs;
};

// JUCE's window, with the factory presets and the carrier's choice in its Options menu.
class KorvaneWindow final : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

    std::unique_ptr<CarrierChoice> carrierChoice;

private:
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
            korvane::addCarrierItems (menu, carrierChoice->current());
        menu.showMenuAsync (juce::PopupMenu::Options(), [window = SafePointer<KorvaneWindow> (this)] (int result)
        {
            if (window == nullptr || result == 0)
                return;

            if (korvane::applyScaleItem (result, window->pluginHolder->settings.get()))
                return;
            if (auto carrier = korvane::carrierItem (result))
            {
                if (window->carrierChoice != nullptr)
                    window->carrierChoice->choose (*carrier);
                return;
            }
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

// Once a second: the window's title says what stands between the user and sound, and
// with JACK chosen and no device open, a server that has started is joined.
class SoundWatch final : private juce::Timer
{
public:
    SoundWatch (juce::StandaloneFilterWindow& w, StandalonePluginHolder& h) : window (w), holder (h)
    {
        timerCallback();
        startTimer (1000);
    }

private:
    void timerCallback() override
    {
        auto& devices = holder.deviceManager;
        korvane::SoundState state;
        auto* device = devices.getCurrentAudioDevice();
        state.deviceOpen = device != nullptr && device->isOpen();
        state.jackChosen = devices.getCurrentAudioDeviceType() == korvane::jackTypeName;
        state.jackServerRunning = state.deviceOpen;
        state.inputMuted = (bool) holder.getMuteInputValue().getValue();

        if (state.jackChosen && ! state.deviceOpen)
            state.jackServerRunning = state.deviceOpen = joinJack();

        auto status = korvane::soundStatus (state);
        if (status.isEmpty() && juce::Time::getMillisecondCounter() < joinedUntilMs)
            status = "joined the JACK server";
        const juce::String title = JucePlugin_Name + (status.isEmpty() ? juce::String() : " - " + status);
        if (window.getName() != title)
            window.setName (title);
    }

    // Looks for a JACK server, and opens it as the device if one runs.
    bool joinJack()
    {
        auto& devices = holder.deviceManager;
        for (auto* type : devices.getAvailableDeviceTypes())
        {
            if (type->getTypeName() != korvane::jackTypeName)
                continue;

            type->scanForDevices();
            const auto names = type->getDeviceNames();
            if (names.isEmpty())
                return false;

            auto setup = devices.getAudioDeviceSetup();
            setup.outputDeviceName = setup.inputDeviceName = names[0];
            setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
            if (devices.setAudioDeviceSetup (setup, true).isNotEmpty())
                return false;

            joinedUntilMs = juce::Time::getMillisecondCounter() + 5000;
            return true;
        }
        return false;
    }

    juce::StandaloneFilterWindow& window;
    StandalonePluginHolder& holder;
    juce::uint32 joinedUntilMs = 0;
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
        buses = std::make_unique<VoiceAndCarrierBuses> (holder);
        offerJack (holder, savedSetup.get());
        window->carrierChoice = std::make_unique<CarrierChoice> (holder, *settings);
        window->setVisible (true);
        soundWatch = std::make_unique<SoundWatch> (*window, holder);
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
    std::unique_ptr<VoiceAndCarrierBuses> buses;
    std::unique_ptr<SoundWatch> soundWatch;
    std::unique_ptr<korvane::QuitOnTerminate> quitOnTerminate;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new KorvaneStandaloneApp(); }
