// The configuration program's spine: the menu bar and the options screen on which the six
// hardware settings are edited, over the program-wide state (config_state.h).
#pragma once
#include <cstdint>

#include "config_fields.h"
#include "config_state.h"
#include "font_screens.h"
#include "screen.h"

inline constexpr int menu_count = 5;
inline constexpr int16_t menu_quit = 4;

extern const char* const menu_labels[menu_count];
extern const char* const help_texts[menu_count];
extern const uint8_t menu_columns[menu_count];

// The two texts of each option word, in block order: printer, adapter, color, mouse.
extern const char* const option_names[4][2];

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
