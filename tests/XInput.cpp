#include "XInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace
{
constexpr auto pauseAfterEach = std::chrono::milliseconds (250);

bool hasXTest (Display* display)
{
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension (display, &event, &error, &major, &minor) != 0;
}
} // namespace

bool movePointerTo (const char* displayName, int x, int y)
{
    auto* display = XOpenDisplay (displayName);
    if (display == nullptr)
        return false;
    const bool ok = hasXTest (display);
    if (ok)
    {
        XTestFakeMotionEvent (display, DefaultScreen (display), x, y, CurrentTime);
        XSync (display, False);
        std::this_thread::sleep_for (pauseAfterEach);
    }
    XCloseDisplay (display);
    return ok;
}

bool clickAt (const char* displayName, int x, int y)
{
    if (! movePointerTo (displayName, x, y))
        return false;
    auto* display = XOpenDisplay (displayName);
    if (display == nullptr)
        return false;
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);
    std::this_thread::sleep_for (pauseAfterEach);
    XCloseDisplay (display);
    return true;
}

bool pressKeys (const char* displayName, const std::vector<std::string>& keys)
{
    auto* display = XOpenDisplay (displayName);
    if (display == nullptr)
        return false;
    bool ok = hasXTest (display);
    for (const auto& key : keys)
    {
        const KeyCode code = ok ? XKeysymToKeycode (display, XStringToKeysym (key.c_str())) : 0;
        if (code == 0)
        {
            ok = false;
            break;
        }
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        XSync (display, False);
        std::this_thread::sleep_for (pauseAfterEach);
    }
    XCloseDisplay (display);
    return ok;
}
