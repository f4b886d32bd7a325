#include "DisplayCheck.h"

#include <cstdlib>
#include <dlfcn.h>

namespace korvane
{
namespace
{
// Xlib's, loaded at run time as the framework loads it, so that the program links no
// more than it did.
using OpenDisplay = void* (*) (const char*);
using CloseDisplay = int (*) (void*);
} // namespace

std::string displayProblem()
{
    const char* variable = std::getenv ("DISPLAY");
    const bool named = variable != nullptr && *variable != '\0';
    const std::string name = named ? variable : ":0.0";

    void* xlib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (xlib == nullptr)
        return "cannot load libX11.so.6, which Korvane's window needs";

    std::string problem;
    auto open = reinterpret_cast<OpenDisplay> (dlsym (xlib, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseDisplay> (dlsym (xlib, "XCloseDisplay"));
    if (open == nullptr || close == nullptr)
        problem = "libX11.so.6 lacks XOpenDisplay, which Korvane's window needs";
    else if (auto* display = open (name.c_str()))
        close (display);
    else if (named)
        problem = "no display could be opened: DISPLAY is \"" + name + "\", and no X server answers there"
                  " (Korvane's window needs one, or XWayland)";
    else
        problem = "no display could be opened: DISPLAY is not set, and no X server answers at \":0.0\""
                  " (Korvane's window needs one, or XWayland)";

    // Left loaded: the framework loads it again at once, and Xlib may keep state of its own.
    return problem;
}
} // namespace korvane
