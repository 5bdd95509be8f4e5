// The text page that both BIOS back ends keep: writing, teletype and scrolling.
#include "text_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies raw cells by length, so control bytes show up in the comparison as they are. Nothing
// checks the row's end: keep `column + length` within 80.
std::string row_text(const TextPage& p, int row, int column = 0, int length = 80) {
    return std::string(reinterpret_cast<const char*>(&p.chars[row][column]), length);
}

// The text ends at its first zero byte, so character 0 cannot be sent this way.
void teletype_text(TextPage& p, const char* text) {
    for (; *text; ++text) p.teletype(static_cast<uint8_t>(*text));
}

TEST(TextPage, TeletypeControlsAndGlyphs) {
    struct Case {
        const char* name;
        int column, row;
        const char* text;
        const char* want;  // row 3 from column 0, 8 cells
        int want_column, want_row;
    };
    // In the second case "abc" leaves the cursor at column 3, two backspaces take it to 1, and X
    // replaces the b: "aXc" with the cursor at 2. The line feed case starts at column 2, writes a,
    // drops to row 4 at column 3 and writes b there, which ends at column 4.
    const Case cases[] = {
        {"glyphs advance", 0, 3, "abc", "abc     ", 3, 3},
        {"backspace moves back without erasing", 0, 3, "abc\b\bX", "aXc     ", 2, 3},
        {"backspace stops at column 0", 0, 3, "\b\bX", "X       ", 1, 3},
        {"bell shows nothing", 0, 3, "a\ab", "ab      ", 2, 3},
        {"carriage return goes to column 0", 4, 3, "ab\rX", "X   ab  ", 1, 3},
        {"line feed keeps the column", 2, 3, "a\nb", "  a     ", 4, 4},
        {"other control bytes are glyphs", 0, 3, "\x01\x1b\x7f", "\x01\x1b\x7f     ", 3, 3},
    };
    for (const Case& c : cases) {
        // A new page is blank, and the expected rows count on that for their trailing spaces.
        TextPage p;
        p.cursor_column = static_cast<uint8_t>(c.column);
        p.cursor_row = static_cast<uint8_t>(c.row);
        teletype_text(p, c.text);
        EXPECT_EQ(row_text(p, 3, 0, 8), c.want) << c.name;
        EXPECT_EQ(p.cursor_column, c.want_column) << c.name;
        EXPECT_EQ(p.cursor_row, c.want_row) << c.name;
    }
}

TEST(TextPage, TeletypeKeepsTheCellsAttributeAndWrapsAtTheRowsEnd) {
    TextPage p;
    // One cell gets its own attribute, so that x must leave 1Eh in place while y, on the next row,
    // finds the page's default 07h.
    p.attrs[5][79] = 0x1E;
    p.cursor_column = 79;
    p.cursor_row = 5;
    teletype_text(p, "xy");
    EXPECT_EQ(p.chars[5][79], 'x');
    EXPECT_EQ(p.attrs[5][79], 0x1E);
    EXPECT_EQ(p.chars[6][0], 'y');
    EXPECT_EQ(p.attrs[6][0], 0x07);
    EXPECT_EQ(p.cursor_column, 1);
    EXPECT_EQ(p.cursor_row, 6);
}

TEST(TextPage, LineFeedOnTheLastRowScrollsInTheCursorCellsAttribute) {
    TextPage p;
    p.chars[0][0] = 'A';
    p.chars[24][0] = 'Z';
    // Column 3 alone has 40h, and the cursor stands there. When all 80 cells of the new row come
    // out as 40h, the fill was taken from the cursor's cell and not from the column above each
    // one.
    p.attrs[24][3] = 0x40;
    p.cursor_column = 3;
    p.cursor_row = 24;
    p.teletype('\n');
    EXPECT_EQ(p.chars[23][0], 'Z');
    EXPECT_EQ(row_text(p, 24), std::string(80, ' '));
    for (int c = 0; c < 80; ++c) EXPECT_EQ(p.attrs[24][c], 0x40) << c;
    EXPECT_EQ(p.cursor_row, 24);
    EXPECT_EQ(p.cursor_column, 3);

    // The last cell: the write wraps and scrolls at once.
    TextPage q;
    q.cursor_column = 79;
    q.cursor_row = 24;
    q.teletype('e');
    EXPECT_EQ(q.chars[23][79], 'e');
    EXPECT_EQ(q.cursor_column, 0);
    EXPECT_EQ(q.cursor_row, 24);
}

TEST(TextPage, RepeatedWriteRunsOnRowByRowAndStopsAtTheEnd) {
    TextPage p;
    p.cursor_column = 75;
    p.cursor_row = 2;
    // Ten cells from column 75 are five on row 2 and five on row 3. Unlike teletype output, this
    // write leaves the cursor where it was.
    p.write('#', 0x2F, 10);
    EXPECT_EQ(row_text(p, 2, 75, 5), "#####");
    EXPECT_EQ(row_text(p, 3, 0, 6), "##### ");
    EXPECT_EQ(p.attrs[3][4], 0x2F);
    EXPECT_EQ(p.cursor_column, 75);

    p.cursor_column = 78;
    p.cursor_row = 24;
    // Two cells are left on the page; the other 998 are dropped and do not come round to row 0.
    p.write('*', 0x07, 1000);
    EXPECT_EQ(row_text(p, 24, 77, 3), " **");
    EXPECT_EQ(p.chars[0][0], ' ');

    TextPage off;
    // Row 25 is one past the last row, so the write must not touch any cell.
    off.cursor_row = 25;
    off.write('!', 0x07, 5);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(row_text(off, r), std::string(80, ' ')) << r;
}

TEST(TextPage, ScrollMovesOnlyTheWindow) {
    TextPage p;
    // Each row is filled with its own letter, a for row 0 to y for row 24, so a letter found later
    // tells which row it came from.
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) p.chars[r][c] = static_cast<uint8_t>('a' + r);
    // The arguments after the attribute are top, left, bottom and right, the last two inclusive:
    // rows 2 to 4, columns 10 to 12. Row 2 then shows row 3's d between its own c's.
    p.scroll_up(1, 0x1F, 2, 10, 4, 12);
    EXPECT_EQ(row_text(p, 2, 9, 5), "cdddc");
    EXPECT_EQ(row_text(p, 3, 9, 5), "deeed");
    EXPECT_EQ(row_text(p, 4, 9, 5), "e   e");
    EXPECT_EQ(p.attrs[4][10], 0x1F);
    EXPECT_EQ(p.attrs[4][13], 0x07);

    // 0 lines, or more than the window has, blank it; a window past the page is cut.
    p.scroll_up(0, 0x70, 20, 70, 30, 200);
    // The window was cut to rows 20 to 24 and columns 70 to 79, so the y in column 69 survives.
    EXPECT_EQ(row_text(p, 24, 69, 11), "y          ");
    EXPECT_EQ(row_text(p, 19, 70, 10), std::string(10, 't'));
    EXPECT_EQ(p.attrs[24][79], 0x70);
    p.scroll_up(9, 0x07, 0, 0, 1, 79);
    EXPECT_EQ(row_text(p, 0), std::string(80, ' '));
    p.scroll_up(1, 0x07, 5, 5, 4, 4);  // an empty window changes nothing
    EXPECT_EQ(row_text(p, 5, 0, 2), "ff");
}

}  // namespace
