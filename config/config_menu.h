// The configuration program's spine: the program-wide state, the menu bar and the
// options screen on which the six hardware settings are edited.
#pragma once
#include <cstdint>

#include "font_screens.h"
#include "screen.h"
#include "settings_block.h"

// Everything zenset keeps for the whole run. The block is the one in the program's data
// image; tests hand in one of their own.
struct Config {
    Screen screen;
    SettingsBlock& block;
    TypefaceNames typefaces;
};

inline constexpr int menu_count = 5;
inline constexpr int16_t menu_quit = 4;

extern const char* const menu_labels[menu_count];
extern const char* const help_texts[menu_count];
extern const uint8_t menu_columns[menu_count];

// The two texts of each option word, in block order: printer, adapter, color, mouse.
extern const char* const option_names[4][2];

extern const char* const edit_hint;  // row 24 while a screen is being edited

// Start-up, then menu and actions until Quit; ends through screen_exit.
[[noreturn]] void config_main(Config& c);

// Runs the menu bar from `item` until Enter or a hot key; returns the chosen item 0..4.
// The last key read is left in *key.
int16_t run_menu(Config& c, uint16_t* key, int16_t item);
void draw_menu_bar(Config& c, int16_t item);

// After a Save, the files it could not write, as one line of at most size - 1 characters
// ("Cannot write the settings into vamdo.exe and zen.cfg"; names that do not fit are
// counted: " and 3 more"); empty when every file was written. Shown in cyan on row 24
// (row 0 holds the menu bar) until the next choice of the menu.
void save_message(const SaveOutcome& outcome, char* line, int size);
void show_save_outcome(Screen& s, const SaveOutcome& outcome);

void draw_options(Config& c);
uint16_t edit_options(Config& c);

// Shared by the options and font screens.
//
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
