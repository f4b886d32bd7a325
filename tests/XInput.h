#pragma once

// A user's pointer and keys on an X display, through the XTest extension. Kept apart from
// JUCE, whose names clash with Xlib's.
#include <string>
#include <vector>

// Moves the pointer to (x, y) on the screen and clicks its first button there.
bool clickAt (const char* displayName, int x, int y);

// Moves the pointer to (x, y) on the screen.
bool movePointerTo (const char* displayName, int x, int y);

// Presses and releases each key in turn, named as X names its keysyms ("Down", "Return"),
// with a pause after each for the program to take it.
bool pressKeys (const char* displayName, const std::vector<std::string>& keys);
