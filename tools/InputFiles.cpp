/*
 * Opens input files with plain POSIX calls and reads them under a size cap. RegularFile opens the
 * path without blocking and checks the opened descriptor itself. It refuses anything that is not a
 * regular file or whose size is over the cap, then switches back to blocking reads. readWhole
 * builds on RegularFile: it reads in chunks, stops if the file grows past the cap, and gives up
 * after readSeconds. describeSize formats a cap for the error messages.
 */
#include "InputFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace InputFiles
{
namespace
{
// Turns the file-type bits into the reason given when a file is refused.
std::string kindOf (mode_t mode)
{
    if (S_ISDIR (mode))
        return "it is a folder, not a file";
    if (S_ISFIFO (mode))
        return "it is a named pipe (FIFO), not a regular file";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "it is a device, not a regular file";
    if (S_ISSOCK (mode))
        return "it is a socket, not a regular file";
    return "it is not a regular file";
}
} // namespace

std::string describeSize (std::int64_t bytes)
{
    constexpr std::int64_t mebibyte = 1024 * 1024;
    // Only exact mebibyte multiples are shown in MiB: 16777216 gives "16 MiB", and 1500000 gives
    // "1500000 bytes".
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return std::to_string (bytes / mebibyte) + " MiB";
    return std::to_string (bytes) + " bytes";
}

RegularFile::RegularFile (const std::string& path, std::int64_t maxBytes)
{
    // O_NONBLOCK: opening a FIFO that no one writes to returns at once (and is then
    // refused) instead of waiting for a writer for ever; a regular file ignores it.
    const int opened = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0)
    {
        // ENOENT gets its own message, and every other errno is reported through strerror.
        why = errno == ENOENT ? "it does not exist" : "cannot open it: " + std::string (std::strerror (errno));
        return;
    }

    struct stat info {};
    // fstat on the descriptor, not the path, so the checks describe the very file that was opened.
    if (::fstat (opened, &info) != 0)
    {
        why = "cannot open it: " + std::string (std::strerror (errno));
        ::close (opened);
        return;
    }
    if (! S_ISREG (info.st_mode))
    {
        why = kindOf (info.st_mode);
        ::close (opened);
        return;
    }
    // The check uses st_size, the size on record, so a large sparse file is refused without a byte
    // read.
    if (info.st_size > maxBytes)
    {
        why = "it is " + std::to_string ((long long) info.st_size) + " bytes, over the cap of " + describeSize (maxBytes);
        ::close (opened);
        return;
    }

    // Back to ordinary blocking reads.
    const int flags = ::fcntl (opened, F_GETFL);
    if (flags >= 0)
        ::fcntl (opened, F_SETFL, flags & ~O_NONBLOCK);

    // fd is set only on success, so isOpen is false after every refusal and the destructor closes
    // only a descriptor it holds.
    fd = opened;
    bytes = (std::int64_t) info.st_size;
}

RegularFile::~RegularFile()
{
    if (fd >= 0)
        ::close (fd);
}

int RegularFile::release()
{
    // After release the destructor no longer closes the descriptor.
    const int handedOver = fd;
    fd = -1;
    return handedOver;
}

Contents readWhole (const std::string& path, std::int64_t maxBytes)
{
    Contents result;
    // The deadline is taken before opening, so the open counts against readSeconds as well.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (readSeconds);

    RegularFile file (path, maxBytes);
    if (! file.isOpen())
    {
        result.error = file.error();
        return result;
    }

    // Room for what the file held when opened, and one byte more, to notice growth
    // past the cap; never more than the cap allows.
    constexpr std::size_t chunk = 64 * 1024;
    // A 1000-byte file gets a 1001-byte buffer; the reads return 1000 bytes and then 0, and the
    // buffer is trimmed back to 1000.
    result.bytes.resize ((std::size_t) file.size() + 1);
    std::size_t filled = 0;

    for (;;)
    {
        if (filled == result.bytes.size())
        {
            // With a 1000-byte cap, the buffer is at most 1001 bytes, so filling it proves the
            // file is now past the cap.
            if ((std::int64_t) filled > maxBytes)
            {
                result.bytes.clear();
                result.error = "it grew past the cap of " + describeSize (maxBytes) + " while it was read";
                return result;
            }
            // The buffer grows by up to one chunk, but never past maxBytes + 1, which is exactly
            // the size the check above detects.
            result.bytes.resize (std::min ((std::size_t) maxBytes + 1, filled + chunk));
        }

        const auto wanted = std::min (chunk, result.bytes.size() - filled);
        const auto got = ::read (file.descriptor(), result.bytes.data() + filled, wanted);
        if (got < 0)
        {
            // A read interrupted by a signal is retried.
            if (errno == EINTR)
                continue;
            result.bytes.clear();
            result.error = "cannot read it: " + std::string (std::strerror (errno));
            return result;
        }
        if (got == 0)
            break;

        filled += (std::size_t) got;
        // The deadline is checked after each chunk that arrives.
        if (std::chrono::steady_clock::now() > deadline)
        {
            result.bytes.clear();
            result.error = "reading it took longer than " + std::to_string (readSeconds) + " s";
            return result;
        }
    }

    // Drops the unused slack byte or bytes.
    result.bytes.resize (filled);
    return result;
}
} // namespace InputFiles
