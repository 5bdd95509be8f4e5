// Screen and keyboard primitives against the memory BIOS back end.
#include "screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bios_memory.h"

namespace {

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override { screen_open(s, false); }

    // Fills every cell with a marker so that blanked and written cells stand out.
    void fill(uint8_t ch, uint8_t attribute) {
        // sizeof covers the whole array, so all rows are filled by one call.
        std::memset(bios.chars, ch, sizeof bios.chars);
        std::memset(bios.attrs, attribute, sizeof bios.attrs);
    }
    void at(int column, int row) { move_cursor(s, column, row); }
    void expect_cursor(int column, int row) {
        EXPECT_EQ(bios.cursor_column, column);
        EXPECT_EQ(bios.cursor_row, row);
    }

    // Declared before `s`, which is built from it.
    MemoryBios bios;
    Screen s = converter_screen(bios);
};

// The digit at position i is i modulo 10, so a shifted or lost character shows up in a comparison,
// as a run of equal letters would not reveal.
std::string digits(int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += static_cast<char>('0' + i % 10);
    return t;
}

TEST_F(ScreenTest, PrintTextWrapsAtColumn80OntoTheNextRow) {
    // 100 characters from column 0 fill row 3 and leave 20 for row 4.
    const std::string text = digits(100);
    at(0, 3);
    set_colour(s, 3);
    print_text(s, text.c_str());
    EXPECT_EQ(bios.row_text(3), text.substr(0, 80));
    EXPECT_EQ(bios.row_text(4).substr(0, 20), text.substr(80));
    EXPECT_EQ(bios.row_text(4).substr(20), std::string(60, ' '));
    expect_cursor(20, 4);
    EXPECT_EQ(bios.attr_at(0, 4), 0x03);
    EXPECT_EQ(bios.attr_at(19, 4), 0x03);
    EXPECT_EQ(bios.attr_at(20, 4), 0x07);
    EXPECT_EQ(bios.write_calls, 100);  // one BIOS write per character
}

TEST_F(ScreenTest, PrintTextWrapsAt80WhateverTheColumnCount) {
    // The reported width is 40, yet 60 characters from column 30 still put 50 on the first row and
    // 10 on the next. `clear_to_eol` differs: it goes by `screen_columns`.
    s.screen_columns = 40;
    at(30, 0);
    print_text(s, digits(60).c_str());
    EXPECT_EQ(bios.row_text(0).substr(30), digits(50));
    EXPECT_EQ(bios.row_text(1).substr(0, 10), digits(60).substr(50));
    expect_cursor(10, 1);
}

