#include "AudioFileWriting.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "OutputFiles.h"
#include "RenderFailure.h"
#include "RenderMessages.h"
#include "RenderOptions.h"

namespace renderer
{
namespace
{
// The formats the renderer writes (through libsndfile), by extension: 32-bit float WAV
// (RF64 past 4 GB), W64, RF64 and CAF; 24-bit AIFF and FLAC; Ogg Vorbis and Opus.
struct OutputFormat
{
    const char* extension;
    int format;
    bool keepsFullScaleAndAbove;   // float, and Vorbis and Opus (which code floats); the others cut what lies beyond
};

const OutputFormat outputFormats[] = {
    { ".wav", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, true },   // written as plain WAV below 4 GB
    { ".rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, true },
    { ".w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, true },
    { ".caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, true },
    { ".aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, false },
    { ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, false },
    { ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false },
    { ".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true },
    { ".opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, true },
};

// The output's format, from its extension; an unknown one is refused before any work.
const OutputFormat& outputFormatFor (const juce::String& path)
{
    const auto ext = fileFromArg (path).getFileExtension().toLowerCase();
    juce::StringArray known;
    for (const auto& f : outputFormats)
    {
        if (ext == f.extension)
            return f;
        known.add (f.extension);
    }
    throw Failure { "output '" + path + "': unknown format; use " + known.joinIntoString (", ") };
}

struct SoundFileCloser
{
    void operator() (SNDFILE* f) const { sf_close (f); }
};

// libsndfile writing through the temporary's descriptor, every write checked: also those
// it makes inside sf_close (FLAC and Ogg flush their last blocks there, WAV rewrites its
// header), which sf_close itself does not report.
namespace descriptorio
{
OutputFiles::Replacement& out (void* user) { return *static_cast<OutputFiles::Replacement*> (user); }

sf_count_t length (void* user)
{
    struct stat info {};
    return ::fstat (out (user).descriptor(), &info) == 0 ? (sf_count_t) info.st_size : -1;
}

sf_count_t seek (sf_count_t offset, int whence, void* user) { return ::lseek (out (user).descriptor(), (off_t) offset, whence); }

sf_count_t read (void* into, sf_count_t count, void* user)
{
    const auto n = ::read (out (user).descriptor(), into, (size_t) count);
    return n < 0 ? 0 : n;
}

sf_count_t write (const void* from, sf_count_t count, void* user)
{
    return (sf_count_t) out (user).writeNoThrow (from, (size_t) count);
}

sf_count_t tell (void* user) { return ::lseek (out (user).descriptor(), 0, SEEK_CUR); }
} // namespace descriptorio

// Writes the audio into `out` in the format `path` names, and closes it.
void writeSoundFile (OutputFiles::Replacement& out, const juce::String& path, const juce::AudioBuffer<float>& audio,
                     double sampleRate)
{
    const auto& output = outputFormatFor (path);
    SF_INFO info {};
    info.format = output.format;
    info.channels = audio.getNumChannels();
    info.samplerate = (int) sampleRate;

    if (! sf_format_check (&info) || (double) info.samplerate != sampleRate)
        throw Failure { "output '" + path + "': the format cannot hold " + juce::String (info.channels)
                        + " channels at " + juce::String (sampleRate) + " Hz" };

    SF_VIRTUAL_IO io { descriptorio::length, descriptorio::seek, descriptorio::read, descriptorio::write, descriptorio::tell };
    std::unique_ptr<SNDFILE, SoundFileCloser> file (sf_open_virtual (&io, SFM_WRITE, &info, &out));
    if (file == nullptr && ! out.firstFailure().empty())
        throw OutputFiles::Error { out.firstFailure() };
    if (file == nullptr)
        throw Failure { "output '" + path + "': " + juce::String (sf_strerror (nullptr)) };

    if ((output.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 && juce::String (output.extension) == ".wav")
        sf_command (file.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    sf_command (file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);   // beyond full scale is cut, never wrapped round
    if ((output.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
    {
        double quality = 0.8;   // Vorbis's -q 7 or so; Opus's bit rate to match
        sf_command (file.get(), SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof (quality));
    }

    // A block at a time, interleaved.
    constexpr int blockFrames = 8192;
    const int channels = audio.getNumChannels();
    std::vector<float> block ((size_t) blockFrames * (size_t) channels);
    for (int start = 0; start < audio.getNumSamples(); start += blockFrames)
    {
        const int n = std::min (blockFrames, audio.getNumSamples() - start);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* in = audio.getReadPointer (ch, start);
            for (int i = 0; i < n; ++i)
                block[(size_t) i * (size_t) channels + (size_t) ch] = in[i];
        }
        if (sf_writef_float (file.get(), block.data(), n) != n)
            throw OutputFiles::Error { out.firstFailure().empty() ? std::string (sf_strerror (file.get())) : out.firstFailure() };
    }

    if (const int closed = sf_close (file.release()); closed != SF_ERR_NO_ERROR)
        out.noteFailure (sf_error_number (closed));
    if (::lseek (out.descriptor(), 0, SEEK_END) <= 0)
        out.noteFailure ("nothing was written");
}
} // namespace

void checkOutput (const juce::String& path, double sampleRate)
{
    const auto& output = outputFormatFor (path);
    writingTo (path, [&] { OutputFiles::checkReplaceable (fullPath (path)); });

    const bool opus = (output.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS;
    if (opus && sampleRate > 0.0 && ! juce::Array<double> { 8000.0, 12000.0, 16000.0, 24000.0, 48000.0 }.contains (sampleRate))
        throw Failure { "output '" + path + "': Opus holds only 8, 12, 16, 24 or 48 kHz, not " + juce::String (sampleRate)
                        + " Hz; write another format, or resample the voice" };
}

void writeAudio (const juce::String& path, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    writingTo (path, [&]
    {
        OutputFiles::Replacement out (fullPath (path));
        writeSoundFile (out, path, audio, sampleRate);   // closed, its header finished
        out.commit();
    });
}

void writeResult (const juce::String& path, juce::AudioBuffer<float>& result, double rate, std::optional<double> normalizeDb,
                  bool quiet)
{
    auto peakOf = [&result] { return result.getNumSamples() > 0 ? result.getMagnitude (0, result.getNumSamples()) : 0.0f; };
    auto dBFS = [] (float peak)
    {
        if (peak <= 0.0f)
            return juce::String ("silence");
        const auto dB = juce::Decibels::gainToDecibels (peak, -1000.0f);
        return (dB > 0.0f ? "+" : "") + juce::String (dB, 1) + " dBFS";
    };

    if (normalizeDb.has_value() && peakOf() > 0.0f)
        result.applyGain ((float) (juce::Decibels::decibelsToGain (*normalizeDb) / (double) peakOf()));

    const float peak = peakOf();
    say (quiet, "korvane-render: peak " + dBFS (peak));

    // Above full scale: what the format cuts, or what the file keeps and most players cut.
    if (outputFormatFor (path).keepsFullScaleAndAbove && peak > 1.0f)
    {
        std::fprintf (stderr, "korvane-render: warning: the peak (%s) is above full scale; '%s' keeps it, but most "
                              "players and editors will clip it: use --normalize, or lower OUT (e.g. --set dbOut=-6dB)\n",
                      dBFS (peak).toRawUTF8(), path.toRawUTF8());
    }
    else if (peak > 1.0f)
    {
        juce::int64 cut = 0;
        for (int ch = 0; ch < result.getNumChannels(); ++ch)
            for (auto* x = result.getReadPointer (ch), *end = x + result.getNumSamples(); x != end; ++x)
                cut += std::abs (*x) > 1.0f ? 1 : 0;
        std::fprintf (stderr, "korvane-render: warning: %lld samples above full scale (peak %s) are cut off in '%s'; "
                              "use --normalize, lower OUT (e.g. --set dbOut=-6dB), or write a .wav file, which keeps them\n",
                      (long long) cut, dBFS (peak).toRawUTF8(), path.toRawUTF8());
    }

    writeAudio (path, result, rate);
}
} // namespace renderer
