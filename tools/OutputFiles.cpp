#include "OutputFiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OutputFiles
{
namespace
{
std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
}

std::string nameOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

std::string errorText (int error)
{
    if (error == ENOSPC)
        return "the disk is full";
    if (error == EFBIG)
        return "the file would be larger than this process may write";
    return std::strerror (error);
}

// The path with its folder resolved and, while its last part is a link, that link
// followed (at most as many times as the system would): for a file that need not exist.
std::string canonical (std::string path)
{
    constexpr int maxLinks = 40;
    for (int i = 0; i < maxLinks; ++i)
    {
        struct stat info {};
        if (::lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
            break;
        std::vector<char> link (PATH_MAX + 1);
        const auto length = ::readlink (path.c_str(), link.data(), PATH_MAX);
        if (length <= 0)
            break;
        const std::string to (link.data(), (std::size_t) length);
        path = to.front() == '/' ? to : folderOf (path) + "/" + to;
    }

    char resolved[PATH_MAX];
    if (::realpath (folderOf (path).c_str(), resolved) == nullptr)
        return path;
    return std::string (resolved) + "/" + nameOf (path);
}

// The mode a new file gets: rw for whom the umask allows.
mode_t newFileMode()
{
    const auto mask = ::umask (022);
    ::umask (mask);
    return 0666 & ~mask;
}
} // namespace

void checkReplaceable (const std::string& path)
{
    struct stat folder {};
    if (::stat (folderOf (path).c_str(), &folder) != 0 || ! S_ISDIR (folder.st_mode))
        throw Error { "no such folder" };
    // Found here, before any work, rather than when the temporary is made after it.
    if (::access (folderOf (path).c_str(), W_OK | X_OK) != 0)
        throw Error { "cannot create a file in its folder: " + errorText (errno) };

    struct stat info {};
    if (::stat (path.c_str(), &info) != 0)
        return;   // a new file
    if (S_ISDIR (info.st_mode))
        throw Error { "it is a folder" };
    if (! S_ISREG (info.st_mode))
        throw Error { "it exists and is not a regular file; it is left as it is" };
    // Also for root, whom access() lets write anything: a file without a write bit is
    // one its owner chose to keep.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access (path.c_str(), W_OK) != 0)
        throw Error { "it is read-only; it is left as it is" };
}

bool sameFile (const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    if (::stat (a.c_str(), &sa) == 0 && ::stat (b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return canonical (a) == canonical (b);
}

Replacement::Replacement (const std::string& targetPath)
    : target (targetPath)
{
    checkReplaceable (target);

    // A random name, made with O_EXCL by mkstemp: a file or link already there is never
    // opened. The target's own name is cut short so that the temporary's fits.
    constexpr std::size_t longestName = 200;
    auto name = nameOf (target);
    if (name.size() > longestName)
        name.resize (longestName);
    temp = folderOf (target) + "/." + name + ".korvane-tmp-XXXXXX";

    std::vector<char> pattern (temp.begin(), temp.end());
    pattern.push_back ('\0');
    fd = ::mkostemp (pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw Error { "cannot create a file in its folder: " + errorText (errno) };
    temp.assign (pattern.data());

    // The replaced file's permissions, or a new file's.
    struct stat existing {};
    const auto mode = ::stat (target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : newFileMode();
    if (::fchmod (fd, mode) != 0)
        noteFailure (errorText (errno));
}

Replacement::~Replacement()
{
    if (fd >= 0)
        ::close (fd);
    if (! committed)
        ::unlink (temp.c_str());
}

std::size_t Replacement::writeNoThrow (const void* data, std::size_t size)
{
    auto* from = static_cast<const char*> (data);
    std::size_t written = 0;
    while (written < size)
    {
        const auto n = ::write (fd, from + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            noteFailure (n < 0 ? errorText (errno) : "nothing more could be written");
            break;
        }
        written += (std::size_t) n;
    }
    return written;
}

void Replacement::noteFailure (const std::string& why)
{
    if (failure.empty())
        failure = why;
}

void Replacement::write (const void* data, std::size_t size)
{
    if (writeNoThrow (data, size) != size)
        throw Error { failure };
}

void Replacement::commit()
{
    if (! failure.empty())
        throw Error { failure };
    if (::fsync (fd) != 0)
        throw Error { errorText (errno) };
    const int closing = fd;
    fd = -1;
    if (::close (closing) != 0)
        throw Error { errorText (errno) };

    // Checked again at the last moment: made read-only while the render ran, it stays.
    checkReplaceable (target);
    if (::rename (temp.c_str(), target.c_str()) != 0)
        throw Error { "cannot replace it: " + errorText (errno) };
    committed = true;

    // The rename itself on the disk; a folder that cannot be synced is no reason to fail.
    const int folder = ::open (folderOf (target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }
}
} // namespace OutputFiles
