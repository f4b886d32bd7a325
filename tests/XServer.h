#pragma once

// An Xvfb of a test's own, 2000 x 1600, for what must reach no other test (a desktop
// scale, the pointer): its display name, empty if it did not start. It does not reset
// when its last client leaves, which would drop the resources and atoms set on it. JUCE's
// window-manager atoms are made on it at once.
#include "ChildProcess.h"
#include "ScreenGrab.h"

#include <string>
#include <unistd.h>

inline std::string startXServer (Program& server)
{
    int fds[2];
    if (pipe (fds) != 0)
        return {};
    const bool started = server.start ({ "Xvfb", "-displayfd", "1", "-screen", "0", "2000x1600x24", "-nolisten", "tcp", "-noreset" },
                                       Program::Streams::toDescriptor (fds[1]));
    close (fds[1]);
    std::string number;
    char c = 0;
    while (started && read (fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close (fds[0]);
    if (number.empty())
        return {};
    const auto display = ":" + number;
    internWindowManagerAtoms (display.c_str());
    return display;
}
