#pragma once

// A program a test starts (posix_spawnp: a name is looked up on PATH), waits for or ends
// with a signal, and the environment it is given. Kept apart from JUCE, so that tests
// that do without it can use it too.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// The test's own environment, less the variables named in `removed`, with each of
// `settings` ("NAME=value") in place of what it had under that name.
inline std::vector<std::string> environmentWith (const std::vector<std::string>& settings,
                                                 const std::vector<std::string>& removed = {})
{
    auto nameOf = [] (const std::string& entry) { return entry.substr (0, entry.find ('=')); };
    std::vector<std::string> names = removed;
    for (const auto& s : settings)
        names.push_back (nameOf (s));

    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        bool replaced = false;
        for (const auto& name : names)
            replaced = replaced || nameOf (entry) == name;
        if (! replaced)
            environment.push_back (entry);
    }
    environment.insert (environment.end(), settings.begin(), settings.end());
    return environment;
}

struct Program
{
    // Where its standard streams go; what is left unset, it shares with the test.
    struct Streams
    {
        std::string input;      // a file it reads
        std::string output;     // a file it writes, with its errors unless `errors` names another
        std::string errors;
        int outputFd = -1;      // a descriptor its output goes to, its errors shared

        // Output and errors into one file, a log.
        static Streams toFile (const std::string& file)
        {
            Streams s;
            s.output = file;
            return s;
        }

        // Output into a descriptor (a pipe's end).
        static Streams toDescriptor (int fd)
        {
            Streams s;
            s.outputFd = fd;
            return s;
        }
    };

    pid_t pid = -1;
    int status = -1; // waitpid's, once it has ended

    // Killed when the test's process ends, however it ends (a crash, Xlib's exit on an X
    // error, ctest's timeout), so that a server or a program left behind cannot spoil the
    // tests after it. Through util-linux's setpriv, which execs in place: `pid` stays the
    // program's own.
    bool endsWithTheTest = false;

    static Program endingWithTheTest()
    {
        Program p;
        p.endsWithTheTest = true;
        return p;
    }

    // With the test's streams and environment.
    bool start (const std::vector<std::string>& args) { return start (args, Streams()); }

    // `environment`: the test's own when none is given.
    bool start (const std::vector<std::string>& args, const Streams& streams,
                const std::optional<std::vector<std::string>>& environment = std::nullopt)
    {
        auto pointers = [] (const std::vector<std::string>& strings)
        {
            std::vector<char*> p;
            for (auto& s : strings)
                p.push_back (const_cast<char*> (s.c_str()));
            p.push_back (nullptr);
            return p;
        };
        std::vector<std::string> withDeathSignal;
        if (endsWithTheTest)
        {
            withDeathSignal = { "setpriv", "--pdeathsig", "KILL", "--" };
            withDeathSignal.insert (withDeathSignal.end(), args.begin(), args.end());
        }
        auto argv = pointers (endsWithTheTest ? withDeathSignal : args);
        auto envp = environment ? pointers (*environment) : std::vector<char*>();

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init (&files);
        if (! streams.input.empty())
            posix_spawn_file_actions_addopen (&files, 0, streams.input.c_str(), O_RDONLY, 0);
        if (! streams.output.empty())
            posix_spawn_file_actions_addopen (&files, 1, streams.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        else if (streams.outputFd >= 0)
            posix_spawn_file_actions_adddup2 (&files, streams.outputFd, 1);
        if (! streams.errors.empty())
            posix_spawn_file_actions_addopen (&files, 2, streams.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        else if (! streams.output.empty())
            posix_spawn_file_actions_adddup2 (&files, 1, 2);
        const bool started = posix_spawnp (&pid, argv[0], &files, nullptr, argv.data(),
                                           environment ? envp.data() : environ) == 0;
        posix_spawn_file_actions_destroy (&files);
        if (! started)
            pid = -1;
        return started;
    }

    bool running()
    {
        if (pid > 0 && waitpid (pid, &status, WNOHANG) != 0)
            pid = -1; // ended, and reaped
        return pid > 0;
    }

    // Waits for it to end, and kills one still running after `seconds`; true if it ended
    // by itself. `status` then says how.
    bool finish (double seconds = std::numeric_limits<double>::infinity())
    {
        if (pid <= 0)
            return false;
        if (seconds == std::numeric_limits<double>::infinity())
        {
            const bool reaped = waitpid (pid, &status, 0) == pid;
            pid = -1;
            return reaped;
        }
        for (auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
             std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for (std::chrono::milliseconds (20)))
            if (! running())
                return true;
        if (! running())
            return true;
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
        pid = -1;
        return false;
    }

    // Sends `signal`; true if the program then ends within `seconds` with exit status 0.
    // One that does not end is killed.
    bool stop (int signal, double seconds)
    {
        if (! running())
            return false;
        kill (pid, signal);
        return finish (seconds) && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    void signal (int number)
    {
        if (running())
            kill (pid, number);
    }

    ~Program() { stop (SIGTERM, 5.0); }
};
