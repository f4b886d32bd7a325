// The built Standalone run from a terminal where it cannot show a window: over SSH, from a
// console, with a wrong DISPLAY. It says why in one line and exits non-zero, never dies of
// a signal; --help and --version answer without a display; an argument it does not know
// is refused. None of it touches the user's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"

#include <X11/Xlib.h>   // last: its macros (None, Status, Bool) would rename what follows

namespace
{
namespace fs = std::filesystem;

struct Finished
{
    int waitStatus = -1;
    std::string out, err;
};

std::string contentsOf (const fs::path& file)
{
    std::ifstream in (file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the Standalone with `arguments`, HOME at `home` and DISPLAY as given (unset when
// there is none), and waits for it to end. One that has not ended within a minute (it
// opened a window after all) is killed.
Finished runStandalone (const std::vector<std::string>& arguments, const std::optional<std::string>& display,
                        const fs::path& home)
{
    std::vector<std::string> settings { "HOME=" + home.string() };
    if (display)
        settings.push_back ("DISPLAY=" + *display);

    std::vector<std::string> args { KORVANE_STANDALONE_PATH };
    args.insert (args.end(), arguments.begin(), arguments.end());

    const auto outFile = home / "out.txt", errFile = home / "err.txt";
    Program::Streams streams;
    streams.input = "/dev/null";
    streams.output = outFile.string();
    streams.errors = errFile.string();
    Program standalone;
    Finished finished;
    if (! standalone.start (args, streams, environmentWith (settings, { "DISPLAY" })))
        return finished;
    standalone.finish (60.0);
    finished.waitStatus = standalone.status;
    finished.out = contentsOf (outFile);
    finished.err = contentsOf (errFile);
    fs::remove (outFile);
    fs::remove (errFile);
    return finished;
}

bool displayAnswers (const std::string& name)
{
    Display* d = XOpenDisplay (name.c_str());
    if (d != nullptr)
        XCloseDisplay (d);
    return d != nullptr;
}

// A display name at which no X server listens.
std::string deadDisplay()
{
    for (int n = 1999;; ++n)
        if (! fs::exists ("/tmp/.X11-unix/X" + std::to_string (n)) && ! displayAnswers (":" + std::to_string (n)))
            return ":" + std::to_string (n);
}

enum class DisplayKind { unset, dead };

struct Case
{
    const char* name;
    std::vector<std::string> arguments;
    DisplayKind display;
    int exitCode;
    bool onStandardError;                 // else on standard output, and nothing on the other
    std::vector<std::string> saying;      // each somewhere in what it prints
    bool oneLine;
};

std::string caseName (const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

class StandaloneCommandLine : public ::testing::TestWithParam<Case>
{
protected:
    fs::path home = fs::temp_directory_path() / ("korvane-command-line-" + std::to_string (getpid()));

    void SetUp() override { fs::create_directories (home); }
    void TearDown() override { fs::remove_all (home); }
};

const std::string version = KORVANE_VERSION;

const Case cases[] = {
    { "Help", { "--help" }, DisplayKind::unset, 0, false,
      { "Usage: korvane [-h | --help | --version]", "--version", "JACK", "~/.config/Korvane.settings" }, false },
    { "HelpWithAWrongDisplay", { "--help" }, DisplayKind::dead, 0, false, { "Usage: korvane" }, false },
    { "Version", { "--version" }, DisplayKind::unset, 0, false, { "korvane " + version + "\n" }, true },
    { "UnknownArgument", { "--frobnicate" }, DisplayKind::unset, 2, true,
      { "korvane: unknown argument '--frobnicate'", "korvane --help" }, true },
    { "NoDisplay", {}, DisplayKind::unset, 1, true, { "korvane: no display could be opened", "DISPLAY is not set" }, true },
    { "WrongDisplay", {}, DisplayKind::dead, 1, true, { "korvane: no display could be opened", "DISPLAY is \":" }, true },
};
} // namespace

TEST_P (StandaloneCommandLine, AnswersWithoutAWindow)
{
    const auto& c = GetParam();
    std::optional<std::string> display;
    if (c.display == DisplayKind::dead)
        display = deadDisplay();
    else if (displayAnswers (":0.0"))
        GTEST_SKIP() << "an X server answers at :0.0, which the program takes when DISPLAY is not set";

    const auto run = runStandalone (c.arguments, display, home);
    ASSERT_FALSE (WIFSIGNALED (run.waitStatus)) << "killed by signal " << WTERMSIG (run.waitStatus) << "; stderr: " << run.err;
    ASSERT_TRUE (WIFEXITED (run.waitStatus)) << "wait status " << run.waitStatus;
    EXPECT_EQ (WEXITSTATUS (run.waitStatus), c.exitCode) << "stdout: " << run.out << "stderr: " << run.err;

    const auto& said = c.onStandardError ? run.err : run.out;
    const auto& other = c.onStandardError ? run.out : run.err;
    for (const auto& words : c.saying)
        EXPECT_NE (said.find (words), std::string::npos) << "'" << words << "' not in: " << said;
    EXPECT_EQ (other, "");
    if (c.oneLine)
    {
        EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_TRUE (! said.empty() && said.back() == '\n') << said;
    }
    if (c.display == DisplayKind::dead && c.exitCode == 1)
    {
        EXPECT_NE (said.find (*display), std::string::npos) << "the display is not named: " << said;
    }

    // Nothing was written into the home: no settings, no folders.
    EXPECT_TRUE (fs::is_empty (home)) << "the program left files in its home";
}

INSTANTIATE_TEST_SUITE_P (Cases, StandaloneCommandLine, ::testing::ValuesIn (cases), caseName);
