#pragma once

// How korvane-render writes its files: into a temporary created exclusively beside the
// target (a name chosen at random, never following a link planted there), every write
// checked, flushed to the disk, and only then renamed over the target. A failure at any
// step removes the temporary and leaves an existing target exactly as it was. Plain
// POSIX, no JUCE.

#include <cstddef>
#include <string>

namespace OutputFiles
{
// Why a file could not be written, without the file's name (the caller adds it).
struct Error
{
    std::string reason;
};

// Throws Error for a target that must not or cannot be replaced: its folder is missing,
// or it exists and is not a regular file, or it is read-only.
void checkReplaceable (const std::string& path);

// Whether two paths name one file: the same device and inode when both exist, else the
// same path once the folders and any links are resolved.
bool sameFile (const std::string& a, const std::string& b);

class Replacement
{
public:
    explicit Replacement (const std::string& targetPath);   // creates the temporary
    ~Replacement();                                          // removes it unless committed

    Replacement (const Replacement&) = delete;
    Replacement& operator= (const Replacement&) = delete;

    int descriptor() const { return fd; }

    // Writes every byte, or throws Error.
    void write (const void* data, std::size_t size);

    // For writers that report through callbacks and cannot throw: writes at the file's
    // position, returns the bytes written, and remembers the first failure for commit().
    std::size_t writeNoThrow (const void* data, std::size_t size);
    void noteFailure (const std::string& why);
    const std::string& firstFailure() const { return failure; }   // empty if none yet

    // Throws Error if anything failed; else flushes the file to the disk, closes it and
    // renames it over the target.
    void commit();

private:
    std::string target, temp;
    int fd = -1;
    bool committed = false;
    std::string failure;
};
} // namespace OutputFiles
