#include "AudioFileLoading.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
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

// Reads `size` bytes at `offset`; false if they are not all there.
using ReadAt = std::function<bool (std::int64_t offset, unsigned char* into, std::size_t size)>;

// Reads through a window of the file, so that walking many small chunks costs little.
class Window
{
public:
    Window (const ReadAt& source, std::int64_t fileSize) : readAt (source), size (fileSize) {}

    bool read (std::int64_t offset, unsigned char* into, std::size_t count)
    {
        if (offset < 0 || (std::int64_t) count > size || offset > size - (std::int64_t) count)
            return false;
        if (offset < start || offset + (std::int64_t) count > start + (std::int64_t) held)
        {
            held = (std::size_t) std::min<std::int64_t> ((std::int64_t) buffer.size(), size - offset);
            if (! readAt (offset, buffer.data(), held))
            {
                held = 0;
                return false;
            }
            start = offset;
        }
        std::memcpy (into, buffer.data() + (offset - start), count);
        return true;
    }

private:
    const ReadAt& readAt;
    std::int64_t size, start = 0;
    std::vector<unsigned char> buffer = std::vector<unsigned char> (64 * 1024);
    std::size_t held = 0;
};

bool isId (const unsigned char* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

std::uint32_t number32 (const unsigned char* p, bool bigEndian)
{
    return bigEndian ? ((std::uint32_t) p[0] << 24 | (std::uint32_t) p[1] << 16 | (std::uint32_t) p[2] << 8 | p[3])
                     : ((std::uint32_t) p[3] << 24 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[1] << 8 | p[0]);
}

// The items of a LIST or INFO chunk (from `from` to `end`): each must fit in the chunk,
// and the size of one whose header runs over the chunk's end must fit in the file.
// "INFO" and "adtl" inside are list types, without a size, as readers take them.
bool itemsFit (Window& file, std::int64_t from, std::int64_t end, std::int64_t fileSize, bool bigEndian)
{
    std::int64_t at = from;
    while (at + 4 <= end)
    {
        unsigned char header[8];
        if (! file.read (at, header, 4))
            return false;
        if (isId (header, "INFO") || isId (header, "adtl"))
        {
            at += 4;
            continue;
        }
        if (! file.read (at + 4, header + 4, 4))
            return at + 4 >= end;   // a few bytes of padding at the file's end
        const std::int64_t size = number32 (header + 4, bigEndian);
        const auto limit = at + 8 <= end ? end + 1 : fileSize;   // an odd last item may lack its pad byte
        if (at + 8 + size > limit)
            return false;
        at += 8 + size + (size & 1);
    }
    return true;
}

// The top-level chunks of a RIFF, RIFX, RF64 or BW64 file: every LIST or INFO chunk
// must fit in the file, and its items in it. Any other file passes.
bool metadataFits (const ReadAt& readAt, std::int64_t fileSize)
{
    constexpr std::int64_t fileHeader = 12, chunkHeader = 8;
    Window file (readAt, fileSize);
    unsigned char head[fileHeader];
    if (! file.read (0, head, fileHeader))
        return true;
    const bool bigEndian = isId (head, "RIFX");
    if (! bigEndian && ! isId (head, "RIFF") && ! isId (head, "RF64") && ! isId (head, "BW64"))
        return true;

    std::int64_t at = fileHeader;
    std::int64_t ds64DataSize = -1;   // an RF64 file's data size, when its data chunk says 0xffffffff
    while (at + chunkHeader <= fileSize)
    {
        unsigned char header[chunkHeader];
        if (! file.read (at, header, chunkHeader))
            return true;
        std::int64_t size = number32 (header + 4, bigEndian);

        if (isId (header, "ds64") && size >= 16)
        {
            unsigned char data[8];
            if (file.read (at + chunkHeader + 8, data, 8))
            {
                std::uint64_t v = 0;
                for (int i = 7; i >= 0; --i)
                    v = (v << 8) | data[i];
                ds64DataSize = v <= (std::uint64_t) fileSize ? (std::int64_t) v : -1;
            }
        }
        if (isId (header, "data") && size == 0xffffffff && ds64DataSize >= 0)
            size = ds64DataSize;

        const auto end = at + chunkHeader + size;
        const bool list = isId (header, "LIST");
        if (list || isId (header, "INFO"))
        {
            if (end > fileSize || ! itemsFit (file, at + chunkHeader + (list ? 4 : 0), end, fileSize, bigEndian))
                return false;
        }
        if (end > fileSize)
            break;   // a chunk cut short ends the walk: nothing lies beyond it
        at = end + (size & 1);
    }
    return true;
}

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
        SF_INFO found {};
        auto* file = opener (found);
        const std::lock_guard<std::mutex> g (shared->lock);
        if (shared->abandoned)
        {
            if (file != nullptr)
                sf_close (file);
            return;
        }
        shared->file = file;
        shared->info = found;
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

    // What the header says is a claim: the buffer grows with what decodes, a block at
    // a time, so that a header asking for a billion frames allocates nothing for them.
    into.framesClaimed = info.frames;
    constexpr sf_count_t blockFrames = 65536;
    const auto channels = (size_t) info.channels;
    std::vector<std::vector<float>> blocks;
    sf_count_t frames = 0;
    sf_command (file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    for (;;)
    {
        std::vector<float> block ((size_t) blockFrames * channels);
        const auto got = sf_readf_float (file.get(), block.data(), blockFrames);
        if (got <= 0)
            break;
        if (frames + got > (sf_count_t) std::numeric_limits<int>::max() / 2)
            return Outcome::tooLong;
        block.resize ((size_t) got * channels);
        blocks.push_back (std::move (block));
        frames += got;
    }
    if (sf_error (file.get()) != SF_ERR_NO_ERROR)
        return Outcome::unreadable;

    into.sampleRate = info.samplerate;
    into.buffer.setSize (info.channels, (int) frames);
    int start = 0;
    for (const auto& block : blocks)
    {
        const int n = (int) (block.size() / channels);
        for (size_t ch = 0; ch < channels; ++ch)
        {
            auto* out = into.buffer.getWritePointer ((int) ch, start);
            for (int i = 0; i < n; ++i)
                out[i] = block[(size_t) i * channels + ch];
        }
        start += n;
    }
    return Outcome::loaded;
}
} // namespace

