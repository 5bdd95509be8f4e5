// The terminal session: taking the terminal over and giving it back (also from a signal
// handler), the size change signal, and the BIOS services that only keep the page. The
// cell diff is in bios_terminal_cells.cpp, the terminfo output in bios_terminal_output.cpp,
// the key input in bios_terminal_input.cpp.
#include "bios_terminal.h"

#include <errno.h>
#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "cp437.h"
#include "terminfo.h"

namespace {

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

}  // namespace

bool TerminalBios::resize_pending() {
    return resized != 0;
}

bool TerminalBios::take_resize() {
    if (!resized) return false;
    resized = 0;
    return true;
}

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
    set_up_glyphs(charset != Charset::ascii);
    set_up_decoder(charset == Charset::utf8, charset == Charset::locale);
    if (!load_capabilities()) return false;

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
