#pragma once

#include <functional>

namespace korvane
{
// Lets a thread that may do next to nothing (JACK's notification thread, which JACK says
// to treat like a signal handler, and which it may cancel) hand work to the message
// thread: wake() writes one byte into a pipe (no lock, no allocation, not cancelled
// half-way), and the message thread's event loop then calls the handler, once for any
// number of wakes that came before it ran. A signal handler writes to writeEnd() itself.
// Made and destroyed on the message thread. Where there is no such event loop (macOS),
// wake() does nothing.
class MessageThreadWake
{
public:
    explicit MessageThreadWake (std::function<void()> handler);
    ~MessageThreadWake();

    MessageThreadWake (const MessageThreadWake&) = delete;
    MessageThreadWake& operator= (const MessageThreadWake&) = delete;

    void wake() const;

    // The pipe's writing end (-1 when there is none), for a signal handler to write to.
    int writeEnd() const noexcept { return fds[1]; }

private:
    int fds[2] { -1, -1 };
};
} // namespace korvane
