#pragma once

#include <JuceHeader.h>

#include "AudioFileLoading.h"
#include "MidiFile.h"

// The carrier played from a Standard MIDI File by the built-in synth, under the whole
// voice, at the voice's sample rate.
namespace renderer
{
// A MIDI file for the built-in synth, read whole and checked: it must hold notes.
korvane::synth::MidiFileContents loadMidi (const juce::String& path);

// The carrier itself, mono and as long as the voice; says what the synth plays, with
// `waveName` "pulse" or else its saw, and whether the notes go on after the voice.
AudioFileLoading::LoadedAudio playMidiCarrier (const korvane::synth::MidiFileContents& midi, const juce::String& path,
                                               const juce::String& waveName, const AudioFileLoading::LoadedAudio& voice,
                                               bool quiet);
} // namespace renderer
