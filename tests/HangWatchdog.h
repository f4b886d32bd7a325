#pragma once

// A test that hangs is killed by ctest's timeout without a word. This watchdog prints,
// well before that, which test has been running too long and the stack of every thread
// of the process (through gdb), so a hang always says where it is. It fails nothing, and
// it allocates nothing while a test runs (the allocation tests count every new).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <cstring>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class HangWatchdog : public ::testing::EmptyTestEventListener
{
public:
    // KORVANE_HANG_SECONDS overrides the limit (ctest's own timeout is 600 s).
    HangWatchdog()
    {
        if (const char* s = std::getenv ("KORVANE_HANG_SECONDS"))
            limit = std::chrono::seconds (std::max (1, std::atoi (s)));

        // Let gdb attach to this process even where only ancestors may trace.
        prctl (PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        watcher = std::thread ([this] { watch(); });
    }

    ~HangWatchdog() override
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        watcher.join();
    }

    void OnTestStart (const ::testing::TestInfo& info) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        std::snprintf (current, sizeof (current), "%s.%s", info.test_suite_name(), info.name());
        started = std::chrono::steady_clock::now();
        reported = false;
    }

    void OnTestEnd (const ::testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        current[0] = 0;
    }

private:
    std::chrono::seconds limit { 240 };
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    char current[512] = {};
    std::chrono::steady_clock::time_point started;
    bool reported = false;
    std::thread watcher;

    void watch()
    {
        std::unique_lock<std::mutex> lock (mutex);
        while (! wake.wait_for (lock, std::chrono::seconds (1), [this] { return stopping; }))
        {
            if (current[0] == 0 || reported || std::chrono::steady_clock::now() - started < limit)
                continue;

            reported = true;
            report();
        }
    }

    // Under the lock: the test cannot end (and its name change) meanwhile, which is
    // fine, as it is stuck or slow anyway.
    void report() const
    {
        std::fprintf (stderr, "\nHANG: %s has run for %lld s; the stacks of every thread follow.\n",
                      current, (long long) limit.count());
        std::fflush (stderr);

        char pid[32];
        std::snprintf (pid, sizeof (pid), "%lld", (long long) getpid());
        const pid_t child = fork();
        if (child == 0)
        {
            dup2 (STDERR_FILENO, STDOUT_FILENO);
            execlp ("gdb", "gdb", "-p", pid, "-batch", "-nx", "-ex", "set pagination off",
                    "-ex", "thread apply all bt", (char*) nullptr);
            _exit (127);
        }
        int status = 0;
        if (child < 0 || waitpid (child, &status, 0) < 0 || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            std::fprintf (stderr, "HANG: could not print the stacks (is gdb installed?)\n");
        std::fflush (stderr);
    }
};
