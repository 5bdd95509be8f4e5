// End-to-end harness: runs a program file in a pseudo-terminal of 80x25 with
// TERM=xterm-256color and a UTF-8 locale, sends keys as xterm sends them, and reads the
// screen back through libvterm.
//
// Every wait is bounded (default 5 s) and returns a testing::AssertionResult that carries a
// dump of the screen on failure, so `ASSERT_TRUE(s.wait_for_text(0, 0, "Name"));` reports
// what was on the screen instead.
#pragma once
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

constexpr int default_timeout_ms = 5000;

// Keys with the byte sequences xterm sends for them. Cursor keys follow the terminal's
// cursor-key mode as the program set it (CSI in normal mode, SS3 in application mode);
// modified keys use xterm's CSI 1;5 forms.
enum class Key {
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PgUp,
    PgDn,
    Ins,
    Del,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    ShiftTab,
    CtrlUp,
    CtrlDown,
    CtrlLeft,
    CtrlRight,
    CtrlHome,
    CtrlEnd,
    CtrlPgUp,
    CtrlPgDn,
    Enter,      // CR
    Tab,        // HT
    Esc,        // a lone ESC
    Backspace,  // DEL (0x7F), xterm's default
    CtrlH,      // BS (0x08), Backspace on terminals set up that way
};

// What a program run needs.
struct Options {
    std::string program;            // path of the program file
    std::vector<std::string> args;  // extra arguments after argv[0]
    std::string cwd;                // working directory; empty: the harness's own
    std::vector<std::pair<std::string, std::string>> env;  // set on top of the defaults
    std::string term = "xterm-256color";
    int rows = 25;
    int columns = 80;
    // Soft resource limits set in the child before exec, e.g. {RLIMIT_STACK, 64 * 1024}.
    std::vector<std::pair<int, rlim_t>> limits;
};

// One cell as the terminal shows it.
struct Cell {
    std::string text;   // the character as UTF-8 ("" for an empty cell, shown as " ")
    uint32_t code = 0;  // the Unicode code point, 0 for an empty cell
    uint8_t cp437 = 0;  // the CP437 byte of that glyph (32 for empty or unknown)
    int fg = 7;         // terminal palette index 0..15 (ANSI order: 1 red, 4 blue); default reads 7
    int bg = 0;         // terminal palette index 0..15; the default background reads as 0
    bool bg_default = true;  // the terminal's own background, not a colour that was sent
    bool bold = false;
    bool reverse = false;
    bool blink = false;
    bool underline = false;
};

class Session {
  public:
    // Starts the program; check started() (or ASSERT_TRUE(s.started())) before use.
    explicit Session(const Options& options);
    ~Session();  // kills a program still running
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    testing::AssertionResult started() const;

    // Input.
    void send(std::string_view bytes);  // raw bytes to the program
    void type(std::string_view text);   // text as typed, byte by byte in one write
    void press(Key key);
    void alt_digit(char digit);      // Alt with a top-row digit: ESC and the digit at once
    std::string key_bytes(Key key);  // the bytes press(key) sends now

    // Reads what the program has written so far without waiting.
    void pump();
    // Waits until the row holds `text` at `column` (UTF-8, compared to the cells).
    testing::AssertionResult wait_for_text(int row, int column, std::string_view text,
                                           int timeout_ms = default_timeout_ms);
    // Waits until `text` appears anywhere on the screen.
    testing::AssertionResult wait_for_anywhere(std::string_view text,
                                               int timeout_ms = default_timeout_ms);
    // Waits until the predicate holds; the screen is pumped before each check.
    testing::AssertionResult wait_until(const std::function<bool(Session&)>& predicate,
                                        int timeout_ms = default_timeout_ms,
                                        std::string_view what = "condition");
    // Waits until no output arrives for `quiet_ms` (at most timeout_ms in all).
    testing::AssertionResult wait_quiet(int quiet_ms = 100, int timeout_ms = default_timeout_ms);

    // The screen.
    Cell cell(int row, int column);
    std::string text(int row, int column = 0, int length = -1);        // UTF-8, empty cells as " "
    std::string cp437_text(int row, int column = 0, int length = -1);  // CP437 bytes
    // The PC attribute the cell shows (PC colour order: 1 blue, 4 red): foreground (bold
    // lifts 0..7 to 8..15), background, blink in bit 7, with reverse video applied.
    uint8_t attribute(int row, int column);
    int cursor_row();
    int cursor_column();
    bool cursor_visible();
    bool alternate_screen();
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    std::string dump();  // the whole screen as text, with cursor and modes
    const std::string& output() const { return output_; }  // every byte the program wrote

    // The program.
    void signal(int sig);
    // Waits for the end of the program, reading its output meanwhile. Returns the exit
    // code, 128 + n when signal n ended it, -1 when it is still running after timeout_ms.
    int wait_exit(int timeout_ms = default_timeout_ms);
    bool running();
    // The pseudo-terminal's settings as they are now (after the end: as the program left
    // them).
    termios pty_settings() const;
    // Resizes the pseudo-terminal and the screen model and signals the program.
    void resize(int rows, int columns);

  private:
    bool read_some(int timeout_ms);

    int master_ = -1;
    int slave_ = -1;  // kept open so the pty stays readable after the program ends
    int pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
    std::string start_error_;
    int rows_ = 25;
    int columns_ = 80;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    void* hooks_ = nullptr;  // callback state of the screen model
    std::string output_;
};

// A run with standard input, output and error on pipes (no terminal at all).
struct PlainRun {
    int exit_code = -1;  // as Session::wait_exit
    std::string out;
    std::string err;
};
PlainRun run_without_terminal(const Options& options, std::string_view input = "",
                              int timeout_ms = default_timeout_ms);

// CP437 byte <-> Unicode, for expectations written in CP437: the programs' own table.
uint32_t cp437_to_unicode(uint8_t byte);
int unicode_to_cp437(uint32_t code);  // -1 when no CP437 glyph has it

}  // namespace e2e
