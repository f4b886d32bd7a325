#pragma once

#include <functional>

namespace korvane
{
// Makes SIGTERM (a logout, a session manager, `kill`) quit the program the way closing its
// window does, with its state and audio setup saved and its JACK client closed, instead of
// ending it where it stands. The signal only wakes the message thread, which then calls
// `quit`. One at a time; a no-op where the platform ends programs by other means.
class QuitOnTerminate
{
public:
    explicit QuitOnTerminate (std::function<void()> quit);
    ~QuitOnTerminate();

    QuitOnTerminate (const QuitOnTerminate&) = delete;
    QuitOnTerminate& operator= (const QuitOnTerminate&) = delete;

private:
    int wake[2] { -1, -1 };
};
} // namespace korvane
