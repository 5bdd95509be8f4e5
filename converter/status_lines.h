// The converter's message lines: the red messages of row 0, and the hint, the notices and
// the questions of row 24; the blanking of the rows between them.
#pragma once
#include <cstdint>

#include "screen.h"

struct Converter;

// True for y or Y, the yes of the questions.
bool is_yes(uint16_t key);
// Blanks rows 2 to 24.
void clear_body(Converter& c);
// Blanks row 24 and prints `text` there in cyan.
void row24_line(Screen& s, const char* text);
void show_open_error(Converter& c);
void show_version_error(Converter& c);
// "Cannot write stream file" in red at (40, 0).
void show_write_error(Converter& c);
// The hint line on row 24.
void show_esc_hint(Converter& c);
// The save question on row 24; returns the key pressed.
uint16_t ask_save(Converter& c);
// The closing question; 1 for y or Y, otherwise 0.
int ask_convert_another(Converter& c);
// Tells the rows the reader left out and the notes it dropped, a key press each.
void show_reader_notices(Converter& c);