TEST_F(ScreenTest, PrintTextPastTheLastRowScrollsTheScreenUp) {
    at(0, 1);
    print_text(s, "second row");
    at(70, 24);
    // Ten of the fifteen letters reach the end of row 24. The page then moves up by one, which
    // brings them to row 23 and "second row" to row 0, and the last five start the new row 24.
    print_text(s, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(bios.row_text(0).substr(0, 10), "second row");
    EXPECT_EQ(bios.row_text(23).substr(70), "ABCDEFGHIJ");
    EXPECT_EQ(bios.row_text(24), "KLMNO" + std::string(75, ' '));
    expect_cursor(5, 24);
}

// The scroll comes with the 80th character and does not wait for a 81st. Text that fills the
// bottom row therefore costs the top row of the screen.
TEST_F(ScreenTest, PrintTextEndingOnTheLastCellScrollsAtOnce) {
    at(0, 24);
    print_text(s, digits(80).c_str());
    EXPECT_EQ(bios.row_text(23), digits(80));
    EXPECT_EQ(bios.row_text(24), std::string(80, ' '));
    expect_cursor(0, 24);
}

TEST_F(ScreenTest, LineFeedStartsTheNextRowAndCarriageReturnIsAGlyph) {
    at(5, 2);
    // The line feed goes to column 0 of the next row, where the text page's teletype keeps the
    // column. The carriage return takes up a cell as character 13: c, d, the glyph and e fill
    // columns 0 to 3, and the cursor ends at 4.
    print_text(s, "ab\ncd\re");
    EXPECT_EQ(bios.row_text(2).substr(5, 3), "ab ");
    EXPECT_EQ(bios.row_text(3).substr(0, 5), "cd\re ");
    EXPECT_EQ(bios.chars[3][2], 13);
    expect_cursor(4, 3);

    at(3, 24);
    print_text(s, "x\ny");
    EXPECT_EQ(bios.row_text(23).substr(3, 1), "x");
    EXPECT_EQ(bios.row_text(24).substr(0, 2), "y ");
    expect_cursor(1, 24);
}

TEST_F(ScreenTest, MoveCursorIgnoresRowsFrom25AndPassesColumnsOn) {
    struct Case {
        int column, row;
        int want_column, want_row;
    };
    // The row counts by its low 8 bits: 260 becomes 4 and is accepted, while -1 becomes 255 and is
    // ignored like any row from 25 on. An ignored call leaves the column unchanged as well.
    const Case cases[] = {
        {10, 25, 7, 9},    // row 25: ignored
        {10, 200, 7, 9},   // far below: ignored
        {10, -1, 7, 9},    // low 8 bits 255: ignored
        {100, 3, 100, 3},  // the column is not limited
        {5, 256 + 4, 5, 4}, {79, 24, 79, 24},
    };
    for (const Case& c : cases) {
        // Puts the cursor at a known place, column 7 of row 9, that none of the calls asks for, so
        // an ignored move can be recognised.
        bios.set_cursor(0, 7, 9);
        move_cursor(s, c.column, c.row);
        EXPECT_EQ(bios.cursor_column, c.want_column) << c.column << "," << c.row;
        EXPECT_EQ(bios.cursor_row, c.want_row) << c.column << "," << c.row;
    }
}

TEST_F(ScreenTest, SetColourKeepsTheForegroundAndDoesNothingInPlainMode) {
    // The low four bits of 1Fh are kept, and the background bits are dropped.
    set_colour(s, 0x1F);
    EXPECT_EQ(s.text_attribute, 0x0F);
    set_colour(s, 2);
    EXPECT_EQ(s.text_attribute, 0x02);

    screen_open(s, true);
    set_colour(s, 4);
    EXPECT_EQ(s.text_attribute, 0x07);
    reverse_colours(s);  // reverse video still works in plain mode
    EXPECT_EQ(s.text_attribute, 0x70);
}

TEST_F(ScreenTest, ReverseColoursSwapsForegroundAndBackground) {
    // Bits 0 to 2 change places with bits 4 to 6, while bits 3 and 7 stay. For 1Eh the foreground
    // is 6 and the background 1; swapped, with bit 3 still set, that makes 69h.
    const uint8_t examples[][2] = {{0x07, 0x70}, {0x70, 0x07}, {0x02, 0x20},
                                   {0x8F, 0xF8}, {0x1E, 0x69}, {0x00, 0x00}};
    for (const auto& e : examples) {
        s.text_attribute = e[0];
        reverse_colours(s);
        EXPECT_EQ(s.text_attribute, e[1]) << int(e[0]);
    }
    // Goes through all attributes: the two fixed bits must survive, and a second swap must restore
    // the start value. Code that highlights text can rely on this to get back to its colours.
    for (int a = 0; a < 256; ++a) {
        s.text_attribute = static_cast<uint8_t>(a);
        reverse_colours(s);
        EXPECT_EQ(s.text_attribute & 0x88, a & 0x88) << a;
        reverse_colours(s);
        EXPECT_EQ(s.text_attribute, a);
    }
}

TEST_F(ScreenTest, ClearToEndOfLineBlanksTheRestOfTheRowInOneWrite) {
    for (int column : {0, 40, 79}) {
        fill('x', 0x4E);
        s.text_attribute = 0x02;
        at(column, 6);
        // Taken as a difference because the counter runs on through the three columns of the loop.
        const int writes = bios.write_calls;
        clear_to_eol(s);
        EXPECT_EQ(bios.write_calls, writes + 1);
        const std::string row = bios.row_text(6);
        EXPECT_EQ(row, std::string(column, 'x') + std::string(80 - column, ' ')) << column;
        EXPECT_EQ(bios.attr_at(79, 6), 0x02);
        // Column 0 has no cell to its left to compare.
        if (column > 0) {
            EXPECT_EQ(bios.attr_at(column - 1, 6), 0x4E);
        }
        // The repeated write runs on into the next row if its count is too large, so row 7 has to
        // be looked at as well.
        EXPECT_EQ(bios.row_text(7), std::string(80, 'x'));
        expect_cursor(column, 6);
    }
}

TEST_F(ScreenTest, ClearToEndOfLineCountsFromTheReportedColumns) {
    fill('x', 0x07);
    s.screen_columns = 40;
    at(30, 2);
    clear_to_eol(s);
    // The count is 40 - 30 = 10 cells; the right half of the row keeps its x's.
    EXPECT_EQ(bios.row_text(2), std::string(30, 'x') + std::string(10, ' ') + std::string(40, 'x'));
}

TEST_F(ScreenTest, ClearScreenBlanksEverythingWithOneScroll) {
    fill('x', 0x07);
    s.text_attribute = 0x1E;
    at(12, 13);
    clear_screen(s);
    // One scroll call has to do the whole screen, which also leaves the cursor alone.
    EXPECT_EQ(bios.scroll_calls, 1);
    for (int r = 0; r < 25; ++r) {
        EXPECT_EQ(bios.row_text(r), std::string(80, ' ')) << r;
        EXPECT_EQ(bios.attr_at(0, r), 0x1E);
        EXPECT_EQ(bios.attr_at(79, r), 0x1E);
    }
    expect_cursor(12, 13);
}

// Without `screen_open` the screen has read nothing from the BIOS, so its initial values must
// already cover 80 by 25 cells in attribute 07h.
TEST(ScreenState, ClearScreenBeforeOpenUsesTheInitialState) {
    MemoryBios bios;
    std::memset(bios.chars, 'x', sizeof bios.chars);
    std::memset(bios.attrs, 0x4F, sizeof bios.attrs);
    Screen s = converter_screen(bios);
    clear_screen(s);
    EXPECT_EQ(bios.row_text(24), std::string(80, ' '));
    EXPECT_EQ(bios.attr_at(79, 24), 0x07);
}

TEST(ScreenState, VideoModeSetsTheNormalAttributeAndTheCursorShape) {
    struct Case {
        uint8_t mode;
        uint8_t attribute;
        uint16_t shown, hidden;  // cursor type after show_cursor, after hide_cursor
    };
    // Differs from the shapes in the table, so a cursor type that was left alone can be told from
    // one that was set. Modes 4 and 6 are graphics modes, where both cursor calls must change
    // nothing.
    constexpr uint16_t untouched = 0x1234;
    const Case cases[] = {
        {0, 0x07, 0x0607, 0x0F00},       {3, 0x07, 0x0607, 0x0F00},       {7, 0x07, 0x0C0D, 0x0F00},
        {4, 0x00, untouched, untouched}, {6, 0x00, untouched, untouched},
    };
    for (const Case& c : cases) {
        MemoryBios bios;
        bios.mode = c.mode;
        // Page 1 shows that the page is taken from the BIOS and is not a fixed 0.
        bios.page = 1;
        Screen s = converter_screen(bios);
        // An attribute from before, which reading the video state has to replace.
        s.text_attribute = 0x4E;
        EXPECT_EQ(read_video_state(s), c.mode);
        EXPECT_EQ(s.video_mode, c.mode);
        EXPECT_EQ(s.display_page, 1);
        EXPECT_EQ(s.screen_columns, 80);
        EXPECT_EQ(s.text_attribute, c.attribute) << int(c.mode);
        bios.cursor_type = untouched;
        show_cursor(s);
        EXPECT_EQ(bios.cursor_type, c.shown) << int(c.mode);
        // Set again because `show_cursor` may have changed it.
        bios.cursor_type = untouched;
        hide_cursor(s);
        EXPECT_EQ(bios.cursor_type, c.hidden) << int(c.mode);
    }
}

TEST(ScreenState, OpenReadsTheModeHidesTheCursorAndSetsTheColourSwitch) {
    MemoryBios bios;
    Screen s = converter_screen(bios);
    s.text_attribute = 0x04;
    // The second argument asks for plain mode, so true turns the colour switch off. Opening also
    // resets the attribute from 04h to 07h.
    screen_open(s, true);
    EXPECT_EQ(s.colour_enabled, 0);
    EXPECT_EQ(s.text_attribute, 0x07);
    EXPECT_EQ(bios.cursor_type, 0x0F00);
    screen_open(s, false);
    EXPECT_EQ(s.colour_enabled, 1);

    Screen c = config_screen(bios);
    EXPECT_EQ(c.colour_enabled, 0);
    for (char mode : {'c', 'C'}) {
        // Set to 1 first, so that a 0 afterwards must come from the call.
        c.colour_enabled = 1;
        screen_open_mode(c, mode);
        EXPECT_EQ(c.colour_enabled, 0) << mode;
    }
    for (char mode : {'b', 'x', '\0'}) {
        screen_open_mode(c, mode);
        EXPECT_EQ(c.colour_enabled, 1) << int(mode);
    }
}

TEST(ScreenState, ExitBlanksTheScreenShowsTheCursorAndEndsWithZero) {
    MemoryBios bios;
    Screen s = converter_screen(bios);
    screen_open(s, false);
    move_cursor(s, 30, 12);
    set_colour(s, 4);
    print_text(s, "Goodbye");
    // No exit code is -1 here, so the check below also fails if `screen_exit` returns without
    // ending the program.
    int code = -1;
    try {
        screen_exit(s);
    } catch (const ProgramEnded& e) {
        // The memory BIOS reports the end of the program as an exception, so the test can go on
        // and look at the screen left behind.
        code = e.code;
    }
    EXPECT_EQ(code, 0);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(bios.row_text(r), std::string(80, ' ')) << r;
    // 30 plus the seven letters of "Goodbye": blanking the screen does not move the cursor.
    EXPECT_EQ(bios.cursor_column, 37);
    EXPECT_EQ(bios.cursor_row, 12);
    EXPECT_EQ(bios.cursor_type, 0x0607);
}

TEST(ScreenState, PutCharWritesInPlaceAndPutCharAdvanceMovesRight) {
    MemoryBios bios;
    Screen s = converter_screen(bios);
    screen_open(s, false);
    set_colour(s, 2);
    move_cursor(s, 78, 5);
    put_char(s, 'a');
    EXPECT_EQ(bios.cursor_column, 78);
    // Overwrites the a, because `put_char` left the cursor at column 78.
    put_char_advance(s, 'b');
    put_char_advance(s, 'c');
    EXPECT_EQ(bios.row_text(5).substr(78), "bc");
    EXPECT_EQ(bios.attr_at(79, 5), 0x02);
    // Column 80 is one past the row's end; `print_text` would have gone on to the next row.
    EXPECT_EQ(bios.cursor_column, 80);  // no wrap
    EXPECT_EQ(bios.cursor_row, 5);
}

// Every extended key with its code in the converters and in the configuration program.
struct KeyCase {
    uint8_t scan;
    uint16_t converter, config;
};
// The programs differ in the keys 78h to 81h (Alt with the top digit row) and Shift+Tab: the
// converters give them codes 222 to 232, the configuration program the 255 of an unknown key. The
// codes do not follow the scan codes: 73h gives 209 and 74h gives 208.
constexpr KeyCase extended_keys[] = {
    {0x48, 30, 30},   {0x50, 31, 31},   {0x4B, 29, 29},   {0x4D, 28, 28},   {0x47, 200, 200},
    {0x4F, 201, 201}, {0x49, 202, 202}, {0x51, 203, 203}, {0x77, 204, 204}, {0x75, 205, 205},
    {0x52, 206, 206}, {0x53, 207, 207}, {0x73, 209, 209}, {0x74, 208, 208}, {0x3B, 210, 210},
    {0x3C, 211, 211}, {0x3D, 212, 212}, {0x3E, 213, 213}, {0x3F, 214, 214}, {0x40, 215, 215},
    {0x41, 216, 216}, {0x42, 217, 217}, {0x43, 218, 218}, {0x44, 219, 219}, {0x84, 220, 220},
    {0x76, 221, 221}, {0x78, 222, 255}, {0x79, 223, 255}, {0x7A, 224, 255}, {0x7B, 225, 255},
    {0x7C, 226, 255}, {0x7D, 227, 255}, {0x7E, 228, 255}, {0x7F, 229, 255}, {0x80, 230, 255},
    {0x81, 231, 255}, {0x0F, 232, 255},  // Shift+Tab
    {0x1E, 255, 255},                    // Alt+A
    {0x00, 255, 255},                    // Ctrl+Break
    {0x85, 255, 255},                    // F11
    {0xFF, 255, 255},
};

TEST(ReadKey, ExtendedKeysReadAsTheirTableCodes) {
    for (const KeyCase& k : extended_keys) {
        MemoryBios bios;
        Screen conv = converter_screen(bios);
        Screen conf = config_screen(bios);
        // Pushed twice because both screens read from the same queue, one keystroke each.
        bios.push_scan(k.scan);
        bios.push_scan(k.scan);
        EXPECT_EQ(read_key(conv), k.converter) << "scan " << int(k.scan);
        EXPECT_EQ(read_key(conf), k.config) << "scan " << int(k.scan);
    }
}

// Scan code 0 ends a table, and the code stored with it is the answer for a key that was not
// found. A table therefore cannot hold an entry for scan code 0, and Ctrl+Break reads as 255.
TEST(ReadKey, KeyTablesEndWithTheOtherKeyPair) {
    int n = 0;
    while (converter_key_table[n].scan != 0) ++n;
    // The 26 keys of the configuration table plus ten Alt keys and Shift+Tab. Adding a key to a
    // table means changing its count here and its row in `extended_keys`.
    EXPECT_EQ(n, 37);
    EXPECT_EQ(converter_key_table[n].code, 255);
    n = 0;
    while (config_key_table[n].scan != 0) ++n;
    EXPECT_EQ(n, 26);
    EXPECT_EQ(config_key_table[n].code, 255);
}

TEST(ReadKey, AsciiKeysReadAsTheirByteWhateverTheScanCode) {
    struct Case {
        uint8_t ascii, scan;
    };
    // Any ASCII byte other than 0 is returned as it is and the scan code is not looked at: E0h
    // with the scan code of Up reads as 224, not as 30. The price is that 28 and 200 cannot be
    // told from Right and Home.
    const Case cases[] = {
        {13, 0x1C},   {27, 0x01},  {8, 0x0E},
        {9, 0x0F},    {'a', 0x1E}, {28, 0x2B},  // Ctrl+\ reads as Right
        {200, 0},                               // Alt+200 on the keypad reads as Home
        {0xE0, 0x48},
    };
    for (const Case& c : cases) {
        MemoryBios bios;
        Screen conv = converter_screen(bios);
        Screen conf = config_screen(bios);
        bios.push_ascii(c.ascii, c.scan);
        bios.push_ascii(c.ascii, c.scan);
        EXPECT_EQ(read_key(conv), c.ascii);
        EXPECT_EQ(read_key(conf), c.ascii);
    }
}

// The back end itself, since every screen test reads its cells.
TEST(MemoryBiosCells, ScrollAndRepeatedWriteActLikeTheVideoPage) {
    MemoryBios bios;
    for (int r = 0; r < 25; ++r) std::memset(bios.chars[r], 'a' + r, 80);
    // Row 3 gets its cells from row 5 (f) and row 4 from row 6 (g). Rows 5 and 6 have no source
    // inside the window and become blank in 1Fh.
    bios.scroll_up(2, 0x1F, 3, 10, 6, 19);  // rows 3..6, columns 10..19
    EXPECT_EQ(bios.row_text(3), std::string(10, 'd') + std::string(10, 'f') + std::string(60, 'd'));
    EXPECT_EQ(bios.row_text(4).substr(10, 10), std::string(10, 'g'));
    EXPECT_EQ(bios.row_text(5).substr(9, 12), "f" + std::string(10, ' ') + "f");
    EXPECT_EQ(bios.attr_at(10, 6), 0x1F);
    EXPECT_EQ(bios.attr_at(9, 6), 0x07);
    EXPECT_EQ(bios.row_text(7), std::string(80, 'h'));

    bios.set_cursor(0, 78, 3);
    // Two cells fit on row 3 and three go on row 4, up to its first e. The cursor does not move.
    bios.write_char_attr(0, '*', 0x2A, 5);  // runs on into the next row
    EXPECT_EQ(bios.row_text(3).substr(78), "**");
    EXPECT_EQ(bios.row_text(4).substr(0, 4), "***e");
    EXPECT_EQ(bios.cursor_column, 78);
    bios.set_cursor(0, 75, 24);
    bios.write_char_attr(0, '#', 0x2A, 1000);  // stops at the end of the screen
    EXPECT_EQ(bios.row_text(24).substr(74), "y#####");
    EXPECT_EQ(bios.row_text(0), std::string(80, 'a'));
    // A repeated write counts as one call whatever its length, which the test of `clear_to_eol`
    // relies on.
    EXPECT_EQ(bios.write_calls, 2);
    EXPECT_EQ(bios.scroll_calls, 1);
}

TEST(MemoryBiosCells, KeysRunOutAndTheProgramEndsByException) {
    MemoryBios bios;
    bios.push_ascii('a', 0x1E);
    bios.push_scan(0x48);
    // The scan code 1Eh is in the high byte and the letter a, 61h, in the low one; an extended key
    // has 0 there.
    EXPECT_EQ(bios.read_keystroke(), 0x1E61);
    EXPECT_EQ(bios.read_keystroke(), 0x4800);
    // An empty queue throws where a real keyboard would wait, so a test can stop a field between
    // two keys.
    EXPECT_THROW(bios.read_keystroke(), KeysExhausted);
    try {
        bios.end_program(3);
        // Callers count on `end_program` not coming back, so reaching this line is a failure in
        // itself.
        ADD_FAILURE() << "end_program returned";
    } catch (const ProgramEnded& e) {
        EXPECT_EQ(e.code, 3);
    }
}

}  // namespace
