#include "XInput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

Window topLevelWindow (Display* display, const std::string& prefix)
{
    Window found = 0, root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XTextProperty name {};
        XWindowAttributes attributes {};
        if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
        {
            const std::string text (reinterpret_cast<const char*> (name.value), name.nitems);
            XFree (name.value);
            if (text.compare (0, prefix.size(), prefix) == 0 && XGetWindowAttributes (display, children[i], &attributes) != 0
                && attributes.map_state == IsViewable)
                found = children[i];
        }
    }
    if (children != nullptr)
        XFree (children);
    return found;
}
} // namespace

bool clickAt (const char* displayName, int x, int y)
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
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XSync (display, False);
        std::this_thread::sleep_for (pauseAfterEach);
    }
    XCloseDisplay (display);
    return ok;
}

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

int shownTopLevelWindows (const char* displayName)
{
    auto* display = XOpenDisplay (displayName);
    if (display == nullptr)
        return 0;
    int shown = 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                ++shown;
        }
        if (children != nullptr)
            XFree (children);
    }
    XCloseDisplay (display);
    return shown;
}

std::vector<int> topLevelWindowSizeHints (const char* displayName, const std::string& prefix)
{
    std::vector<int> sizes;
    auto* display = XOpenDisplay (displayName);
    if (display == nullptr)
        return sizes;
    if (const Window window = topLevelWindow (display, prefix))
    {
        XSizeHints hints {};
        long supplied = 0;
        if (XGetWMNormalHints (display, window, &hints, &supplied) != 0)
        {
            const auto either = [&hints] (long flags, int w, int h) { return (hints.flags & flags) != 0 ? std::vector<int> { w, h }
                                                                                                         : std::vector<int> { -1, -1 }; };
            for (const auto& pair : { either (USSize | PSize, hints.width, hints.height),
                                      either (PMinSize, hints.min_width, hints.min_height),
                                      either (PMaxSize, hints.max_width, hints.max_height) })
                sizes.insert (sizes.end(), pair.begin(), pair.end());
        }
    }
    XCloseDisplay (display);
    return sizes;
}
