#include "bios_terminal.h"

#include <errno.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "cp437.h"
#include "terminfo.h"

namespace {

// PC attribute colour (blue in bit 0, red in bit 2) to terminal colour (red in bit 0).
const int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What a signal handler needs to give the terminal back.
termios saved_termios;
volatile sig_atomic_t saved_valid = 0;
volatile sig_atomic_t active = 0;
char leave_sequence[256];
size_t leave_length = 0;
volatile sig_atomic_t resized = 0;

void on_winch(int) {
    resized = 1;
}

void add_leave(const char* text) {
    for (const char* p = text; *p; ++p)
        if (leave_length + 1 < sizeof leave_sequence) leave_sequence[leave_length++] = *p;
}

bool utf8_codeset() {
    const char* set = nl_langinfo(CODESET);
    return set && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

// The character set of glyphs and typed characters. A locale that names a codeset is taken
// as it is; C, POSIX or no locale at all falls back to C.UTF-8, and without that to ASCII.
enum class Charset { utf8, locale, ascii };

Charset choose_charset() {
    std::setlocale(LC_ALL, "");
    if (utf8_codeset()) return Charset::utf8;
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    if (name && std::strcmp(name, "C") != 0 && std::strcmp(name, "POSIX") != 0)
        return Charset::locale;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") && utf8_codeset()) return Charset::utf8;
    std::setlocale(LC_CTYPE, "C");
    return Charset::ascii;
}

// Reads a byte from standard input; waits for it up to wait_ms (-1: without limit).
// A resize seen while waiting is drawn at once.
int read_input(void* context, int wait_ms) {
    auto* bios = static_cast<TerminalBios*>(context);
    for (;;) {
        if (resized) bios->flush();
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = poll(&p, 1, wait_ms);
        if (r < 0 && errno == EINTR) {
            if (wait_ms >= 0) wait_ms = wait_ms > 5 ? wait_ms - 5 : 0;
            continue;
        }
        if (r == 0) return -1;
        unsigned char byte;
        ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // The terminal is gone: nobody is left to answer.
        bios->end_program(1);
    }
}

// The parameters of an SGR sequence ESC [ ... m, or nullptr when `s` is not one.
const char* sgr_parameters(const char* s, int length, int* count) {
    if (length < 4 || s[0] != '\x1b' || s[1] != '[' || s[length - 1] != 'm') return nullptr;
    for (int i = 2; i < length - 1; ++i)
        if ((s[i] < '0' || s[i] > '9') && s[i] != ';') return nullptr;
    *count = length - 3;
    return s + 2;
}

}  // namespace

TerminalBios::TerminalBios() {
    std::memset(shown_chars_, 0, sizeof shown_chars_);
    std::memset(shown_attrs_, 0, sizeof shown_attrs_);
    for (int i = 0; i < 256; ++i) {
        glyphs_[i][0] = cp437_lookalike(static_cast<uint8_t>(i));
        glyph_length_[i] = 1;
    }
    decoder_.next = read_input;
    decoder_.context = this;
}

bool TerminalBios::open() {
    if (open_) return true;

    const Charset charset = choose_charset();
    for (int i = 0; i < 256; ++i) {
        const uint32_t g = terminal_glyph(static_cast<uint8_t>(i), charset != Charset::ascii);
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
    decoder_.utf8 = charset == Charset::utf8;
    for (int b = 0x80; b < 0x100; ++b) {
        const char byte = static_cast<char>(b);
        wchar_t w = 0;
        std::mbstate_t state{};
        decoder_.eight_bit[b - 0x80] =
            charset == Charset::locale && std::mbrtowc(&w, &byte, 1, &state) == 1
                ? static_cast<int16_t>(cp437_from_unicode(static_cast<uint32_t>(w)))
                : int16_t{-1};
    }
    decoder_.escape_ms = escape_delay(std::getenv("ESCDELAY"));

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

    if (tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
        saved_valid = 1;
        termios t = saved_termios;
        t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                            ICRNL | IXON);
        t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        t.c_cflag |= CS8;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSADRAIN, &t);
    }

    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGWINCH, &sa, nullptr);

    leave_length = 0;
    add_leave("\x18");  // cancels an escape sequence cut off by a signal
    if (rmcup_.length == 0) {
        // Without a screen of its own to leave, the shell goes on below the page.
        char below[48];
        if (terminfo_format("cup", rows - 1, 0, below, sizeof below) > 0) add_leave(below);
    }
    add_leave(sgr0_.text);
    add_leave(cnorm_.text);
    add_leave(rmcup_.text);

    put(smcup_);
    open_ = true;
    active = 1;
    resized = 1;  // takes the size and draws everything at the first flush
    pen_ = Pen{};
    term_row_ = term_column_ = -1;
    cursor_shown_ = -1;
    cnorm_sent_ = false;
    return true;
}

void TerminalBios::close() {
    if (!open_) return;
    open_ = false;
    // A terminal without a screen of its own to leave keeps what was drawn: the shell goes
    // on from the bottom line, not from wherever the cursor was last.
    if (rmcup_.length == 0 && height_ > 0) move_to(height_ - 1, 0);
    put(sgr0_);
    put(cnorm_);
    put(rmcup_);
    send();
    if (saved_valid) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios);
    active = 0;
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

void TerminalBios::check_resize() {
    if (!resized) return;
    resized = 0;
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

void TerminalBios::set_cursor_type(uint16_t lines) {
    cursor_type = lines;
}

void TerminalBios::set_cursor(uint8_t, uint8_t column, uint8_t row) {
    cursor_column = column;
    cursor_row = row;
}

void TerminalBios::get_cursor(uint8_t, uint8_t* column, uint8_t* row) {
    *column = cursor_column;
    *row = cursor_row;
}

void TerminalBios::scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                             uint8_t bottom, uint8_t right) {
    TextPage::scroll_up(lines, attribute, top, left, bottom, right);
}

void TerminalBios::write_char_attr(uint8_t, uint8_t ch, uint8_t attribute, uint16_t count) {
    write(ch, attribute, count);
}

void TerminalBios::teletype(uint8_t, uint8_t ch) {
    TextPage::teletype(ch);
}

void TerminalBios::get_video_mode(uint8_t* mode, uint8_t* cols, uint8_t* page) {
    *mode = 3;
    *cols = columns;
    *page = 0;
}

uint16_t TerminalBios::read_keystroke() {
    for (;;) {
        flush();
        const KeyStroke k = decoder_.read();
        // While the terminal is too small nothing can be seen: keys would act blind. Only
        // Ctrl+C is taken, as the way out the notice offers.
        if (too_small_ || resized) {
            const bool was_small = too_small_;
            check_resize();
            if (k.ascii == 3 && (was_small || too_small_)) interrupt();
            if (too_small_) continue;
        }
        return static_cast<uint16_t>(k.scan << 8 | k.ascii);
    }
}

void TerminalBios::interrupt() {
    // Ends the program as an interrupt from the terminal would: by SIGINT once the terminal
    // is given back, or with its exit status where SIGINT is ignored.
    close();
    raise(SIGINT);
    std::exit(128 + SIGINT);
}

void TerminalBios::end_program(int code) {
    flush();
    close();
    std::exit(code);
}

void terminal_emergency_restore() {
    if (!active) return;
    active = 0;
    if (saved_valid) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    size_t done = 0;
    while (done < leave_length) {
        ssize_t n = write(STDOUT_FILENO, leave_sequence + done, leave_length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

bool terminal_active() {
    return active != 0;
}
