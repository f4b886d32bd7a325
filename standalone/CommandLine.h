#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvane
{
// What the program says and how it ends when its command line alone decides it: --help
// and --version, and anything it does not know. Answered before any window or device is
// touched, so it works over SSH and from a console.
struct CommandLineAnswer
{
    std::string text;          // ends with a newline
    int exitCode = 0;
    bool isError = false;      // for standard error rather than standard output
};

// Nothing when the arguments (argv without the program's name) ask for the window.
std::optional<CommandLineAnswer> answerCommandLine (const std::vector<std::string>& arguments);
} // namespace korvane
