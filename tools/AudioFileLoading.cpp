#include "AudioFileLoading.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace AudioFileLoading
{
namespace
{
// libsndfile reading from memory.
struct Bytes
{
    const unsigned char* data;
    sf_count_t size, position = 0;
};

sf_count_t bytesLength (void* user) { return static_cast<Bytes*> (user)->size; }

sf_count_t bytesSeek (sf_count_t offset, int whence, void* user)
{
    auto& b = *static_cast<Bytes*> (user);
    const sf_count_t base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? b.position : b.size);
    if (offset > std::numeric_limits<sf_count_t>::max() - base)
        return -1;
    const auto to = base + offset;
    if (to < 0)
        return -1;
    b.position = to;
    return b.position;
}

sf_count_t bytesRead (void* out, sf_count_t count, void* user)
{
    auto& b = *static_cast<Bytes*> (user);
    const auto n = std::max<sf_count_t> (0, std::min (count, b.size - b.position));
    if (n > 0)
        std::memcpy (out, b.data + b.position, (size_t) n);
    b.position += n;
    return n;
}

sf_count_t bytesWrite (const void*, sf_count_t, void*) { return 0; }
sf_count_t bytesTell (void* user) { return static_cast<Bytes*> (user)->position; }

struct Closer
{
    void operator() (SNDFILE* f) const { sf_close (f); }
};

// Checks what the header says, then reads every frame as float (integer formats scaled
// to -1..1 as JUCE's readers do: by 2^(bits-1)).
Outcome readOpen (SNDFILE* opened, const SF_INFO& info, juce::int64 fileSize, LoadedAudio& into)
{
    const std::unique_ptr<SNDFILE, Closer> file (opened);
    if (file == nullptr)
        return Outcome::notAudio;

    into.channelsFound = info.channels;
    if (info.channels < 1 || info.channels > 2)
        return Outcome::badChannelCount;
    if (! (info.samplerate >= 1000 && info.samplerate <= 768000))
        return Outcome::badSampleRate;
    if (info.frames > (sf_count_t) std::numeric_limits<int>::max() / 2)
        return Outcome::tooLong;
    if (info.frames < 0 || (fileSize >= 0 && info.frames > fileSize * maxFramesPerByte))
        return Outcome::implausibleLength;

    const auto frames = (int) info.frames;
    std::vector<float> interleaved ((size_t) frames * (size_t) info.channels);
    sf_command (file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    const auto got = sf_readf_float (file.get(), interleaved.data(), frames);
    if (got != frames)
        return Outcome::unreadable;

    into.sampleRate = info.samplerate;
    into.buffer.setSize (info.channels, frames);
    for (int ch = 0; ch < info.channels; ++ch)
    {
        auto* out = into.buffer.getWritePointer (ch);
        for (int i = 0; i < frames; ++i)
            out[i] = interleaved[(size_t) i * (size_t) info.channels + (size_t) ch];
    }
    return Outcome::loaded;
}
} // namespace

Outcome readFile (const juce::File& file, LoadedAudio& into)
{
    SF_INFO info {};
    auto* opened = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    return readOpen (opened, info, file.getSize(), into);
}

Outcome readBytes (const void* data, size_t size, LoadedAudio& into)
{
    Bytes bytes { static_cast<const unsigned char*> (data), (sf_count_t) size };
    SF_VIRTUAL_IO io { bytesLength, bytesSeek, bytesRead, bytesWrite, bytesTell };
    SF_INFO info {};
    auto* opened = sf_open_virtual (&io, SFM_READ, &info, &bytes);
    return readOpen (opened, info, (juce::int64) size, into);
}
} // namespace AudioFileLoading
