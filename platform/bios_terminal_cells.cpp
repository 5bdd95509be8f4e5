// The cell diff of the terminal back end: the text page against what the terminal shows,
// only the changed cells sent (a run of blanks erased where that is shorter), the size
// taken again after a change and the notice of a terminal too small.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "bios_terminal.h"
#include "terminfo.h"

void TerminalBios::check_resize() {
    if (!take_resize()) return;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        height_ = ws.ws_row;
        width_ = ws.ws_col;
    } else {
        height_ = terminfo_number("lines") > 0 ? terminfo_number("lines") : 24;
        width_ = terminfo_number("cols") > 0 ? terminfo_number("cols") : 80;
    }
    too_small_ = !fits();
    shown_valid_ = false;
    if (too_small_) show_size_notice();
}

void TerminalBios::show_size_notice() {
    char text[96];
    int length = std::snprintf(text, sizeof text,
                               "Enlarge the terminal to 80x25 (now %dx%d), or press Ctrl+C to quit",
                               width_, height_);
    put(sgr0_);
    pen_.known = false;
    put(clear_);
    term_row_ = term_column_ = -1;
    // A terminal narrower than the notice gets it in lines broken at spaces, so that the
    // way out is not cut off.
    const char* rest = text;
    for (int row = 0; length > 0 && row < height_; ++row) {
        int line = length;
        if (line > width_) {
            line = width_;
            while (line > 0 && rest[line] != ' ') --line;
            if (line == 0) line = width_;
        }
        if (row == height_ - 1 && line == width_ && last_cell_scrolls_) --line;
        move_to(row, 0);
        put(rest, line);
        term_row_ = term_column_ = -1;
        rest += line;
        length -= line;
        while (length > 0 && *rest == ' ') {
            ++rest;
            --length;
        }
    }
    if (civis_.length > 0 && cursor_shown_ != 0) {
        put(civis_);
        cursor_shown_ = 0;
    }
}

void TerminalBios::draw_cell(int row, int column, bool may_reverse) {
    shown_chars_[row][column] = chars[row][column];
    shown_attrs_[row][column] = attrs[row][column];
    // Writing the terminal's last cell would scroll a terminal that wraps at once: its
    // character goes in one cell to the left and is pushed into place by an inserted one.
    if (last_cell_scrolls_ && row == height_ - 1 && column == width_ - 1) {
        if (column == 0 || ich_.length == 0) return;
        const uint8_t last = chars[row][column];
        move_to(row, column - 1);
        set_pen(attrs[row][column]);
        put(glyphs_[last], glyph_length_[last]);
        term_column_ = column;
        move_to(row, column - 1);
        put(ich_);
        draw_cell(row, column - 1);
        return;
    }
    move_to(row, column);
    set_pen(attrs[row][column], may_reverse);
    const uint8_t ch = chars[row][column];
    put(glyphs_[ch], glyph_length_[ch]);
    if (++term_column_ >= width_) term_row_ = term_column_ = -1;  // where it wraps is unsure
}

namespace {

// A byte that shows as a blank cell.
bool blank(uint8_t ch) {
    return ch == 0x00 || ch == 0x20 || ch == 0xFF;
}

}  // namespace

// Erases the cells from `column` to before `end` (blanks of one attribute) with ech.
void TerminalBios::erase_run(int row, int column, int end) {
    char erase[48];
    const int length = terminfo_format("ech", end - column, 0, erase, sizeof erase);
    move_to(row, column);
    set_pen(attrs[row][column], false);
    put(erase, length);
    for (int c = column; c < end; ++c) {
        shown_chars_[row][c] = chars[row][c];
        shown_attrs_[row][c] = attrs[row][c];
    }
}

