// What the Standalone says stands between the user and sound: the first thing in the way,
// in the order a user has to clear them; a few words in the title, and the whole of it in
// the strip below the panel, where it must show whole.
#include <gtest/gtest.h>

#include "PluginEditor.h"
#include "SoundStatus.h"
#include "StatusStrip.h"

TEST (SoundStatus, SaysTheFirstThingInTheWay)
{
    using korvane::SoundState;
    struct Case
    {
        SoundState state;
        const char* title;
        const char* strip;   // how it starts
    };
    const Case table[] = {
        { { true, false, false, false }, "", "" },
        { { true, true, true, false }, "", "" },
        { { false, false, false, false }, "no audio device", "No audio device is open" },
        { { false, true, false, false }, "no JACK server", "No JACK server is running" },
        { { false, true, false, true }, "no JACK server", "No JACK server is running" },
        { { true, false, false, true }, "inputs muted", "" },   // JUCE's own strip says it
        { { false, false, false, true }, "no audio device", "No audio device is open" },
    };
    for (const auto& [state, title, strip] : table)
    {
        const auto status = korvane::soundStatus (state);
        EXPECT_EQ (status.title, title);
        if (*strip == 0)
            EXPECT_TRUE (status.strip.isEmpty()) << status.strip;
        else
            EXPECT_TRUE (status.strip.startsWith (strip)) << status.strip;
    }
}

// Each message whole in a strip as wide as the panel, beside its button; and a longer one
// found out, so that the check can fail.
TEST (StatusStrip, EveryMessageShowsWholeBesideItsButton)
{
    korvane::StatusStrip strip ([] {});
    strip.setSize (KorvaneAudioProcessorEditor::editorWidth, korvane::StatusStrip::height);
    for (const bool jackChosen : { false, true })
    {
        const auto message = korvane::soundStatus ({ false, jackChosen, false, false }).strip;
        strip.setMessage (message);
        EXPECT_TRUE (strip.messageFits()) << message;
        strip.setMessage (message + " " + message);
        EXPECT_FALSE (strip.messageFits()) << message;
    }
}
