#pragma once

#include <cstdint>
#include <vector>

// What the X server shows in a rectangle of the screen, as 0xRRGGBB values row by row;
// empty when there is no display. Kept apart from JUCE, whose names clash with Xlib's.
std::vector<std::uint32_t> grabScreenRgb (int x, int y, int width, int height);

#include <string>

// The names (WM_NAME) of every window on the X display, top-level and below; empty when
// there is no display.
std::vector<std::string> windowNames();
