#include "SoundWatch.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "JackDeviceType.h"

namespace korvane
{
namespace
{
constexpr int checkEveryMs = 1000;
constexpr juce::uint32 sayJoinedForMs = 5000;
} // namespace

SoundWatch::SoundWatch (juce::StandalonePluginHolder& h, Show s) : holder (h), show (std::move (s))
{
    timerCallback();
    startTimer (checkEveryMs);
}

void SoundWatch::timerCallback()
{
    auto& devices = holder.deviceManager;
    SoundState state;
    auto* device = devices.getCurrentAudioDevice();
    state.deviceOpen = device != nullptr && device->isOpen();
    state.jackChosen = devices.getCurrentAudioDeviceType() == jackTypeName;
    state.jackServerRunning = state.deviceOpen;
    state.inputMuted = (bool) holder.getMuteInputValue().getValue();

    if (state.jackChosen && ! state.deviceOpen)
        state.jackServerRunning = state.deviceOpen = joinJack();

    auto status = soundStatus (state);
    if (status.title.isEmpty() && juce::Time::getMillisecondCounter() < joinedUntilMs)
        status.title = "joined the JACK server";
    show (status);
}

bool SoundWatch::joinJack()
{
    auto& devices = holder.deviceManager;
    for (auto* type : devices.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != jackTypeName)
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

        joinedUntilMs = juce::Time::getMillisecondCounter() + sayJoinedForMs;
        return true;
    }
    return false;
}
} // namespace korvane
