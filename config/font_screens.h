// The printer font screens: the LaserJet+ fonts (spacing, height, style, weight and
// typeface number) and the PostScript fonts (size and name), fonts 1 to 6 of each.
#pragma once
#include <cstdint>

#include "config_state.h"

inline constexpr int16_t spacing_last = 1;
inline constexpr int16_t height_last = 17;
inline constexpr int16_t style_last = 1;
inline constexpr int16_t weight_last = 6;

extern const char* const spacing_names[spacing_last + 1];
extern const char* const height_names[height_last + 1];
extern const char* const style_names[style_last + 1];
extern const char* const weight_names[weight_last + 1];

// Fills the texts of the typeface numbers.
void build_typeface_names(TypefaceNames& names);

// Paint the heading, the row labels and the current values; the screen is not cleared.
void draw_laserjet_fonts(Config& c);
void draw_postscript_fonts(Config& c);

// Clear the screen, paint it and run its fields until Esc; return Esc.
uint16_t edit_laserjet_fonts(Config& c);
uint16_t edit_postscript_fonts(Config& c);
