// What the Standalone's title says stands between the user and sound: the first thing in
// the way, in the order a user has to clear them.
#include <gtest/gtest.h>

#include "SoundStatus.h"

TEST (SoundStatus, SaysTheFirstThingInTheWay)
{
    using korvane::SoundState;
    const std::pair<SoundState, const char*> table[] = {
        { { true, false, false, false }, "" },
        { { true, true, true, false }, "" },
        { { false, false, false, false }, "no audio device is open" },
        { { false, true, false, false }, "no JACK server is running" },
        { { false, true, false, true }, "no JACK server is running" },
        { { true, false, false, true }, "the inputs are muted, voice and carrier" },
        { { false, false, false, true }, "no audio device is open" },
    };
    for (const auto& [state, says] : table)
    {
        const auto status = korvane::soundStatus (state);
        if (*says == 0)
            EXPECT_TRUE (status.isEmpty()) << status;
        else
            EXPECT_TRUE (status.startsWith (says)) << status;
    }
}
