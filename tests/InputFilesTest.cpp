// The renderer's reading of the files it is given (tools/InputFiles): regular files only,
// each under its cap, checked on the size when opened and again while reading.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "InputFiles.h"

namespace
{
struct ReadCase
{
    const char* name;
    const char* path;          // "" for a 10-byte file made for the case
    std::int64_t cap;
    const char* error;         // a part of the reason, or null when it must be read
    const char* holds;         // a part of what is read
};

void PrintTo (const ReadCase& c, std::ostream* os) { *os << c.name; }

class InputFilesRead : public ::testing::TestWithParam<ReadCase> {};
} // namespace

TEST_P (InputFilesRead, ReadsRegularFilesUnderTheCapOrSaysWhyNot)
{
    const auto& c = GetParam();
    juce::TemporaryFile made;
    ASSERT_TRUE (made.getFile().replaceWithText ("0123456789"));
    const std::string path = *c.path != '\0' ? c.path : made.getFile().getFullPathName().toStdString();

    const auto contents = InputFiles::readWhole (path, c.cap);
    if (c.error != nullptr)
    {
        EXPECT_FALSE (contents.ok());
        EXPECT_NE (contents.error.find (c.error), std::string::npos) << contents.error;
        EXPECT_TRUE (contents.bytes.empty());
        return;
    }
    ASSERT_TRUE (contents.ok()) << contents.error;
    EXPECT_NE (std::string (contents.bytes.begin(), contents.bytes.end()).find (c.holds), std::string::npos);
    EXPECT_LE ((std::int64_t) contents.bytes.size(), c.cap);
}

INSTANTIATE_TEST_SUITE_P (Table, InputFilesRead, ::testing::Values (
    ReadCase { "atTheCap", "", 10, nullptr, "0123456789" },
    ReadCase { "overTheCap", "", 9, "it is 10 bytes, over the cap of 9 bytes", nullptr },
    // A regular file whose size says 0 and which holds more: the cap holds while reading.
    ReadCase { "growsPastTheCapWhileRead", "/proc/self/status", 100, "grew past the cap of 100 bytes while it was read", nullptr },
    ReadCase { "holdsMoreThanItsSizeSays", "/proc/self/status", 1024 * 1024, nullptr, "Name:" },
    ReadCase { "device", "/dev/zero", 1024 * 1024, "it is a device, not a regular file", nullptr },
    ReadCase { "folder", "/", 1024 * 1024, "it is a folder", nullptr },
    ReadCase { "missing", "/no/such/file", 1024 * 1024, "it does not exist", nullptr }),
    [] (const auto& param) { return std::string (param.param.name); });
