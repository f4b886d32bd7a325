/*
 * Answers the command line before anything else starts: an empty argument list means the window
 * should open, and only the first argument is read. --help or -h prints the usage text, --version
 * prints the program name and version, and each of them succeeds with exit code 0. Any other first
 * argument produces a one-line error for standard error and exit code 2.
 */
#include "CommandLine.h"

namespace korvane
{
namespace
{
const std::string programName = "korvane";

// Kept literal, so that the man page's check can read its options from here.
const std::string usageText = "Usage: korvane [-h | --help | --version]\n"
                              "\n"
                              "Korvane, the channel vocoder, as a program of its own: a window with the\n"
                              "plug-in's editor that reads a voice on inputs 1-2 and a carrier on inputs 3-4\n"
                              "(or plays the carrier with its built-in synth from MIDI) and plays the vocoded\n"
                              "voice on outputs 1-2. With a JACK server running it is the JACK client\n"
                              "\"Korvane\", with the ports voice_L, voice_R, carrier_L, carrier_R, out_L,\n"
                              "out_R and midi_in. It needs a display (an X server, or XWayland).\n"
                              "\n"
                              "Options:\n"
                              "  -h, --help  print this help and exit\n"
                              "  --version   print the version and exit\n"
                              "\n"
                              "Every setting is made in the window. The audio and MIDI settings, the choice\n"
                              "of carrier, the window's scale and the plug-in's state are kept in\n"
                              "~/.config/Korvane.settings, saved when the program quits.\n";
} // namespace

std::optional<CommandLineAnswer> answerCommandLine (const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return std::nullopt;

    // The first argument decides; anything after --help or --version is not looked at.
    const auto& first = arguments.front();
    if (first == "--help" || first == "-h")
        return CommandLineAnswer { usageText, 0, false };
    if (first == "--version")
        return CommandLineAnswer { programName + " " + JucePlugin_VersionString + "\n", 0, false };

    // For example, "-v" yields "korvane: unknown argument '-v' (korvane --help lists the options)"
    // and exit code 2, the usual code for a command line that could not be used.
    return CommandLineAnswer { programName + ": unknown argument '" + first + "' (" + programName
                                   + " --help lists the options)\n",
                               2, true };
}
} // namespace korvane
