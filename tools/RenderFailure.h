#pragma once

#include <JuceHeader.h>

#include "OutputFiles.h"

// korvane-render's one way out on error: a Failure thrown anywhere becomes one line on
// stderr and status 2 in main.
namespace renderer
{
struct Failure
{
    juce::String message;
};

// Runs `write`, turning a failure to write the file into the one line.
template <typename Write>
void writingTo (const juce::String& path, Write&& write)
{
    try
    {
        write();
    }
    catch (const OutputFiles::Error& e)
    {
        throw Failure { "cannot write '" + path + "': " + juce::String (e.reason) };
    }
}
} // namespace renderer
