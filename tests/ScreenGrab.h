#pragma once

#include <cstdint>
#include <vector>

// What the X server shows in a rectangle of the screen, as 0xRRGGBB values row by row;
// empty when there is no display. Kept apart from JUCE, whose names clash with Xlib's.
// Without a display name, the one DISPLAY names.
std::vector<std::uint32_t> grabScreenRgb (int x, int y, int width, int height, const char* displayName = nullptr);

#include <string>

// The names (WM_NAME) of every window on the X display, top-level and below; empty when
// there is no display. Without a display name, the one DISPLAY names.
std::vector<std::string> windowNames (const char* displayName = nullptr);

// Makes the atoms JUCE needs on a bare X server (see JuceWindowAtoms.h).
bool internWindowManagerAtoms (const char* displayName = nullptr);

// Sets the display's X resource database (what xrdb loads), e.g. "Xft.dpi:\t192\n".
bool setXResources (const char* displayName, const std::string& resources);

// Where the top-level window whose name starts with `prefix` is on the screen: x, y, width
// and height; nothing (an empty vector) while there is none.
std::vector<int> topLevelWindowBounds (const char* displayName, const std::string& prefix);

// What that window tells the window manager of its size (WM_NORMAL_HINTS): the size it
// asks for, its smallest and its largest (width and height each), with -1 for what it
// leaves out; nothing (an empty vector) when there is no such window.
std::vector<int> topLevelWindowSizeHints (const char* displayName, const std::string& prefix);

// How many top-level windows the display shows (a menu is one, and each submenu another).
int shownTopLevelWindows (const char* displayName);
