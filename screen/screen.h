// Screen and keyboard primitives: text output in a colour attribute, cursor, blanking and
// key translation, all through the BIOS services of bios.h.
#pragma once
#include <cstdint>

#include "bios.h"

// Key codes returned by read_key.
enum KeyCode : uint16_t {
    Backspace = 8,
    Tab = 9,
    Enter = 13,
    Esc = 27,
    Right = 28,
    Left = 29,
    Up = 30,
    Down = 31,
    Home = 200,
    End = 201,
    PgUp = 202,
    PgDn = 203,
    CtrlHome = 204,
    CtrlEnd = 205,
    Ins = 206,
    Del = 207,
    CtrlRight = 208,
    CtrlLeft = 209,
    F1 = 210,
    F10 = 219,
    CtrlPgUp = 220,
    CtrlPgDn = 221,
    Alt1 = 222,
    Alt9 = 230,
    Alt0 = 231,
    ShiftTab = 232,
    OtherKey = 255,
};

// One entry of a key table: BIOS scan code and key code. A table ends with {0, 255}.
struct KeyPair {
    uint8_t scan;
    uint8_t code;
};

extern const KeyPair converter_key_table[];  // the whole table
extern const KeyPair config_key_table[];     // ends after CtrlPgDn

// Which keys end a text field: Enter and Esc (Left erases) in the converters; Enter, Esc
// and the four arrows in the configuration program.
enum class TextFieldKeys : uint8_t { converter, config };

struct Screen {
    Bios* bios = nullptr;
    uint8_t video_mode = 0;
    uint16_t screen_columns = 80;
    uint8_t screen_rows = 25;
    uint8_t display_page = 0;
    uint8_t text_attribute = 7;
    uint8_t colour_enabled = 1;
    const KeyPair* key_table = converter_key_table;
    TextFieldKeys text_field_keys = TextFieldKeys::converter;
};

// A fresh screen state for each program, as it stands before screen_open.
Screen converter_screen(Bios& bios);
Screen config_screen(Bios& bios);

void screen_open(Screen& s, bool plain);
// The configuration program's form: the letter c, in either case, selects plain mode.
void screen_open_mode(Screen& s, char mode);
[[noreturn]] void screen_exit(Screen& s);
uint8_t read_video_state(Screen& s);
void clear_screen(Screen& s);
void clear_to_eol(Screen& s);
void move_cursor(Screen& s, int column, int row);
void set_colour(Screen& s, int n);
void reverse_colours(Screen& s);
void print_text(Screen& s, const char* text);
void put_char(Screen& s, int ch);
void put_char_advance(Screen& s, int ch);
void hide_cursor(Screen& s);
void show_cursor(Screen& s);
uint16_t read_key(Screen& s);
