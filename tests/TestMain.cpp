// Test entry for everything that touches JUCE: the message manager exists for the
// whole run, as it does in a host.
#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "HangWatchdog.h"
#include "JuceWindowAtoms.h"

int main (int argc, char** argv)
{
    // JUCE's window-manager atoms made, and this connection kept open for the whole run so
    // that the server does not reset and forget them.
    Display* display = XOpenDisplay (nullptr);
    if (display != nullptr)
        internJuceWindowAtoms (display);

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
