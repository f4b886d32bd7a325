// Test entry for everything that touches JUCE: the message manager exists for the
// whole run, as it does in a host.
#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "HangWatchdog.h"

int main (int argc, char** argv)
{
    // A bare X server (Xvfb with no window manager) has never seen the window-manager
    // atoms that JUCE 7.0.5 only looks up, so JUCE ends up passing atom 0 to the server
    // and dies of a BadAtom error when a window is shown. Create them, and keep this
    // connection open so the server does not reset and forget them.
    Display* display = XOpenDisplay (nullptr);
    if (display != nullptr)
    {
        for (const char* name : { "KWM_WIN_DECORATION", "WM_CHANGE_STATE", "WM_DELETE_WINDOW", "WM_PROTOCOLS",
                                  "WM_STATE", "WM_TAKE_FOCUS", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_MOTIF_WM_HINTS",
                                  "_NET_FRAME_EXTENTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_PING", "_NET_WM_STATE",
                                  "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WORKAREA", "_WIN_HINTS" })
            XInternAtom (display, name, False);
        XSync (display, False);
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceForTheWholeRun;
        ::testing::InitGoogleTest (&argc, argv);
        auto* watchdog = new HangWatchdog();   // owned by gtest's listener list from here on
        ::testing::UnitTest::GetInstance()->listeners().Append (watchdog);
        result = RUN_ALL_TESTS();
        delete ::testing::UnitTest::GetInstance()->listeners().Release (watchdog);
    }

    if (display != nullptr)
        XCloseDisplay (display);
    return result;
}
