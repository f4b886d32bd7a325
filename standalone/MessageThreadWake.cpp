#include "MessageThreadWake.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <fcntl.h>
 #include <pthread.h>
 #include <unistd.h>
#endif

namespace korvane
{
#if JUCE_LINUX || JUCE_BSD
MessageThreadWake::MessageThreadWake (std::function<void()> handler)
{
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        fds[0] = fds[1] = -1;
        return;
    }

    juce::LinuxEventLoop::registerFdCallback (fds[0], [handler = std::move (handler)] (int fd)
    {
        char bytes[16];
        while (::read (fd, bytes, sizeof (bytes)) > 0)
        {
        }
        handler();
    });
}

MessageThreadWake::~MessageThreadWake()
{
    if (fds[0] < 0)
        return;
    juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
    ::close (fds[0]);
    ::close (fds[1]);
}

void MessageThreadWake::wake() const
{
    if (fds[1] < 0)
        return;

    // libjack cancels its notification thread as the server goes away, asynchronously, so
    // at any instruction: the byte is written with cancellation held off, and a pending
    // one then unwinds from here (which is why nothing on this path is noexcept: an
    // unwind through such a function ends the program).
    int cancelState = 0;
    pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &cancelState);
    const int saved = errno;
    const char byte = 'w';
    [[maybe_unused]] const auto written = ::write (fds[1], &byte, 1);   // a full pipe already wakes it
    errno = saved;
    pthread_setcancelstate (cancelState, nullptr);
}
#else
MessageThreadWake::MessageThreadWake (std::function<void()>) {}
MessageThreadWake::~MessageThreadWake() = default;
void MessageThreadWake::wake() const {}
#endif
} // namespace korvane
