/*
 * X11 helpers for the tests. They grab a rectangle of the root window as 24-bit pixels, list every
 * window name, intern window-manager atoms and replace the resource database. They also find a
 * shown top-level window by name prefix and report its bounds or size hints, and count shown
 * top-level windows. Each helper opens its own Look for the length of the call and closes it on
 * return. If the display cannot be opened, a helper gives an empty vector, false or 0.
 */
#include "ScreenGrab.h"
#include "JuceWindowAtoms.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// A connection for one look at the display. Other programs' windows come and go while it
// looks (a title changed, a menu closed), so a window listed a moment ago may be gone when
// asked after: Xlib's own handler would end the whole test process on that BadWindow. The
// look treats such a window as absent instead, and puts the previous handler back after.
class Look
{
public:
    // With a null name, XOpenDisplay uses the DISPLAY environment variable.
    explicit Look (const char* displayName) : display (XOpenDisplay (displayName))
    {
        // The handler is installed only on a successful connection, which is why the destructor
        // restores it only in that case. Xlib error handlers are process-wide.
        if (display != nullptr)
            previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }

    ~Look()
    {
        if (display == nullptr)
            return;
        XSync (display, False);   // errors still on their way arrive while ignored
        XSetErrorHandler (previous);
        XCloseDisplay (display);
    }

    // A copy would close the same connection twice.
    Look (const Look&) = delete;
    Look& operator= (const Look&) = delete;

    Display* const display;

private:
    XErrorHandler previous = nullptr;
};
} // namespace

// Pixels come row by row from the top-left corner, width × height of them. If XGetImage fails, for
// instance on a rectangle reaching past the screen, Look swallows the error and the result is
// empty.
std::vector<std::uint32_t> grabScreenRgb (int x, int y, int width, int height, const char* displayName)
{
    std::vector<std::uint32_t> pixels;
    const Look look (displayName);
    auto* display = look.display;
    if (display == nullptr)
        return pixels;

    if (auto* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
    {
        // Multiplied in size_t so that a large width × height cannot overflow int.
        pixels.reserve ((size_t) width * (size_t) height);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back ((std::uint32_t) XGetPixel (image, column, row) & 0xffffffu);
        XDestroyImage (image);
    }
    return pixels;
}

namespace
{
// Walks depth first, so each window's name comes before its descendants' names. A window that has
// vanished simply contributes nothing.
void collectNames (Display* display, Window window, std::vector<std::string>& names)
{
    XTextProperty name {};
    if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
    {
        // The length is taken from nitems rather than from a terminating zero.
        names.emplace_back (reinterpret_cast<const char*> (name.value), name.nitems);
        XFree (name.value);
    }

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // XQueryTree returns 0 for a window destroyed since it was listed; its subtree is then
    // skipped.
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
    if (const Look look (displayName); look.display != nullptr)
        collectNames (look.display, DefaultRootWindow (look.display), names);
    return names;
}

bool internWindowManagerAtoms (const char* displayName)
{
    const Look look (displayName);
    if (look.display == nullptr)
        return false;
    internJuceWindowAtoms (look.display);
    return true;
}

// Replaces the root window's RESOURCE_MANAGER property with the whole string, without its
// terminating zero. XSync waits until the server has handled the change before the connection
// closes.
bool setXResources (const char* displayName, const std::string& resources)
{
    const Look look (displayName);
    auto* display = look.display;
    if (display == nullptr)
        return false;

    XChangeProperty (display, DefaultRootWindow (display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (resources.c_str()), (int) resources.size());
    XSync (display, False);
    return true;
}

namespace
{
// The shown top-level window whose name starts with `prefix`, or 0.
Window topLevelWindow (Display* display, const std::string& prefix)
{
    // Searches only direct children of the root, in the order XQueryTree returns them, and stops
    // at the first match. An empty prefix matches any named, viewable window.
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

// Gives {x, y, width, height}, or an empty vector when no matching window is shown. Because the
// window is a child of the root, x and y are screen positions.
std::vector<int> topLevelWindowBounds (const char* displayName, const std::string& prefix)
{
    std::vector<int> bounds;
    const Look look (displayName);
    auto* display = look.display;
    if (display == nullptr)
        return bounds;
    XWindowAttributes attributes {};
    if (const Window window = topLevelWindow (display, prefix); window != 0 && XGetWindowAttributes (display, window, &attributes) != 0)
        bounds = { attributes.x, attributes.y, attributes.width, attributes.height };
    return bounds;
}

// Gives six ints as size, minimum and maximum pairs, with -1, -1 for each pair whose flag is
// missing. A window hinting only a 200×100 minimum gives {-1, -1, 200, 100, -1, -1}.
std::vector<int> topLevelWindowSizeHints (const char* displayName, const std::string& prefix)
{
    std::vector<int> sizes;
    const Look look (displayName);
    auto* display = look.display;
    if (display == nullptr)
        return sizes;
    XSizeHints hints {};
    long supplied = 0;
    if (const Window window = topLevelWindow (display, prefix); window != 0 && XGetWMNormalHints (display, window, &hints, &supplied) != 0)
    {
        const auto either = [&hints] (long flags, int w, int h) { return (hints.flags & flags) != 0 ? std::vector<int> { w, h }
                                                                                                     : std::vector<int> { -1, -1 }; };
        // The size pair counts whether the user or the program supplied it.
        for (const auto& pair : { either (USSize | PSize, hints.width, hints.height), either (PMinSize, hints.min_width, hints.min_height),
                                  either (PMaxSize, hints.max_width, hints.max_height) })
            sizes.insert (sizes.end(), pair.begin(), pair.end());
    }
    return sizes;
}

// Counts every viewable direct child of the root, whatever its name.
int shownTopLevelWindows (const char* displayName)
{
    const Look look (displayName);
    auto* display = look.display;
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
    return shown;
}
