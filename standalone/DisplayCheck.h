#pragma once

#include <string>

namespace korvane
{
// Opens the X display the way the framework will (DISPLAY, else ":0.0") and closes it
// again. Empty when it opened; otherwise one line that says what could not be opened, for
// a program that would otherwise crash inside the framework without a word.
std::string displayProblem();
} // namespace korvane
