#pragma once

#include <JuceHeader.h>

#include "AudioFileLoading.h"

// The audio korvane-render renders: an input file read whole (each refusal said in the
// user's terms), the carrier file at the voice's rate, and the built-in demo's inputs.
namespace renderer
{
using AudioFileLoading::LoadedAudio;

// `role` names the file in what is said of it: "modulator", "carrier" or "split".
LoadedAudio loadAudio (const juce::String& path, const char* role);

// The carrier file, resampled to the voice's rate if it has another (and then only as
// much of it as the render uses: the voice's length).
LoadedAudio loadCarrier (const juce::String& path, const LoadedAudio& voice, bool quiet);

// A voice with no audio at all (no frames) is refused: it would render an empty file.
void refuseEmptyVoice (const LoadedAudio& voice, const juce::String& path);

// What a user would not expect of the voice: a stereo one with a silent channel.
void noticeVoice (const juce::AudioBuffer<float>& voice, bool quiet);

// What a user would not expect of the carrier, said before the render.
void noticeCarrier (const juce::AudioBuffer<float>& voice, const juce::AudioBuffer<float>& carrier, double rate, bool quiet);

// The built-in demo's inputs: the speech sample on both sides (so the two detuned halves
// of the chord stay apart) and the sawtooth chord.
struct DemoInputs
{
    juce::AudioBuffer<float> speech, carrier;
    double sampleRate = 0.0;
};

DemoInputs demoInputs();
} // namespace renderer
