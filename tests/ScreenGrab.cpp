#include "ScreenGrab.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

std::vector<std::uint32_t> grabScreenRgb (int x, int y, int width, int height, const char* displayName)
{
    std::vector<std::uint32_t> pixels;
    auto* display = XOpenDisplay (displayName);
    if (display == nullptr)
        return pixels;

    if (auto* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
    {
        pixels.reserve ((size_t) width * (size_t) height);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back ((std::uint32_t) XGetPixel (image, column, row) & 0xffffffu);
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return pixels;
}

namespace
{
void collectNames (Display* display, Window window, std::vector<std::string>& names)
{
    XTextProperty name {};
    if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
    {
        names.emplace_back (reinterpret_cast<const char*> (name.value), name.nitems);
        XFree (name.value);
    }

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
            collectNames (display, children[i], names);
        if (children != nullptr)
            XFree (children);
    }
}
} // namespace

std::vector<std::string> windowNames (const char* displayName)
{
    std::vector<std::string> names;
    if (auto* display = XOpenDisplay (displayName))
    {
        collectNames (display, DefaultRootWindow (display), names);
        XCloseDisplay (display);
    }
    return names;
}

bool setXResources (const char* displayName, const std::string& resources)
{
    auto* display = XOpenDisplay (displayName);
    if (display == nullptr)
        return false;

    XChangeProperty (display, DefaultRootWindow (display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (resources.c_str()), (int) resources.size());
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}

namespace
{
// The shown top-level window whose name starts with `prefix`, or 0.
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

std::vector<int> topLevelWindowBounds (const char* displayName, const std::string& prefix)
{
    std::vector<int> bounds;
    auto* display = XOpenDisplay (displayName);
    if (display == nullptr)
        return bounds;
    XWindowAttributes attributes {};
    if (const Window window = topLevelWindow (display, prefix); window != 0 && XGetWindowAttributes (display, window, &attributes) != 0)
        bounds = { attributes.x, attributes.y, attributes.width, attributes.height };
    XCloseDisplay (display);
    return bounds;
}

std::vector<int> topLevelWindowSizeHints (const char* displayName, const std::string& prefix)
{
    std::vector<int> sizes;
    auto* display = XOpenDisplay (displayName);
    if (display == nullptr)
        return sizes;
    XSizeHints hints {};
    long supplied = 0;
    if (const Window window = topLevelWindow (display, prefix); window != 0 && XGetWMNormalHints (display, window, &hints, &supplied) != 0)
    {
        const auto either = [&hints] (long flags, int w, int h) { return (hints.flags & flags) != 0 ? std::vector<int> { w, h }
                                                                                                     : std::vector<int> { -1, -1 }; };
        for (const auto& pair : { either (USSize | PSize, hints.width, hints.height), either (PMinSize, hints.min_width, hints.min_height),
                                  either (PMaxSize, hints.max_width, hints.max_height) })
            sizes.insert (sizes.end(), pair.begin(), pair.end());
    }
    XCloseDisplay (display);
    return sizes;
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
