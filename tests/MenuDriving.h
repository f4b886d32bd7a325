#pragma once

// A JUCE popup menu driven as a user drives it: a click on the button that opens it, then
// keys. On this test's X server there is no window manager and the input is synthetic,
// and now and then a click or a key is lost on the way (a slow build makes it likelier):
// whatever a failed attempt left open is closed with Escape and the whole choice is made
// again, up to three times. A menu that never takes the choice still fails.
#include "ScreenGrab.h"
#include "XInput.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

struct MenuStep
{
    std::vector<std::string> keys;
    int windowsAfter;   // menus still shown once the keys are taken (0: all closed)
};

inline bool waitForShownWindows (const char* display, int count, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (shownTopLevelWindows (display) != count && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    return shownTopLevelWindows (display) == count;
}

// Opens the menu with a click at (buttonX, buttonY), leaves the pointer at (restX, restY)
// (over the window, where the keys go, and where no menu opens), and takes the steps.
inline bool chooseInMenu (const char* display, int buttonX, int buttonY, int restX, int restY, const std::vector<MenuStep>& steps)
{
    const int base = shownTopLevelWindows (display);
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        for (int i = 0; i < 3 && shownTopLevelWindows (display) != base; ++i)
            if (! pressKeys (display, { "Escape" }) || ! waitForShownWindows (display, base, 5.0))
                continue;
        if (shownTopLevelWindows (display) != base)
            return false;

        if (! clickAt (display, buttonX, buttonY) || ! waitForShownWindows (display, base + 1, 30.0)
            || ! movePointerTo (display, restX, restY))
            continue;
        bool taken = true;
        for (const auto& step : steps)
            if (! pressKeys (display, step.keys) || ! waitForShownWindows (display, base + step.windowsAfter, 30.0))
            {
                taken = false;
                break;
            }
        if (taken)
            return true;
    }
    return false;
}
