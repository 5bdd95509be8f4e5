// The printer font screens: the LaserJet+ fonts (spacing, height, style, weight and
// typeface number) and the PostScript fonts (size and name), fonts 1 to 6 of each.
#pragma once
#include <cstdint>

struct Config;

inline constexpr int16_t spacing_last = 1;
inline constexpr int16_t height_last = 17;
inline constexpr int16_t style_last = 1;
inline constexpr int16_t weight_last = 6;
inline constexpr int16_t typeface_last = 99;

extern const char* const spacing_names[spacing_last + 1];
extern const char* const height_names[height_last + 1];
extern const char* const style_names[style_last + 1];
extern const char* const weight_names[weight_last + 1];

// One text per typeface number 0 to 99: the named ones point at their names, the others
// at their decimal digits in `digits`.
struct TypefaceNames {
    const char* entries[typeface_last + 1];
    char digits[typeface_last + 1][3];
};

void build_typeface_names(TypefaceNames& names);

// Paint the heading, the row labels and the current values; the screen is not cleared.
void draw_laserjet_fonts(Config& c);
void draw_postscript_fonts(Config& c);

// Clear the screen, paint it and run its fields until Esc; return Esc.
uint16_t edit_laserjet_fonts(Config& c);
uint16_t edit_postscript_fonts(Config& c);