Outcome readFile (const juce::File& file, LoadedAudio& into)
{
    // The descriptor is shared with the opener, which may outlive this call.
    struct Source
    {
        explicit Source (int descriptor) : fd (descriptor) {}
        ~Source() { ::close (fd); }
        int fd;
    };

    std::shared_ptr<Source> source;
    juce::int64 size = 0;
    {
        InputFiles::RegularFile opened (file.getFullPathName().toStdString(), std::numeric_limits<std::int64_t>::max());
        if (! opened.isOpen())
            return Outcome::notRegularFile;
        size = opened.size();
        source = std::make_shared<Source> (opened.release());
    }

    const ReadAt readAt = [fd = source->fd] (std::int64_t offset, unsigned char* bytes, std::size_t count)
    {
        std::size_t done = 0;
        while (done < count)
        {
            const auto n = ::pread (fd, bytes + done, count - done, (off_t) offset + (off_t) done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += (std::size_t) n;
        }
        return true;
    };
    if (! metadataFits (readAt, size))
        return Outcome::damagedMetadata;

    SF_INFO info {};
    const auto opened = openWithin ([source] (SF_INFO& i)
    {
        ::lseek (source->fd, 0, SEEK_SET);
        return sf_open_fd (source->fd, SFM_READ, &i, SF_FALSE);
    }, info);
    return opened.has_value() ? readOpen (*opened, info, size, into) : Outcome::headerNeverEnds;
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

    const ReadAt readAt = [&source] (std::int64_t offset, unsigned char* bytes, std::size_t count)
    {
        if (offset < 0 || offset > (std::int64_t) source->copy.size() || count > source->copy.size() - (std::size_t) offset)
            return false;
        std::memcpy (bytes, source->copy.data() + offset, count);
        return true;
    };
    if (! metadataFits (readAt, (std::int64_t) size))
        return Outcome::damagedMetadata;

    SF_INFO info {};
    const auto opened = openWithin ([source] (SF_INFO& i) { return sf_open_virtual (&source->io, SFM_READ, &i, &source->bytes); },
                                    info);
    return opened.has_value() ? readOpen (*opened, info, (juce::int64) size, into) : Outcome::headerNeverEnds;
}
} // namespace AudioFileLoading
