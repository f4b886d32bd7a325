#pragma once

// How korvane-render opens the files it is given: only regular files (a FIFO, a device
// or a folder is refused before a byte is read), each kind with its own size cap, which
// is checked on the size the file has when opened and again while it is read, so that
// a sparse file of gigabytes is refused unread and a file that grows while it is read
// stops at the cap. Plain POSIX, no JUCE: the descriptor is the file that was checked.

#include <cstdint>
#include <string>
#include <vector>

namespace InputFiles
{
// An input opened for reading: a regular file, at most `maxBytes` long when opened.
class RegularFile
{
public:
    RegularFile (const std::string& path, std::int64_t maxBytes);
    ~RegularFile();

    RegularFile (const RegularFile&) = delete;
    RegularFile& operator= (const RegularFile&) = delete;

    bool isOpen() const { return fd >= 0; }
    const std::string& error() const { return why; }   // why it was refused, when it was
    int descriptor() const { return fd; }
    std::int64_t size() const { return bytes; }

    // Hands the descriptor over: the caller closes it.
    int release();

private:
    int fd = -1;
    std::int64_t bytes = 0;
    std::string why;
};

struct Contents
{
    std::vector<unsigned char> bytes;
    std::string error;   // empty when the file was read whole

    bool ok() const { return error.empty(); }
};

// A regular file on a local disk is read in milliseconds; one that takes longer than
// this is given up on (the same limit holds for reading an audio file's header).
constexpr int readSeconds = 10;

// Reads a whole regular file of at most maxBytes, within readSeconds.
Contents readWhole (const std::string& path, std::int64_t maxBytes);

// "1 MiB", "16 MiB", "512 bytes": a cap as a user reads it.
std::string describeSize (std::int64_t bytes);
} // namespace InputFiles
