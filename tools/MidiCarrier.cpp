#include "MidiCarrier.h"

#include <cmath>

#include "CarrierSynth.h"
#include "InputFiles.h"
#include "RenderFailure.h"
#include "RenderMessages.h"
#include "RenderOptions.h"

namespace renderer
{
namespace
{
// Below this (-100 dBFS) the synth's release tail counts as silence.
constexpr float silenceBelow = 1.0e-5f;

// The built-in synth playing the MIDI file: a mono carrier as long as the voice, each
// message applied at its own sample.
juce::AudioBuffer<float> playMidi (const korvane::synth::MidiFileContents& midi, korvane::synth::Wave wave,
                                   double sampleRate, int length)
{
    korvane::synth::CarrierSynth synth;
    synth.prepare (sampleRate, length);
    synth.setWave (wave);

    juce::AudioBuffer<float> carrier (1, length);
    auto* out = carrier.getWritePointer (0);
    int position = 0;

    for (const auto& m : midi.messages)
    {
        const auto at = korvane::synth::samplePosition (m.seconds, sampleRate);
        if (at >= length)
            break;
        if (at > position)
        {
            synth.process (out + position, (int) at - position);
            position = (int) at;
        }
        synth.handleMidi (m.bytes, m.size);
    }
    synth.process (out + position, length - position);
    return carrier;
}
} // namespace

korvane::synth::MidiFileContents loadMidi (const juce::String& path)
{
    // The reader keeps at most maxMidiFileEvents (4 million) events, and a note event
    // takes 3 or 4 bytes (a time, a status or running status, its data): the most it
    // plays fits in 12 to 16 MB, while a song's MIDI file is rarely a megabyte. A larger
    // file is mostly data the synth skips (system exclusive, meta events), or not MIDI.
    constexpr std::int64_t largestMidiFile = 16 * 1024 * 1024;
    const auto file = fileFromArg (path);
    if (! file.exists())
        throw Failure { "carrier MIDI file '" + path + "' does not exist" };

    const auto data = InputFiles::readWhole (file.getFullPathName().toStdString(), largestMidiFile);
    if (! data.ok())
        throw Failure { "cannot read carrier MIDI file '" + path + "': " + juce::String (data.error) };

    auto contents = korvane::synth::readMidiFile (data.bytes.data(), data.bytes.size());
    if (! contents.ok())
        throw Failure { "carrier MIDI file '" + path + "' cannot be played: " + juce::String (contents.error) };
    if (contents.noteCount == 0)
        throw Failure { "carrier MIDI file '" + path + "' has no notes" };
    return contents;
}

AudioFileLoading::LoadedAudio playMidiCarrier (const korvane::synth::MidiFileContents& midi, const juce::String& path,
                                               const juce::String& waveName, const AudioFileLoading::LoadedAudio& voice,
                                               bool quiet)
{
    const auto wave = waveName == "pulse" ? korvane::synth::Wave::pulse : korvane::synth::Wave::saw;
    const double voiceSeconds = voice.buffer.getNumSamples() / voice.sampleRate;
    say (quiet, "korvane-render: the built-in synth (" + juce::String (wave == korvane::synth::Wave::pulse ? "pulse" : "saw")
                    + ") plays " + juce::String (midi.noteCount) + (midi.noteCount == 1 ? " note" : " notes")
                    + " from '" + path + "'");
    if (midi.lastNoteOnSeconds >= voiceSeconds)
        notice (quiet, "the MIDI file's notes go on after the voice ends (" + juce::String (voiceSeconds, 2)
                           + " s); the render stops there");

    AudioFileLoading::LoadedAudio carrier;
    carrier.sampleRate = voice.sampleRate;
    carrier.buffer = playMidi (midi, wave, voice.sampleRate, voice.buffer.getNumSamples());

    // The melody's end, release tails included, as a short carrier file's is said.
    int end = carrier.buffer.getNumSamples();
    while (end > 0 && std::abs (carrier.buffer.getSample (0, end - 1)) < silenceBelow)
        --end;
    if (end > 0 && carrier.buffer.getNumSamples() - end > (int) (0.05 * voice.sampleRate))
        notice (quiet, "the MIDI file's notes end at " + juce::String (end / voice.sampleRate, 2) + " s, before the voice ("
                           + juce::String (voiceSeconds, 2) + " s): the output is silent from " + juce::String (end / voice.sampleRate, 2)
                           + " s");
    return carrier;
}
} // namespace renderer
