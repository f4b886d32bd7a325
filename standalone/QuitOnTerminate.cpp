#include "QuitOnTerminate.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace korvane
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// The pipe's writing end, for the handler: write() is safe in a signal handler, and the
// message thread's event loop sees the byte arrive.
volatile sig_atomic_t wakeFd = -1;

void onTerminate (int)
{
    const int saved = errno;
    if (wakeFd >= 0)
    {
        const char byte = 'q';
        [[maybe_unused]] const auto written = ::write (wakeFd, &byte, 1);
    }
    errno = saved;
}
} // namespace

QuitOnTerminate::QuitOnTerminate (std::function<void()> quit)
{
    if (::pipe2 (wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (wake[0], [quit = std::move (quit)] (int fd)
    {
        char bytes[16];
        while (::read (fd, bytes, sizeof (bytes)) > 0)
        {
        }
        quit();
    });

    wakeFd = wake[1];
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
}

QuitOnTerminate::~QuitOnTerminate()
{
    if (wake[0] < 0)
        return;
    signal (SIGTERM, SIG_DFL);
    wakeFd = -1;
    juce::LinuxEventLoop::unregisterFdCallback (wake[0]);
    ::close (wake[0]);
    ::close (wake[1]);
}
#else
QuitOnTerminate::QuitOnTerminate (std::function<void()>) {}
QuitOnTerminate::~QuitOnTerminate() = default;
#endif
} // namespace korvane
