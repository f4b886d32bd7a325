#include "QuitOnTerminate.h"

#include "MessageThreadWake.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <unistd.h>
#endif

namespace korvane
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// The wake pipe's writing end, for the handler.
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
    wake = std::make_unique<MessageThreadWake> ([quit = std::move (quit), quitting = false]() mutable
    {
        if (quitting)
            return;   // already on its way out: a repeated signal changes nothing
        quitting = true;
        quit();
    });
    if (wake->writeEnd() < 0)
        return;

    wakeFd = wake->writeEnd();
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
}

QuitOnTerminate::~QuitOnTerminate()
{
    // The program is ending: a late SIGTERM must not cut the saving of its settings short.
    signal (SIGTERM, SIG_IGN);
    wakeFd = -1;
}
#else
QuitOnTerminate::QuitOnTerminate (std::function<void()>) {}
QuitOnTerminate::~QuitOnTerminate() = default;
#endif
} // namespace korvane
