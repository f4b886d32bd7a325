// Test entry for everything that touches JUCE: the message manager exists for the
// whole run, as it does in a host.
#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceForTheWholeRun;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
