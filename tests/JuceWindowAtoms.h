#pragma once

// A bare X server (Xvfb with no window manager) has never seen the window-manager atoms
// that JUCE 7.0.5 only looks up, so JUCE passes atom 0 to the server and gets BadAtom for
// each use (a window shown, its state asked), and with it wrong answers. Creates them on
// the display; they last until the server resets (when its last client has gone, unless
// it runs with -noreset).
#include <X11/Xlib.h>

inline void internJuceWindowAtoms (Display* display)
{
    for (const char* name : { "KWM_WIN_DECORATION", "WM_CHANGE_STATE", "WM_DELETE_WINDOW", "WM_PROTOCOLS",
                              "WM_STATE", "WM_TAKE_FOCUS", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_MOTIF_WM_HINTS",
                              "_NET_FRAME_EXTENTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_PING", "_NET_WM_STATE",
                              "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WORKAREA", "_WIN_HINTS" })
        XInternAtom (display, name, False);
    XSync (display, False);
}
