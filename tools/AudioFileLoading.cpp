#include "AudioFileLoading.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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

// Opens on a thread of its own and waits at most openSeconds. A reader that never ends
// cannot be stopped: its thread is left running, detached, owning everything it uses
// (`opener` carries the data), and the caller hears `headerNeverEnds`. One that ends
// late closes what it opened.
template <typename Opener>
std::optional<SNDFILE*> openWithin (Opener opener, SF_INFO& info)
{
    struct Shared
    {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false, abandoned = false;
        SNDFILE* file = nullptr;
        SF_INFO info {};
    };
    auto shared = std::make_shared<Shared>();

    std::thread ([shared, opener = std::move (opener)]() mutable
    {
        SF_INFO info {};
        auto* file = opener (info);
        const std::lock_guard<std::mutex> g (shared->lock);
        if (shared->abandoned)
        {
            if (file != nullptr)
                sf_close (file);
            return;
        }
        shared->file = file;
        shared->info = info;
        shared->finished = true;
        shared->done.notify_one();
    }).detach();

    std::unique_lock<std::mutex> g (shared->lock);
    if (! shared->done.wait_for (g, std::chrono::seconds (openSeconds), [&shared] { return shared->finished; }))
    {
        shared->abandoned = true;
        return std::nullopt;
    }
    info = shared->info;
    return shared->file;
}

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
    const auto opened = openWithin ([path = file.getFullPathName().toStdString()] (SF_INFO& i)
    {
        return sf_open (path.c_str(), SFM_READ, &i);
    }, info);
    return opened.has_value() ? readOpen (*opened, info, file.getSize(), into) : Outcome::headerNeverEnds;
}

Outcome readBytes (const void* data, size_t size, LoadedAudio& into)
{
    // The opener owns a copy of the bytes, since it may outlive this call.
    struct Source
    {
        std::vector<unsigned char> copy;
        Bytes bytes { nullptr, 0 };
        SF_VIRTUAL_IO io { bytesLength, bytesSeek, bytesRead, bytesWrite, bytesTell };
    };
    auto source = std::make_shared<Source>();
    source->copy.assign (static_cast<const unsigned char*> (data), static_cast<const unsigned char*> (data) + size);
    source->bytes = { source->copy.data(), (sf_count_t) size };

    SF_INFO info {};
    const auto opened = openWithin ([source] (SF_INFO& i) { return sf_open_virtual (&source->io, SFM_READ, &i, &source->bytes); },
                                    info);
    return opened.has_value() ? readOpen (*opened, info, (juce::int64) size, into) : Outcome::headerNeverEnds;
}
} // namespace AudioFileLoading
