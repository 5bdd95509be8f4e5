/*
 * Runs a program on a pseudo-terminal and feeds its output to a libvterm screen, so that a test
 * can send keys and read back cells, attributes and the cursor. The Session constructor starts the
 * child and learns whether exec worked. The screen model moves on only when read_some runs, which
 * the waits, pump and a blocked send do, so the getters show the state as of the last read. The
 * libvterm callbacks keep their state in a Hooks object that the Session owns. A separate function
 * runs a program on plain pipes instead and collects its output and exit code.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cp437.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll takes a negative timeout as endless. Less than a whole millisecond
// left also counts as 0.
int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Packs six bits into each byte after the first. U+2500, a horizontal line, takes the three-byte
// branch and becomes E2 94 80.
void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Counts the bytes that are not continuation bytes (10xxxxxx), so a two-byte letter counts once.
size_t utf8_length(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Folds both ways of ending into one number, as a shell does: exit code 3 stays 3, and death by
// SIGKILL, 9, becomes 137.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// State the libvterm callbacks update.
struct Props {
    bool cursor_visible = true;
    bool alternate = false;
};

int on_termprop(VTermProp prop, VTermValue* value, void* user) {
    auto* props = static_cast<Props*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) props->cursor_visible = value->boolean;
    if (prop == VTERM_PROP_ALTSCREEN) props->alternate = value->boolean;
    return 1;
}

// The entries go by position: the fourth is the one libvterm calls when a terminal property
// changes.
const VTermScreenCallbacks screen_callbacks = {
    nullptr, nullptr, nullptr, on_termprop, nullptr, nullptr, nullptr, nullptr,
};

// Output of the terminal model (key sequences, replies to queries) lands here.
struct Sink {
    int fd = -1;
    std::string* capture = nullptr;
};

void on_output(const char* bytes, size_t len, void* user) {
    auto* sink = static_cast<Sink*>(user);
    // While key_bytes has set a capture string, the bytes go there. At other times they are
    // replies to the program's queries and go to its input through the master side.
    if (sink->capture) {
        sink->capture->append(bytes, len);
        return;
    }
    while (len > 0) {
        ssize_t n = write(sink->fd, bytes, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        len -= static_cast<size_t>(n);
    }
}

// The pieces of a Session that the libvterm callbacks need, kept at a fixed address.
struct Hooks {
    Props props;
    Sink sink;
};

void child_environment(const Options& o) {
    setenv("TERM", o.term.c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // Curses programs may take these in place of the window size, which would hide the size set on
    // the pseudo-terminal.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    // Applied last, so a test can override even TERM and the locale set above.
    for (const auto& [name, value] : o.env) setenv(name.c_str(), value.c_str(), 1);
    for (const auto& [resource, soft] : o.limits) {
        rlimit lim{};
        getrlimit(resource, &lim);
        lim.rlim_cur = soft;
        // The soft limit may not exceed the hard one, or setrlimit refuses the whole change. A
        // wish of 100 under a hard limit of 50 becomes 50.
        if (lim.rlim_max != RLIM_INFINITY && soft > lim.rlim_max) lim.rlim_cur = lim.rlim_max;
        setrlimit(resource, &lim);
    }
    // A blocked signal stays blocked and an ignored one stays ignored across exec, so without this
    // reset the program would inherit the test runner's choices.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGWINCH})
        signal(sig, SIG_DFL);
}

// Runs in the child and does not come back. A failed chdir or exec sends its errno through the
// pipe; _exit then ends the child without flushing stdio buffers or running exit handlers copied
// from the test process.
[[noreturn]] void child_exec(const Options& o, int error_fd) {
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) {
        int e = errno;
        (void)!write(error_fd, &e, sizeof e);
        _exit(127);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(o.program.c_str()));
    for (const auto& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(o.program.c_str(), argv.data());
    int e = errno;
    (void)!write(error_fd, &e, sizeof e);
    _exit(127);
}

// Reads the errno a child reports when chdir or exec fails; empty when exec succeeded.
std::string exec_error(int error_fd, const Options& o) {
    int e = 0;
    ssize_t n;
    // A successful exec closes the child's write end, which is close-on-exec, and the read returns
    // 0. The caller must have closed its own write end first, or this read would never see the
    // end.
    do n = read(error_fd, &e, sizeof e);
    while (n < 0 && errno == EINTR);
    close(error_fd);
    if (n == static_cast<ssize_t>(sizeof e))
        return "cannot start " + o.program + ": " + std::strerror(e);
    return "";
}

}  // namespace

uint32_t cp437_to_unicode(uint8_t byte) {
    return cp437_unicode(byte);
}

int unicode_to_cp437(uint32_t code) {
    return cp437_from_unicode(code);
}

// On failure the constructor leaves a message in start_error_ and returns early. The object stays
// usable for started(), and the destructor releases whatever was opened by then.
Session::Session(const Options& o) : rows_(o.rows), columns_(o.columns) {
    auto* hooks = new Hooks;
    vt_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    // Without this the libvterm screen has no second buffer to switch to, and alternate_screen()
    // depends on that switch being reported.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &screen_callbacks, &hooks->props);
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(vt_, on_output, &hooks->sink);
    hooks_ = hooks;

    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        start_error_ = std::string("no pseudo-terminal: ") + std::strerror(errno);
        return;
    }
    const char* name = ptsname(master_);
    // The parent keeps this side open for the Session's lifetime. The terminal settings can then
    // still be read after the program has ended, and the last output does not end in a hang-up.
    slave_ = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave_ < 0) {
        start_error_ = std::string("cannot open the pseudo-terminal: ") + std::strerror(errno);
        return;
    }
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(columns_);
    // Set before the fork, so the program finds the right size when it starts.
    ioctl(master_, TIOCSWINSZ, &ws);
    // read_some reads until nothing is left, and send must be able to notice a full buffer. Both
    // need calls that return at once.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    hooks->sink.fd = master_;

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        start_error_ = "pipe failed";
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(pipe_fds[0]);
        // Only a session leader without a terminal can take one as its controlling terminal, so
        // this must come before TIOCSCTTY.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, 0);
        dup2(slave_, 1);
        dup2(slave_, 2);
        child_environment(o);
        child_exec(o, pipe_fds[1]);
    }
    close(pipe_fds[1]);
    if (pid_ < 0) {
        close(pipe_fds[0]);
        start_error_ = "fork failed";
        return;
    }
    start_error_ = exec_error(pipe_fds[0], o);
}

Session::~Session() {
    // The check on pid_ matters: after a failed fork it is -1, and kill would take that as every
    // process it may signal. A reaped child is skipped because its number may belong to another
    // process by now.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (vt_) vterm_free(vt_);
    delete static_cast<Hooks*>(hooks_);
}

testing::AssertionResult Session::started() const {
    if (start_error_.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << start_error_;
}

void Session::send(std::string_view bytes) {
    while (!bytes.empty() && master_ >= 0) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // The program is not reading: take its output so it can go on.
            read_some(10);
            continue;
        }
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void Session::type(std::string_view text) {
    send(text);
}

std::string Session::key_bytes(Key key) {
    std::string bytes;
    // A key the terminal sends as one byte of its own; appended at the end, as assigning a
    // literal to the string draws GCC 12's false -Wrestrict at -O3.
    char plain = 0;
    // The terminal model makes the sequence, so it follows the modes the program has set: Up is
    // ESC [ A, or ESC O A in application cursor mode. The on_output callback puts it into the
    // string instead of sending it.
    auto* hooks = static_cast<Hooks*>(hooks_);
    hooks->sink.capture = &bytes;
    auto k = [&](VTermKey vkey, int mod) {
        vterm_keyboard_key(vt_, vkey, static_cast<VTermModifier>(mod));
    };
    switch (key) {
        case Key::Up:
            k(VTERM_KEY_UP, VTERM_MOD_NONE);
            break;
        case Key::Down:
            k(VTERM_KEY_DOWN, VTERM_MOD_NONE);
            break;
        case Key::Left:
            k(VTERM_KEY_LEFT, VTERM_MOD_NONE);
            break;
        case Key::Right:
            k(VTERM_KEY_RIGHT, VTERM_MOD_NONE);
            break;
        case Key::Home:
            k(VTERM_KEY_HOME, VTERM_MOD_NONE);
            break;
        case Key::End:
            k(VTERM_KEY_END, VTERM_MOD_NONE);
            break;
        case Key::PgUp:
            k(VTERM_KEY_PAGEUP, VTERM_MOD_NONE);
            break;
        case Key::PgDn:
            k(VTERM_KEY_PAGEDOWN, VTERM_MOD_NONE);
            break;
        case Key::Ins:
            k(VTERM_KEY_INS, VTERM_MOD_NONE);
            break;
        case Key::Del:
            k(VTERM_KEY_DEL, VTERM_MOD_NONE);
            break;
        case Key::F1:
        case Key::F2:
        case Key::F3:
        case Key::F4:
        case Key::F5:
        case Key::F6:
        case Key::F7:
        case Key::F8:
        case Key::F9:
        case Key::F10:
            // The distance from F1 gives the number, so F3 gives 1 + 2 = 3. This needs F1 to F10
            // to stand in order in Key.
            k(static_cast<VTermKey>(
                  VTERM_KEY_FUNCTION(1 + static_cast<int>(key) - static_cast<int>(Key::F1))),
              VTERM_MOD_NONE);
            break;
        case Key::ShiftTab:
            k(VTERM_KEY_TAB, VTERM_MOD_SHIFT);
            break;
        case Key::CtrlUp:
            k(VTERM_KEY_UP, VTERM_MOD_CTRL);
            break;
        case Key::CtrlDown:
            k(VTERM_KEY_DOWN, VTERM_MOD_CTRL);
            break;
        case Key::CtrlLeft:
            k(VTERM_KEY_LEFT, VTERM_MOD_CTRL);
            break;
        case Key::CtrlRight:
            k(VTERM_KEY_RIGHT, VTERM_MOD_CTRL);
            break;
        case Key::CtrlHome:
            k(VTERM_KEY_HOME, VTERM_MOD_CTRL);
            break;
        case Key::CtrlEnd:
            k(VTERM_KEY_END, VTERM_MOD_CTRL);
            break;
        case Key::CtrlPgUp:
            k(VTERM_KEY_PAGEUP, VTERM_MOD_CTRL);
            break;
        case Key::CtrlPgDn:
            k(VTERM_KEY_PAGEDOWN, VTERM_MOD_CTRL);
            break;
        case Key::Enter:
            plain = '\r';
            break;
        case Key::Tab:
            plain = '\t';
            break;
        case Key::Esc:
            plain = '\x1b';
            break;
        case Key::Backspace:
            plain = '\x7f';
            break;
        case Key::CtrlH:
            plain = '\x08';
            break;
    }
    // Must be cleared before returning: the string is local, and later replies must reach the
    // program again.
    hooks->sink.capture = nullptr;
    if (plain != 0) bytes.push_back(plain);
    return bytes;
}

void Session::press(Key key) {
    send(key_bytes(key));
}

void Session::alt_digit(char digit) {
    // Both bytes go out in one call, so that the program can take them as Alt with a digit and not
    // as a lone Esc.
    const char bytes[2] = {'\x1b', digit};
    send(std::string_view(bytes, 2));
}

// Waits up to the timeout for output, then takes all that is there and passes it to the screen
// model. Returns true only if bytes arrived, which the waits use to tell activity from silence.
bool Session::read_some(int timeout_ms) {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r <= 0 || !(p.revents & POLLIN)) return false;
    bool any = false;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        any = true;
        output_.append(buffer, static_cast<size_t>(n));
        // Parsing may call on_output, so a query from the program is answered while its output is
        // being read.
        vterm_input_write(vt_, buffer, static_cast<size_t>(n));
    }
    vterm_screen_flush_damage(screen_);
    return any;
}

void Session::pump() {
    while (read_some(0)) {
    }
}

testing::AssertionResult Session::wait_until(const std::function<bool(Session&)>& predicate,
                                             int timeout_ms, std::string_view what) {
    // A program sends one screen update in a burst that may arrive in pieces: a condition
    // counts once the output has settled, so that what the caller checks next is there too.
    constexpr int settle_ms = 25;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Output already waiting is taken in first, so the condition is judged on the newest
        // screen.
        pump();
        int left = ms_left(deadline);
        if (predicate(*this)) {
            // When more output arrives within the settling time, the condition is tested again, as
            // that output may have undone it. Once the deadline has passed, a condition that holds
            // is accepted without settling.
            if (left == 0 || !read_some(settle_ms)) return testing::AssertionSuccess();
            continue;
        }
        if (left == 0) break;
        // Short steps of at most 20 ms let a condition be retested even when it does not depend on
        // new output.
        read_some(left < 20 ? left : 20);
    }
    return testing::AssertionFailure()
           << "timed out after " << timeout_ms << " ms waiting for " << what << "\n"
           << dump();
}

testing::AssertionResult Session::wait_for_text(int row, int column, std::string_view want,
                                                int timeout_ms) {
    // Appended piece by piece: a string put before another (operator+ on a temporary)
    // inserts at its front, where GCC 12 at -O3 sees a false overlap (-Wrestrict).
    std::string what = "\"";
    what.append(want).append("\" at row ").append(std::to_string(row));
    what.append(", column ").append(std::to_string(column));
    // Cells are counted in characters, not bytes; the byte length would read too many cells for
    // text with line-drawing characters.
    int length = static_cast<int>(utf8_length(want));
    return wait_until([&](Session& s) { return s.text(row, column, length) == want; }, timeout_ms,
                      what);
}

testing::AssertionResult Session::wait_for_anywhere(std::string_view want, int timeout_ms) {
    std::string what = "\"";
    what.append(want).append("\" anywhere");
    return wait_until(
        [&](Session& s) {
            // Each row is searched by itself, so text that wraps onto the next row is not found.
            for (int r = 0; r < s.rows(); ++r)
                if (s.text(r).find(want) != std::string::npos) return true;
            return false;
        },
        timeout_ms, what);
}

testing::AssertionResult Session::wait_quiet(int quiet_ms, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int left = ms_left(deadline);
        if (left == 0) break;
        if (!read_some(left < quiet_ms ? left : quiet_ms)) {
            // Silence counts only when a full quiet interval fitted before the deadline. With 60
            // ms left and 100 ms asked for, a silent wait is still a failure.
            if (left >= quiet_ms) return testing::AssertionSuccess();
            break;
        }
    }
    return testing::AssertionFailure() << "output did not stop within " << timeout_ms << " ms\n"
                                       << dump();
}

Cell Session::cell(int row, int column) {
    Cell out;
    // A position off the screen gives a default Cell and does not reach libvterm.
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return out;
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
    // libvterm marks the second half of a wide character with -1. It is treated as an empty cell
    // here.
    out.code = c.chars[0] == static_cast<uint32_t>(-1) ? 0 : c.chars[0];
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] && out.code; ++i)
        append_utf8(out.text, c.chars[i]);
    int cp = out.code ? unicode_to_cp437(out.code) : 0x20;
    // An empty cell, or a character that code page 437 lacks, becomes a space.
    out.cp437 = static_cast<uint8_t>(cp < 0 ? 0x20 : cp);
    // The default colour reads as 7, an indexed one as its palette number, and a direct RGB colour
    // as -1.
    out.fg = VTERM_COLOR_IS_DEFAULT_FG(&c.fg) ? 7
             : VTERM_COLOR_IS_INDEXED(&c.fg)  ? c.fg.indexed.idx
                                              : -1;
    out.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
    out.bg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg) ? 0
             : VTERM_COLOR_IS_INDEXED(&c.bg)  ? c.bg.indexed.idx
                                              : -1;
    out.bold = c.attrs.bold;
    out.reverse = c.attrs.reverse;
    out.blink = c.attrs.blink;
    out.underline = c.attrs.underline != 0;
    return out;
}

std::string Session::text(int row, int column, int length) {
    std::string out;
    int end = length < 0 ? columns_ : column + length;
    // A span is cut at the right edge: 20 cells from column 70 on an 80-column screen give 10.
    if (end > columns_) end = columns_;
    for (int col = column; col < end; ++col) {
        Cell c = cell(row, col);
        out += c.code ? c.text : " ";
    }
    return out;
}

std::string Session::cp437_text(int row, int column, int length) {
    std::string out;
    int end = length < 0 ? columns_ : column + length;
    if (end > columns_) end = columns_;
    for (int col = column; col < end; ++col) out += static_cast<char>(cell(row, col).cp437);
    return out;
}

uint8_t Session::attribute(int row, int column) {
    Cell c = cell(row, column);
    int fg = c.fg < 0 ? 7 : c.fg;
    int bg = c.bg < 0 ? 0 : c.bg;
    // Bold brightens a foreground below 8, and does so before the swap, so under reverse the
    // brightness moves to the background with its colour.
    if (c.bold && fg < 8) fg += 8;
    if (c.reverse) std::swap(fg, bg);
    // The terminal's palette has red in bit 0 and blue in bit 2, the PC the other way round.
    auto pc = [](int colour) { return (colour & 0x0A) | (colour & 1) << 2 | (colour & 4) >> 2; };
    // Bits 1 and 3, green and bright, stay in place. Terminal red, 1, becomes 4, and cyan, 6,
    // becomes 3.
    fg = pc(fg);
    bg = pc(bg);
    // Foreground in the low four bits, background in the high four. Blink sets bit 7, the same bit
    // as a bright background.
    return static_cast<uint8_t>((fg & 0x0F) | ((bg & 0x0F) << 4) | (c.blink ? 0x80 : 0));
}

int Session::cursor_row() {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row;
}

int Session::cursor_column() {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col;
}

bool Session::cursor_visible() {
    return static_cast<Hooks*>(hooks_)->props.cursor_visible;
}

bool Session::alternate_screen() {
    return static_cast<Hooks*>(hooks_)->props.alternate;
}

std::string Session::dump() {
    std::string out = "screen (cursor row " + std::to_string(cursor_row()) + " column " +
                      std::to_string(cursor_column()) +
                      (cursor_visible() ? ", visible" : ", hidden") +
                      (alternate_screen() ? ", alternate screen" : ", normal screen") + "):\n";
    for (int r = 0; r < rows_; ++r) {
        char label[16];
        std::snprintf(label, sizeof label, "%2d |", r);
        std::string line = text(r);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += label + line + "\n";
    }
    return out;
}

void Session::signal(int sig) {
    // After the child has been reaped its number may be given to another process, so nothing is
    // sent then.
    if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

// Reaps the child the first time it is found to have ended and keeps its status for wait_exit.
// Later calls do not wait for it again.
bool Session::running() {
    if (pid_ <= 0 || reaped_) return false;
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) reaped_ = true;
    return !reaped_;
}

int Session::wait_exit(int timeout_ms) {
    if (pid_ <= 0) return -1;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running()) {
        int left = ms_left(deadline);
        if (left == 0) {
            pump();
            return -1;
        }
        // Output is read while waiting, since a program blocked on a full terminal buffer would
        // never reach its end.
        read_some(left < 10 ? left : 10);
    }
    // Takes in what the program sent just before it ended, so the caller can check its final
    // screen.
    pump();
    return decode_status(status_);
}

termios Session::pty_settings() const {
    termios t{};
    if (slave_ >= 0) tcgetattr(slave_, &t);
    return t;
}

void Session::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    // The model changes size first. The ioctl then makes the kernel send SIGWINCH to the
    // terminal's foreground processes, and their redraw meets a screen of the new size.
    vterm_set_size(vt_, rows, columns);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &ws);
}

PlainRun run_without_terminal(const Options& o, std::string_view input, int timeout_ms) {
    PlainRun result;
    int in[2], out[2], err[2], status_pipe[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) ||
        pipe2(status_pipe, O_CLOEXEC)) {
        result.err = "pipe failed";
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal either
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        child_environment(o);
        child_exec(o, status_pipe[1]);
    }
    // The parent drops the child's ends. With out[1] or err[1] still open here, the reads below
    // would not see the end of the output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    close(status_pipe[1]);
    std::string start = exec_error(status_pipe[0], o);
    if (!start.empty()) {
        result.err = start;
    }
    // The program may end without reading its input: a closed pipe must not end the test.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    (void)!write(in[1], input.data(), input.size());
    // Closing the pipe gives the program the end of its input.
    close(in[1]);
    sigaction(SIGPIPE, &previous, nullptr);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_count = 2;
    while (open_count > 0) {
        int left = ms_left(deadline);
        if (left == 0) break;
        // A timeout or an interrupted call goes back to the deadline check.
        if (poll(fds, 2, left) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A closed stream has fd -1, which poll ignores. A hang-up counts as readable, because
            // the read must still fetch the last bytes and then the end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    for (;;) {
        // A program can close its output and run on, so its end is polled every 2 ms under the
        // same deadline.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (ms_left(deadline) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            // A program killed at the deadline reports -1 and not 137; the output collected so far
            // stays in the result.
            result.exit_code = -1;
            return result;
        }
        usleep(2000);
    }
    result.exit_code = decode_status(status);
    return result;
}

}  // namespace e2e
