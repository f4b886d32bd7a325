#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvane
{
// The largest state file read: a saved Korvane state is about 200 bytes.
constexpr std::int64_t maxStateFileBytes = 1 << 20;

// Loads a saved state from a file into the processor. The file is read as every file
// from outside is: a regular file only, of at most maxStateFileBytes, and its bytes must
// be a Korvane state. Empty when it was loaded, else why not, in a sentence for a person.
juce::String loadStateFile (const juce::File&, juce::AudioProcessor&);
} // namespace korvane
