#pragma once

#include <functional>
#include <memory>

namespace korvane
{
class MessageThreadWake;

// Makes SIGTERM (a logout, a session manager, `kill`) quit the program the way closing its
// window does, with its state and audio setup saved and its JACK client closed, instead of
// ending it where it stands. The signal only wakes the message thread, which then calls
// `quit`, once: further signals are ignored from then on, also after this object is gone,
// so that a second one cannot end the program before its settings are saved. One at a
// time; a no-op where the platform ends programs by other means.
class QuitOnTerminate
{
public:
    explicit QuitOnTerminate (std::function<void()> quit);
    ~QuitOnTerminate();

    QuitOnTerminate (const QuitOnTerminate&) = delete;
    QuitOnTerminate& operator= (const QuitOnTerminate&) = delete;

private:
    std::unique_ptr<MessageThreadWake> wake;
};
} // namespace korvane
