// All program-wide state of the configuration program, owned by main and handed to the
// menu and every screen.
#pragma once
#include <cstdint>

#include "screen.h"
#include "settings_block.h"

// The highest LaserJet+ typeface number.
inline constexpr int16_t typeface_last = 99;

// One text per typeface number 0 to 99: the named ones point at their names, the others
// at their decimal digits in `digits`.
struct TypefaceNames {
    const char* entries[typeface_last + 1];
    char digits[typeface_last + 1][3];
};

// Everything zenset keeps for the whole run. The block is the one in the program's data
// image; tests hand in one of their own.
struct Config {
    Screen screen;
    SettingsBlock& block;
    TypefaceNames typefaces;
};
