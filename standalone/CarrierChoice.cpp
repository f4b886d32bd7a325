/*
 * Builds the Options menu's carrier items, maps their ids back to choices, and keeps the chosen
 * carrier and synth sound in the settings. CarrierChoice owns the BuiltInCarrier and decides
 * whether the player runs it or the holder's plugin directly. A menu pick goes through
 * applyCarrierItem to choose or chooseSound, which save the setting and then act: the sound goes
 * to the carrier, and the carrier choice goes to apply. A timer calls apply every 200 ms, so a
 * plugin that the holder replaces is wrapped again.
 */
#include "CarrierChoice.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <utility>

namespace korvane
{
namespace
{
constexpr int sidechainInputsItem = 200;   // past JUCE's ids and the presets'
constexpr int builtInSynthItem = 201;
constexpr int sawItem = 202;
constexpr int pulseItem = 203;
// The noise ids must stay consecutive: applyCarrierItem turns the offset from noiseOffItem
// straight into a Noise value.
constexpr int noiseOffItem = 204;          // then soft and loud, in Noise's order
constexpr const char* settingKey = "carrier";
constexpr const char* waveKey = "synthWave";
constexpr const char* noiseKey = "synthNoise";
constexpr int checkEveryMs = 200;

constexpr std::pair<Noise, const char*> noiseNames[] = { { Noise::off, "off" }, { Noise::soft, "soft" }, { Noise::loud, "loud" } };
} // namespace

float noiseLevelOf (Noise n)
{
    // Anything not soft or loud counts as off and gives a level of zero.
    return n == Noise::loud ? 0.5f : n == Noise::soft ? 0.25f : 0.0f;
}

void addCarrierItems (juce::PopupMenu& menu, const CarrierChoice& choice)
{
    addCarrierItems (menu, choice.current(), choice.sound());
}

void addCarrierItems (juce::PopupMenu& menu, Carrier current, SynthSound sound)
{
    menu.addSeparator();
    menu.addItem (sidechainInputsItem, "Carrier: sidechain inputs", true, current == Carrier::sidechainInputs);
    menu.addItem (builtInSynthItem, "Carrier: built-in synth (MIDI)", true, current == Carrier::builtInSynth);

    juce::PopupMenu synth;
    synth.addItem (sawItem, "Wave: saw", true, sound.wave == korvane::synth::Wave::saw);
    synth.addItem (pulseItem, "Wave: pulse", true, sound.wave == korvane::synth::Wave::pulse);
    synth.addSeparator();
    synth.addItem (noiseOffItem, "Noise layer for consonants: off", true, sound.noise == Noise::off);
    synth.addItem (noiseOffItem + 1, "Noise layer for consonants: soft (-12 dB)", true, sound.noise == Noise::soft);
    synth.addItem (noiseOffItem + 2, "Noise layer for consonants: loud (-6 dB)", true, sound.noise == Noise::loud);
    menu.addSubMenu ("Built-in synth", synth);
}

bool applyCarrierItem (int itemId, CarrierChoice& choice)
{
    if (auto carrier = carrierItem (itemId))
    {
        choice.choose (*carrier);
        return true;
    }
    auto sound = choice.sound();
    if (itemId == sawItem || itemId == pulseItem)
        sound.wave = itemId == pulseItem ? korvane::synth::Wave::pulse : korvane::synth::Wave::saw;
    else if (itemId >= noiseOffItem && itemId <= noiseOffItem + 2)
        sound.noise = static_cast<Noise> (itemId - noiseOffItem);
    else
        return false;
    choice.chooseSound (sound);
    return true;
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
    SynthSound saved;
    // Any stored wave other than "pulse", including a missing one, comes back as saw.
    saved.wave = settings.getValue (waveKey) == "pulse" ? korvane::synth::Wave::pulse : korvane::synth::Wave::saw;
    // A noise value that matches no name leaves the default, off.
    for (const auto& [noise, name] : noiseNames)
        if (settings.getValue (noiseKey) == name)
            saved.noise = noise;
    // The sound is set before the carrier is chosen, so the synth already has it when the player
    // is given the carrier; chooseSound also writes the values back, so an unknown stored value is
    // saved as its default.
    chooseSound (saved);
    choose (carrierFromSetting (settings.getValue (settingKey)));
    startTimer (checkEveryMs);
}

void CarrierChoice::chooseSound (SynthSound s)
{
    synthSound = s;
    settings.setValue (waveKey, s.wave == korvane::synth::Wave::pulse ? "pulse" : "saw");
    for (const auto& [noise, name] : noiseNames)
        if (s.noise == noise)
            settings.setValue (noiseKey, name);
    // Only the level reaches the carrier: off, soft and loud become 0, 0.25 and 0.5.
    carrier.setSound (s.wave, noiseLevelOf (s.noise));
}

CarrierChoice::~CarrierChoice()
{
    // The plug-in, not this, is what the player is left with.
    stopTimer();
    // The player is touched only while it runs the carrier; otherwise it already has the plugin.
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
    // Choosing the carrier it already has is harmless: apply returns early when nothing needs to
    // change.
    apply();
}

void CarrierChoice::apply()
{
    auto& player = holder.player;
    auto* plugin = holder.processor.get();
    if (chosen == Carrier::builtInSynth)
    {
        // With no plugin there is nothing to wrap, and the timer tries again; if the player
        // already runs the carrier around this same plugin, nothing is done, so each 200 ms tick
        // costs no restart.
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
        // Leaving the synth: the player drops the carrier, and startPlaying gives it the holder's
        // plugin again.
        player.setProcessor (nullptr);
        holder.startPlaying();
    }
}
} // namespace korvane
