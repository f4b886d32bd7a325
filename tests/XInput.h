#pragma once

// A user's pointer and keys on an X display, through the XTest extension, and the size
// limits a window gives the window manager. Kept apart from JUCE, whose names clash with
// Xlib's.
#include <string>
#include <vector>

// Moves the pointer to (x, y) on the screen and clicks its first button there.
bool clickAt (const char* displayName, int x, int y);

// Moves the pointer to (x, y) on the screen.
bool movePointerTo (const char* displayName, int x, int y);

// Presses and releases each key in turn, named as X names its keysyms ("Down", "Return"),
// with a pause after each for the program to take it.
bool pressKeys (const char* displayName, const std::vector<std::string>& keys);

// How many top-level windows the display shows (a menu is one, and each submenu another).
int shownTopLevelWindows (const char* displayName);

// What the top-level window whose name starts with `prefix` tells the window manager of
// its size (WM_NORMAL_HINTS): the size it asks for, its smallest and its largest (width
// and height each), with -1 for what it leaves out; nothing (an empty vector) when there is
// no such window.
std::vector<int> topLevelWindowSizeHints (const char* displayName, const std::string& prefix);
