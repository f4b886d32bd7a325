/*
 * Loads the renderer's audio inputs and turns every refusal into one Failure line that names the
 * file by its role. loadAudio checks that the file exists and can be opened before
 * AudioFileLoading decodes it, then maps each outcome to its own message, with whyNotAudio turning
 * libsndfile's last error into plain words. loadCarrier reads through loadAudio and resamples to
 * the voice's rate. The notice functions only warn and never throw. demoInputs decodes the
 * built-in speech and pairs it with a generated carrier of the same rate and length.
 */
#include "RenderInputs.h"

#include <sndfile.h>

#include <limits>

#include "DemoCarrier.h"
#include "InputFiles.h"
#include "KorvaneDemo.h"
#include "RenderFailure.h"
#include "RenderMessages.h"
#include "RenderOptions.h"
#include "Resampling.h"

namespace renderer
{
namespace
{
// libsndfile's own words for a file it cannot read, as what they mean to a user; what
// is not listed is quoted.
juce::String whyNotAudio (const juce::File& file, const juce::String& libsndfileSays)
{
    // The size is checked first, so an empty file gets this reason whatever libsndfile reported.
    if (file.getSize() == 0)
        return "it is empty (0 bytes)";

    struct Meaning
    {
        const char* says;
        const char* means;
    };
    // Matched as substrings with case ignored, in this order, and the first match wins; text
    // matching none is quoted instead.
    const Meaning meanings[] = {
        { "Format not recognised", "its format is not one that can be read (WAV, RF64, W64, AIFF, CAF, FLAC, Ogg Vorbis, Opus)" },
        { "not a regular file", "it is not a regular file" },
        { "No 'data' chunk", "it is damaged or cut short: it holds no audio data" },
        { "malformed", "it is damaged" },
        { "unexpected end", "it is cut short" },
        { "end of file", "it is cut short" },
        { "encoding", "its encoding is not one that can be read" },
    };
    for (const auto& m : meanings)
        if (libsndfileSays.containsIgnoreCase (m.says))
            return m.means;
    return "libsndfile says \"" + libsndfileSays.trim() + "\"";
}
} // namespace

LoadedAudio loadAudio (const juce::String& path, const char* role)
{
    const auto file = fileFromArg (path);

    if (! file.exists())
        throw Failure { juce::String (role) + " file '" + path + "' does not exist" };
    // Opened only as a probe, with no size limit, so that a file InputFiles cannot open is refused
    // with its reason before the decoder sees it.
    if (const InputFiles::RegularFile probe (file.getFullPathName().toStdString(), std::numeric_limits<std::int64_t>::max());
        ! probe.isOpen())
        throw Failure { "cannot read " + juce::String (role) + " file '" + path + "': " + juce::String (probe.error()) };

    LoadedAudio audio;
    // readFile fills `audio` on some refusals too: the badChannelCount message reads channelsFound
    // from it.
    switch (AudioFileLoading::readFile (file, audio))
    {
        case AudioFileLoading::Outcome::loaded:
            return audio;
        // sf_strerror with a null handle gives libsndfile's most recent error, which is the one
        // from the failed open here.
        case AudioFileLoading::Outcome::notAudio:
            throw Failure { juce::String (role) + " file '" + path + "' is not audio that can be read: "
                            + whyNotAudio (file, sf_strerror (nullptr)) };
        case AudioFileLoading::Outcome::badChannelCount:
            throw Failure { juce::String (role) + " file '" + path + "' has " + juce::String (audio.channelsFound)
                            + " channels; mono or stereo only" };
        case AudioFileLoading::Outcome::badSampleRate:
            throw Failure { juce::String (role) + " file '" + path + "' has an unusable sample rate" };
        case AudioFileLoading::Outcome::tooLong:
            throw Failure { juce::String (role) + " file '" + path + "' is too long" };
        case AudioFileLoading::Outcome::implausibleLength:
            throw Failure { juce::String (role) + " file '" + path + "' claims more audio than a file of its size can hold" };
        case AudioFileLoading::Outcome::headerNeverEnds:
            throw Failure { juce::String (role) + " file '" + path + "' is damaged: reading its header did not end within "
                            + juce::String (AudioFileLoading::openSeconds) + " s" };
        case AudioFileLoading::Outcome::damagedMetadata:
            throw Failure { juce::String (role) + " file '" + path + "' is damaged: a LIST or INFO chunk in it claims "
                            "more bytes than it holds" };
        case AudioFileLoading::Outcome::notRegularFile:
            throw Failure { "cannot read " + juce::String (role) + " file '" + path + "': it is not a regular file" };
        // Any outcome that returns or throws nothing above reaches the general message after the
        // switch.
        case AudioFileLoading::Outcome::unreadable:
            break;
    }

    throw Failure { juce::String (role) + " file '" + path + "' could not be read to the end" };
}

LoadedAudio loadCarrier (const juce::String& path, const LoadedAudio& voice, bool quiet)
{
    auto carrier = loadAudio (path, "carrier");

    // The rates are compared exactly. A carrier that already matches keeps its own length, which
    // may differ from the voice's; noticeCarrier reports a shorter one.
    if (carrier.sampleRate != voice.sampleRate)
    {
        say (quiet, "korvane-render: resampling the carrier from " + juce::String (carrier.sampleRate)
                        + " Hz to " + juce::String (voice.sampleRate) + " Hz");
        // Only as much as the render uses: the voice's length.
        try
        {
            carrier.buffer = resampling::resample (carrier.buffer, carrier.sampleRate, voice.sampleRate,
                                                   voice.buffer.getNumSamples());
        }
        catch (const resampling::Error& e)
        {
            // The resampler's own error becomes a Failure, so main prints it as the usual single
            // line.
            throw Failure { "cannot resample carrier file '" + path + "': " + e.what() };
        }
    }

    return carrier;
}

void refuseEmptyVoice (const LoadedAudio& voice, const juce::String& path)
{
    // Only frames count: a file with channels but no samples is still refused.
    if (voice.buffer.getNumSamples() == 0)
        throw Failure { "the voice '" + path + "' holds no audio (0 samples): there is nothing to render" };
}

void noticeVoice (const juce::AudioBuffer<float>& voice, bool quiet)
{
    // Only stereo voices with audio are checked, since a mono voice cannot have exactly one silent
    // side.
    if (voice.getNumChannels() != 2 || voice.getNumSamples() == 0)
        return;
    const bool leftSilent = voice.getMagnitude (0, 0, voice.getNumSamples()) == 0.0f;
    const bool rightSilent = voice.getMagnitude (1, 0, voice.getNumSamples()) == 0.0f;
    // Both sides silent, or both sounding, gives no notice. With the left silent, the suggested
    // remix keeps channel 2.
    if (leftSilent != rightSilent)
        notice (quiet, juce::String ("the voice is stereo with a silent ") + (leftSilent ? "left" : "right")
                           + " channel: that side of the output is silent; give a mono voice to vocode it alone (e.g. sox "
                             "voice.wav voice-mono.wav remix " + (leftSilent ? "2" : "1") + ")");
}

void noticeCarrier (const juce::AudioBuffer<float>& voice, const juce::AudioBuffer<float>& carrier, double rate, bool quiet)
{
    // Lengths are shown in seconds with two decimals: 96000 samples at 48000 Hz reads "2.00 s".
    auto seconds = [rate] (int samples) { return juce::String ((double) samples / rate, 2) + " s"; };

    // Silence is measured across every channel. The shorter-carrier notice is an else, so a silent
    // carrier is reported only as silent. The channel notice below is independent of both.
    if (carrier.getNumSamples() == 0 || carrier.getMagnitude (0, carrier.getNumSamples()) == 0.0f)
        notice (quiet, "the carrier is empty or silent: the output is silent wherever the voice is");
    else if (carrier.getNumSamples() < voice.getNumSamples())
        notice (quiet, "the carrier (" + seconds (carrier.getNumSamples()) + ") is shorter than the voice ("
                           + seconds (voice.getNumSamples()) + "): the output is silent from " + seconds (carrier.getNumSamples()));

    if (voice.getNumChannels() == 1 && carrier.getNumChannels() == 2)
        notice (quiet, "the voice is mono and the carrier stereo: only the carrier's left channel is used; "
                       "mix the carrier down to mono to use both (e.g. sox carrier.wav -c 1 carrier-mono.wav)");
}

DemoInputs demoInputs()
{
    LoadedAudio speech;
    // The speech must decode and must be mono; anything else is treated as damage to the built-in
    // sample.
    if (AudioFileLoading::readBytes (KorvaneDemo::speech_flac, (size_t) KorvaneDemo::speech_flacSize, speech)
            != AudioFileLoading::Outcome::loaded
        || speech.buffer.getNumChannels() != 1)
        throw Failure { "the built-in speech sample is damaged" };

    DemoInputs demo;
    demo.sampleRate = speech.sampleRate;
    // Both channels are copies of the one mono channel, so the processor gets identical sides.
    demo.speech.setSize (2, speech.buffer.getNumSamples());
    demo.speech.copyFrom (0, 0, speech.buffer, 0, 0, demo.speech.getNumSamples());
    demo.speech.copyFrom (1, 0, speech.buffer, 0, 0, demo.speech.getNumSamples());
    demo.carrier = makeDemoCarrier (demo.sampleRate, demo.speech.getNumSamples());
    return demo;
}
} // namespace renderer
