/*
 * Applies the BIOS output rules to cells in memory; nothing is drawn here. Writing fills cells
 * from the cursor on, while teletype also moves the cursor and calls scroll_up when a line feed
 * leaves the last row.
 */
#include "text_page.h"

#include <cstring>

TextPage::TextPage() {
    std::memset(chars, ' ', sizeof chars);
    std::memset(attrs, 0x07, sizeof attrs);
}

void TextPage::write(uint8_t ch, uint8_t attribute, uint16_t count) {
    if (cursor_row >= rows) return;
    int cell = cursor_row * columns + cursor_column;
    // From row 24, column 78 a count of 5 fills cells 1998 and 1999 and stops.
    for (int i = 0; i < count && cell < rows * columns; ++i, ++cell) {
        chars[cell / columns][cell % columns] = ch;
        attrs[cell / columns][cell % columns] = attribute;
    }
}

void TextPage::scroll_up(uint8_t lines, uint8_t attribute, int top, int left, int bottom,
                         int right) {
    if (bottom >= rows) bottom = rows - 1;
    if (right >= columns) right = columns - 1;
    if (top < 0 || left < 0 || top > bottom || left > right) return;
    const int height = bottom - top + 1;
    const int width = right - left + 1;
    // With rows 0 to 4 and 2 lines, rows 0 to 2 take rows 2 to 4, and rows 3 and 4 are blanked.
    // Going from the top down reads each row before it is overwritten.
    const int shift = (lines == 0 || lines >= height) ? height : lines;
    for (int r = top; r <= bottom; ++r) {
        const int from = r + shift;
        if (from <= bottom) {
            std::memcpy(&chars[r][left], &chars[from][left], width);
            std::memcpy(&attrs[r][left], &attrs[from][left], width);
        } else {
            std::memset(&chars[r][left], ' ', width);
            std::memset(&attrs[r][left], attribute, width);
        }
    }
}

void TextPage::teletype(uint8_t ch) {
    if (cursor_row >= rows) cursor_row = rows - 1;
    if (cursor_column >= columns) cursor_column = columns - 1;
    // Taken before the cursor moves, since a wrap sets the column to 0 and a scroll must use the
    // cell where the output began.
    const uint8_t attribute = attrs[cursor_row][cursor_column];
    bool line_feed = false;
    switch (ch) {
        case 7:
            return;
        case 8:
            if (cursor_column > 0) --cursor_column;
            return;
        case 13:
            cursor_column = 0;
            return;
        case 10:
            line_feed = true;
            break;
        default:
            chars[cursor_row][cursor_column] = ch;
            if (++cursor_column >= columns) {
                cursor_column = 0;
                line_feed = true;
            }
    }
    if (!line_feed) return;
    if (cursor_row + 1 < rows)
        ++cursor_row;
    else
        scroll_up(1, attribute, 0, 0, rows - 1, columns - 1);
}
