// The two entry fields through which every value on every screen is edited.
#pragma once
#include <cstdint>

#include "screen.h"

// Shows list[index] highlighted at (column, row) and lets PgUp and PgDn step through the
// list circularly. Ends on Enter, Esc, Up, Down, Left or Right; stores that key through
// `key` and returns the index shown.
int16_t choice_field(Screen& s, const char* const* list, int16_t index, int16_t last, int16_t width,
                     int column, int row, uint16_t* key);

// Edits the NUL-ended text in `buffer` (at least width + 1 bytes) in a field of `width`
// cells at (column, row). Returns the key that ended it.
uint16_t text_field(Screen& s, char* buffer, int16_t width, int column, int row);
