#include "CarrierChoice.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace korvane
{
namespace
{
constexpr int sidechainInputsItem = 200;   // past JUCE's ids and the presets'
constexpr int builtInSynthItem = 201;
constexpr const char* settingKey = "carrier";
constexpr int checkEveryMs = 200;
} // namespace

void addCarrierItems (juce::PopupMenu& menu, Carrier current)
{
    menu.addSeparator();
    menu.addItem (sidechainInputsItem, "Carrier: sidechain inputs", true, current == Carrier::sidechainInputs);
    menu.addItem (builtInSynthItem, "Carrier: built-in synth (MIDI)", true, current == Carrier::builtInSynth);
}

std::optional<Carrier> carrierItem (int itemId)
{
    if (itemId == sidechainInputsItem)
        return Carrier::sidechainInputs;
    if (itemId == builtInSynthItem)
        return Carrier::builtInSynth;
    return std::nullopt;
}

juce::String carrierSettingValue (Carrier carrier)
{
    return carrier == Carrier::builtInSynth ? "synth" : "sidechain";
}

Carrier carrierFromSetting (const juce::String& value)
{
    return value == "synth" ? Carrier::builtInSynth : Carrier::sidechainInputs;
}

CarrierChoice::CarrierChoice (juce::StandalonePluginHolder& h, juce::PropertySet& s) : holder (h), settings (s)
{
    choose (carrierFromSetting (settings.getValue (settingKey)));
    startTimer (checkEveryMs);
}

CarrierChoice::~CarrierChoice()
{
    // The plug-in, not this, is what the player is left with.
    stopTimer();
    if (holder.player.getCurrentProcessor() == &carrier)
    {
        holder.player.setProcessor (nullptr);
        holder.startPlaying();
    }
}

void CarrierChoice::choose (Carrier c)
{
    chosen = c;
    settings.setValue (settingKey, carrierSettingValue (c));
    apply();
}

void CarrierChoice::apply()
{
    auto& player = holder.player;
    auto* plugin = holder.processor.get();
    if (chosen == Carrier::builtInSynth)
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
} // namespace korvane
