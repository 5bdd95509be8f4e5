// The value fields that the options screen and the font screens share, and the hint
// line they show while a screen is being edited.
#pragma once
#include <cstdint>

#include "screen.h"

extern const char* const edit_hint;  // row 24 while a screen is being edited

// Prints list[word] at (column, row), or nothing when the word lies outside 0..last.
void print_choice(Screen& s, const char* const* list, int16_t last, uint16_t word, int column,
                  int row);
// Prints at most `width` characters of a field of `size` bytes, stopping at its NUL.
void print_clipped(Screen& s, const char* text, int size, int width, int column, int row);
// Runs a choice field on a stored word and stores the result at once. A word outside the
// list is shown as the first entry while edited and kept as it was unless the user steps
// to another entry; kept, its place is left empty again.
uint16_t edit_choice(Screen& s, const char* const* list, int16_t last, int16_t width, int column,
                     int row, uint16_t& word);
// Runs a text field on a text of a field of `size` bytes. A text that does not fit the
// width (or has no NUL in its field) is edited through a clipped copy and kept as it was
// unless the user types.
uint16_t edit_text(Screen& s, char* text, int size, int16_t width, int column, int row);
