#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace juce { class StandalonePluginHolder; }

namespace korvane
{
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
    explicit VoiceAndCarrierBuses (juce::StandalonePluginHolder&);
    ~VoiceAndCarrierBuses() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { restore(); }
    void timerCallback() override { restore(); }
    void restore();

    juce::StandalonePluginHolder& holder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceAndCarrierBuses)
};
} // namespace korvane
