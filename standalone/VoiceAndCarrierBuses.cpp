#include "VoiceAndCarrierBuses.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace korvane
{
namespace
{
constexpr int checkEveryMs = 200;
} // namespace

VoiceAndCarrierBuses::VoiceAndCarrierBuses (juce::StandalonePluginHolder& h) : holder (h)
{
    restore();
    holder.deviceManager.addChangeListener (this);
    startTimer (checkEveryMs);
}

VoiceAndCarrierBuses::~VoiceAndCarrierBuses()
{
    holder.deviceManager.removeChangeListener (this);
}

void VoiceAndCarrierBuses::restore()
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
} // namespace korvane
