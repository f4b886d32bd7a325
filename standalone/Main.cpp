// The Standalone's entry point. What needs no window is answered here, before the
// framework starts its GUI, which on Linux crashes without a word when no display can be
// opened: --help, --version, an unknown argument, and a missing display. Everything else
// is the framework's application (StandaloneApp.cpp).
#include <juce_events/juce_events.h>

#include "CommandLine.h"
#include "DisplayCheck.h"

#include <algorithm>
#include <iostream>

juce::JUCEApplicationBase* juce_CreateApplication();

int main (int argc, char* argv[])
{
    if (const auto answer = korvane::answerCommandLine ({ argv + std::min (argc, 1), argv + argc }))
    {
        (answer->isError ? std::cerr : std::cout) << answer->text << std::flush;
        return answer->exitCode;
    }

    if (const auto problem = korvane::displayProblem(); ! problem.empty())
    {
        std::cerr << "korvane: " << problem << std::endl;
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
