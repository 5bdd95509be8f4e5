// The terminfo output of the terminal back end: the glyph of each byte, the capabilities
// taken from the terminal's description, the pens (attributes as colours and modes) and
// the cursor moves, each the shortest the terminal offers, and the buffer of bytes sent.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>

#include "bios_terminal.h"
#include "cp437.h"
#include "terminfo.h"

namespace {

// PC attribute colour (blue in bit 0, red in bit 2) to terminal colour (red in bit 0).
const int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The parameters of an SGR sequence ESC [ ... m, or nullptr when `s` is not one.
const char* sgr_parameters(const char* s, int length, int* count) {
    if (length < 4 || s[0] != '\x1b' || s[1] != '[' || s[length - 1] != 'm') return nullptr;
    for (int i = 2; i < length - 1; ++i)
        if ((s[i] < '0' || s[i] > '9') && s[i] != ';') return nullptr;
    *count = length - 3;
    return s + 2;
}

}  // namespace

void TerminalBios::set_up_glyphs(bool unicode) {
    for (int i = 0; i < 256; ++i) {
        const uint32_t g = terminal_glyph(static_cast<uint8_t>(i), unicode);
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        size_t n = g < 0x80 ? 0 : std::wcrtomb(bytes, static_cast<wchar_t>(g), &state);
        if (n == 0 || n == static_cast<size_t>(-1) || n > sizeof glyphs_[i]) {
            glyphs_[i][0] = cp437_lookalike(static_cast<uint8_t>(i));
            glyph_length_[i] = 1;
        } else {
            std::memcpy(glyphs_[i], bytes, n);
            glyph_length_[i] = static_cast<uint8_t>(n);
        }
    }
}

bool TerminalBios::load_capabilities() {
    // A terminal that cannot place the cursor (such as "dumb") cannot show the screen.
    char cup[48];
    if (!terminfo_load(STDOUT_FILENO) || terminfo_string("cup", cup, sizeof cup) == 0) return false;
    auto cap = [](const char* name, Cap& c) {
        c.length = terminfo_string(name, c.text, sizeof c.text);
    };
    cap("sgr0", sgr0_);
    cap("bold", bold_);
    cap("blink", blink_);
    cap("rev", rev_);
    cap("civis", civis_);
    cap("cnorm", cnorm_);
    cap("smcup", smcup_);
    cap("rmcup", rmcup_);
    cap("clear", clear_);
    cap("cub1", cub1_);
    // Standout's end turns reverse off alone where standout is reverse and its end is the
    // reverse-off code (not a reset of every attribute, as on some terminals).
    cap("rmso", rmso_);
    Cap smso;
    cap("smso", smso);
    if (smso.length != rev_.length || std::memcmp(smso.text, rev_.text, smso.length) != 0 ||
        std::strcmp(rmso_.text, "\x1b[27m") != 0)
        rmso_.length = 0;
    cap("cud1", cud1_);
    cap("cuu1", cuu1_);
    cap("cuf1", cuf1_);
    cap("cr", cr_);
    // The tail of cnorm that undoes civis, if cnorm ends with civis turned from reset to set.
    show_.length = 0;
    if (civis_.length > 3 && civis_.text[civis_.length - 1] == 'l' &&
        cnorm_.length >= civis_.length &&
        std::memcmp(cnorm_.text + cnorm_.length - civis_.length, civis_.text,
                    static_cast<size_t>(civis_.length - 1)) == 0 &&
        cnorm_.text[cnorm_.length - 1] == 'h') {
        std::memcpy(show_.text, civis_.text, static_cast<size_t>(civis_.length));
        show_.text[civis_.length - 1] = 'h';
        show_.text[civis_.length] = '\0';
        show_.length = civis_.length;
    }
    ich_.length = terminfo_format("ich", 1, 0, ich_.text, sizeof ich_.text);
    if (ich_.length == 0) cap("ich1", ich_);
    char scratch[48];
    has_hpa_ = terminfo_format("hpa", 1, 0, scratch, sizeof scratch) > 0;
    has_vpa_ = terminfo_format("vpa", 1, 0, scratch, sizeof scratch) > 0;
    const int colours = terminfo_number("colors");
    const bool can_colour = terminfo_format("setaf", 1, 0, scratch, sizeof scratch) > 0 &&
                            terminfo_format("setab", 1, 0, scratch, sizeof scratch) > 0;
    colour_mode_ = !can_colour ? 0 : colours >= 16 ? 16 : colours >= 8 ? 8 : 0;
    can_erase_ = terminfo_format("ech", 2, 0, scratch, sizeof scratch) > 0 &&
                 (colour_mode_ == 0 || terminfo_flag("bce"));
    last_cell_scrolls_ = terminfo_flag("am") && !terminfo_flag("xenl");
    return true;
}

void TerminalBios::put(const char* bytes, int length) {
    if (out_length_ + length > static_cast<int>(sizeof out_)) send();
    if (length > static_cast<int>(sizeof out_)) return;
    std::memcpy(out_ + out_length_, bytes, static_cast<size_t>(length));
    out_length_ += length;
}

void TerminalBios::send() {
    int done = 0;
    while (done < out_length_) {
        ssize_t n = ::write(STDOUT_FILENO, out_ + done, static_cast<size_t>(out_length_ - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the terminal is gone; the next read ends the program
        done += static_cast<int>(n);
    }
    out_length_ = 0;
}

TerminalBios::Pen TerminalBios::pen_for(uint8_t attribute) const {
    const int fg = attribute & 0x0F;
    const int bg = (attribute >> 4) & 0x07;
    Pen want;
    want.known = true;
    want.blink = (attribute & 0x80) != 0;
    if (colour_mode_ == 16) {
        want.fg = ansi_colour[fg & 7] + (fg & 8);
        want.bg = ansi_colour[bg];
    } else if (colour_mode_ == 8) {
        want.fg = ansi_colour[fg & 7];
        want.bg = ansi_colour[bg];
        want.bold = (fg & 8) != 0;
    } else {
        want.fg = want.bg = -1;
        want.bold = (fg & 8) != 0;
        want.reverse = bg != 0;
    }
    return want;
}

bool TerminalBios::Pen::operator==(const Pen& o) const {
    return known == o.known && fg == o.fg && bg == o.bg && bold == o.bold && blink == o.blink &&
           reverse == o.reverse;
}

// The bytes that take the terminal from the pen `from` to `to`, into `out` (room for 160).
int TerminalBios::pen_change(const Pen& from, const Pen& to, char* out) const {
    int length = 0;
    auto add = [&](const char* bytes, int count) {
        std::memcpy(out + length, bytes, static_cast<size_t>(count));
        length += count;
    };
    Pen now = from;
    // Reverse goes off by itself where the terminal's standout is its reverse; bold and
    // blink go off only with everything, and take the colours with them.
    if (now.known && now.reverse && !to.reverse && rmso_.length > 0) {
        add(rmso_.text, rmso_.length);
        now.reverse = false;
    }
    if (!now.known || (now.bold && !to.bold) || (now.blink && !to.blink) ||
        (now.reverse && !to.reverse)) {
        add(sgr0_.text, sgr0_.length);
        now = Pen{};
        now.fg = now.bg = -2;
    }
    if (to.bold && !now.bold) add(bold_.text, bold_.length);
    if (to.blink && !now.blink) add(blink_.text, blink_.length);
    if (to.reverse && !now.reverse) add(rev_.text, rev_.length);
    char fg_text[48], bg_text[48];
    int fg_length = 0, bg_length = 0;
    if (to.fg >= 0 && to.fg != now.fg)
        fg_length = terminfo_format("setaf", to.fg, 0, fg_text, sizeof fg_text);
    if (to.bg >= 0 && to.bg != now.bg)
        bg_length = terminfo_format("setab", to.bg, 0, bg_text, sizeof bg_text);
    int fg_count = 0, bg_count = 0;
    const char* fg_params = sgr_parameters(fg_text, fg_length, &fg_count);
    const char* bg_params = sgr_parameters(bg_text, bg_length, &bg_count);
    if (fg_params && bg_params) {
        // Both colours in one sequence: ESC [ fg ; bg m.
        add("\x1b[", 2);
        add(fg_params, fg_count);
        add(";", 1);
        add(bg_params, bg_count);
        add("m", 1);
    } else {
        add(fg_text, fg_length);
        add(bg_text, bg_length);
    }
    return length;
}

// The pen for the attribute and the bytes that set it from the present one, into `bytes`
// (room for 160); `may_reverse`: the same colours swapped under reverse video where that is
// shorter (a focus bar: reverse on and off instead of two colours each way).
int TerminalBios::choose_pen(uint8_t attribute, bool may_reverse, Pen& chosen, char* bytes) const {
    const Pen want = pen_for(attribute);
    chosen = want;
    if (pen_ == want) return 0;
    int length = pen_change(pen_, want, bytes);
    if (may_reverse && colour_mode_ != 0 && rev_.length > 0 && rmso_.length > 0 && !want.bold &&
        (colour_mode_ == 16 || want.fg < 8)) {
        Pen swapped = want;
        swapped.fg = want.bg;
        swapped.bg = want.fg;
        swapped.reverse = true;
        if (pen_ == swapped) {
            chosen = swapped;
            return 0;
        }
        char other[160];
        const int other_length = pen_change(pen_, swapped, other);
        if (other_length < length) {
            std::memcpy(bytes, other, static_cast<size_t>(other_length));
            length = other_length;
            chosen = swapped;
        }
    }
    return length;
}

void TerminalBios::set_pen(uint8_t attribute, bool may_reverse) {
    char bytes[160];
    Pen chosen;
    const int length = choose_pen(attribute, may_reverse, chosen, bytes);
    put(bytes, length);
    pen_ = chosen;
}

namespace {

// `count` times a one-step capability into `out`; 0 when it does not fit or is missing.
int repeated(const char* step, int step_length, int count, char* out, int size) {
    if (step_length == 0 || count * step_length >= size) return 0;
    for (int i = 0; i < count; ++i)
        std::memcpy(out + i * step_length, step, static_cast<size_t>(step_length));
    return count * step_length;
}

// Keeps the shorter of the sequence in `best` and the one in `other` (0: none).
void keep_shorter(char* best, int& best_length, const char* other, int other_length) {
    if (other_length > 0 && (best_length < 0 || other_length < best_length)) {
        std::memcpy(best, other, static_cast<size_t>(other_length));
        best_length = other_length;
    }
}

}  // namespace

// The shortest sequence from the terminal's row to `row`, keeping the column; -1: none.
int TerminalBios::vertical_move(int row, char* out, int size) const {
    if (row == term_row_) return 0;
    int best = -1;
    char other[64];
    if (has_vpa_) keep_shorter(out, best, other, terminfo_format("vpa", row, 0, other, size));
    const int down = row - term_row_;
    if (down > 0) {
        keep_shorter(out, best, other, repeated(cud1_.text, cud1_.length, down, other, size));
        keep_shorter(out, best, other, terminfo_format("cud", down, 0, other, size));
    } else {
        keep_shorter(out, best, other, repeated(cuu1_.text, cuu1_.length, -down, other, size));
        keep_shorter(out, best, other, terminfo_format("cuu", -down, 0, other, size));
    }
    return best;
}

// The shortest sequence from the terminal's column to `column`, on `row`; -1: none.
int TerminalBios::horizontal_move(int row, int column, char* out, int size) const {
    if (column == term_column_) return 0;
    int best = -1;
    char other[64];
    if (has_hpa_) keep_shorter(out, best, other, terminfo_format("hpa", column, 0, other, size));
    const int ahead = column - term_column_;
    if (ahead < 0) {
        keep_shorter(out, best, other, repeated(cub1_.text, cub1_.length, -ahead, other, size));
        keep_shorter(out, best, other, terminfo_format("cub", -ahead, 0, other, size));
    } else {
        keep_shorter(out, best, other, repeated(cuf1_.text, cuf1_.length, ahead, other, size));
        keep_shorter(out, best, other, terminfo_format("cuf", ahead, 0, other, size));
        // Over cells that already show what they hold in the pen's colours: send them again.
        if (shown_valid_ && pen_.known) {
            int length = 0;
            bool same = true;
            for (int c = term_column_; c < column && same; ++c) {
                const uint8_t ch = shown_chars_[row][c];
                same = chars[row][c] == ch && attrs[row][c] == shown_attrs_[row][c] &&
                       pen_for(shown_attrs_[row][c]) == pen_ && length + glyph_length_[ch] < size;
                if (same) {
                    std::memcpy(other + length, glyphs_[ch], glyph_length_[ch]);
                    length += glyph_length_[ch];
                }
            }
            if (same) keep_shorter(out, best, other, length);
        }
    }
    // From the line's start.
    if (cr_.length > 0) {
        int length = 0;
        if (column == 0) {
            length = cr_.length;
        } else {
            const int rest =
                terminfo_format("cuf", column, 0, other + cr_.length, size - cr_.length);
            if (rest > 0) length = cr_.length + rest;
        }
        if (length > 0) {
            std::memcpy(other, cr_.text, static_cast<size_t>(cr_.length));
            keep_shorter(out, best, other, length);
        }
    }
    return best;
}

void TerminalBios::move_to(int row, int column) {
    if (term_row_ == row && term_column_ == column) return;
    char best[64];
    const int best_length = terminfo_format("cup", row, column, best, sizeof best);
    if (term_row_ >= 0 && term_column_ >= 0) {
        // Relative moves, a row part and a column part, where they come out shorter.
        char vertical[64], horizontal[64];
        const int v = vertical_move(row, vertical, sizeof vertical);
        const int h = v < 0 ? -1 : horizontal_move(row, column, horizontal, sizeof horizontal);
        if (v >= 0 && h >= 0 && v + h < best_length) {
            put(vertical, v);
            put(horizontal, h);
            term_row_ = row;
            term_column_ = column;
            return;
        }
    }
    put(best, best_length);
    term_row_ = row;
    term_column_ = column;
}