// Sends the cells of the row that changed. A stretch of changed cells of one attribute that
// ends in blanks has them erased where that comes out shorter, the pen it needs counted.
void TerminalBios::draw_row(int row) {
    auto changed = [&](int c) {
        return !shown_valid_ || shown_chars_[row][c] != chars[row][c] ||
               shown_attrs_[row][c] != attrs[row][c];
    };
    auto erasable = [&](int c) {
        const uint8_t ch = chars[row][c];
        return blank(ch) && glyph_length_[ch] == 1 && glyphs_[ch][0] == ' ';
    };
    // The terminal's last cell is drawn as draw_cell does it, never erased.
    const int last = row == height_ - 1 && last_cell_scrolls_ ? columns - 1 : columns;
    for (int c = 0; c < columns;) {
        if (!changed(c)) {
            ++c;
            continue;
        }
        const uint8_t attribute = attrs[row][c];
        int end = c;  // the stretch of changed cells of this attribute
        while (end < columns && changed(end) && attrs[row][end] == attribute) ++end;
        int blanks = end < last ? end : last;  // where its erasable blanks start
        while (blanks > c && erasable(blanks - 1)) --blanks;
        // The blanks go on over unchanged blanks of the attribute to later changed ones.
        int erase_end = blanks;
        if (blanks < end || blanks == c) {
            while (erase_end < last && erasable(erase_end) && attrs[row][erase_end] == attribute)
                ++erase_end;
            while (erase_end > blanks && !changed(erase_end - 1)) --erase_end;
        }
        const int count = erase_end - blanks;
        bool erase = false;
        if (can_erase_ && count > 1 && !pen_for(attribute).reverse) {
            char bytes[160], text[48];
            Pen chosen;
            int glyphs = 0;
            for (int k = c; k < blanks; ++k) glyphs += glyph_length_[chars[row][k]];
            // Erasing: the plain pen, ech, and a move on when a change follows at once.
            int erasing = choose_pen(attribute, false, chosen, bytes) + glyphs +
                          terminfo_format("ech", count, 0, text, sizeof text);
            if (erase_end < columns && changed(erase_end))
                erasing += terminfo_format("cuf", count, 0, text, sizeof text);
            const int writing = choose_pen(attribute, true, chosen, bytes) + glyphs + count;
            erase = erasing < writing;
        }
        if (!erase) {
            for (; c < end; ++c) draw_cell(row, c);
            continue;
        }
        for (; c < blanks; ++c) draw_cell(row, c, false);
        erase_run(row, blanks, erase_end);
        c = erase_end;
    }
}

void TerminalBios::flush() {
    if (!open_) return;
    check_resize();
    if (!too_small_) {
        if (!shown_valid_) {
            put(sgr0_);
            pen_.known = false;
            put(clear_);
            term_row_ = term_column_ = -1;
        }
        for (int r = 0; r < rows; ++r) draw_row(r);
        shown_valid_ = true;

        const int start = (cursor_type >> 8) & 0x1F;
        const int end = cursor_type & 0x1F;
        const bool hidden = (cursor_type & 0x2000) || start > end;
        if (!hidden) {
            move_to(cursor_row < rows ? cursor_row : rows - 1,
                    cursor_column < columns ? cursor_column : columns - 1);
            if (cursor_shown_ != 1) {
                // Once the whole of cnorm went out, undoing civis is enough.
                put(cursor_shown_ == 0 && cnorm_sent_ && show_.length > 0 ? show_ : cnorm_);
                cnorm_sent_ = true;
            }
            cursor_shown_ = 1;
        } else if (civis_.length > 0) {
            if (cursor_shown_ != 0) {
                // The whole of cnorm once, so that showing the cursor later needs only the
                // part that undoes civis.
                if (!cnorm_sent_ && show_.length > 0) put(cnorm_);
                cnorm_sent_ = true;
                put(civis_);
            }
            cursor_shown_ = 0;
        } else {
            // A terminal that cannot hide the cursor has it parked where it disturbs least.
            move_to(rows - 1, columns - 1);
            cursor_shown_ = 0;
        }
    }
    send();
}
