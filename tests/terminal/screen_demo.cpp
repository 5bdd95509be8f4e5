// A small program file on the real terminal back end, for the terminal tests. It carries
// a data image like the suite's programs and shows:
//   row 0   "work " and the work directory of its settings block (green)
//   row 1   "cyan" (3), "red" (4), "grey" (7), "reverse" (0x70), "bright" (0x0E),
//           "blink" (0x9E, written through the BIOS directly)
//   row 2   CP437 glyphs 01 C9 CD BB B0 E1 1B 7F
//   row 5   the last key: "ascii XX scan XX code NNN" (BIOS pair in hex, key code)
//   row 7   Ctrl+T: a text field of 12 cells; row 9 after it "text <buffer> end NNN"
//   row 8   Ctrl+R: a choice field (Red Green Blue); row 9 after it "choice N end NNN"
//   Ctrl+X  ends through screen_exit (exit code 0); Ctrl+A aborts; Ctrl+B writes to read-only
//           memory.
//   Ctrl+E  writes "<>" in reverse video into the last two cells of row 24.
//   Ctrl+W  creates "held.str" and writes to it without closing it (its temporary file
//           stays until the end); row 9 "created held.str".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos.h"
#include "fields.h"
#include "screen.h"
#include "settings_image.h"
#include "startup.h"

struct DemoImage {
    uint8_t runtime[6];
    HardwareSettings hardware;
    uint8_t other[416];
};
static_assert(sizeof(DemoImage) == 6 + 168 + 416);

SUITE_DATA_IMAGE DemoImage demo_image = {{0, 0, 0, 0, 0, 0}, SUITE_BUILTIN_HARDWARE, {0}};

// Writing here faults: the text lies in read-only memory.
const char* volatile read_only = "read-only";

namespace {

// Passes every service on and keeps the last keystroke, to show the raw pair.
struct RecordingBios : Bios {
    Bios* real;
    uint16_t last = 0;
    explicit RecordingBios(Bios& b) : real(&b) {}
    void set_cursor_type(uint16_t l) override { real->set_cursor_type(l); }
    void set_cursor(uint8_t p, uint8_t c, uint8_t r) override { real->set_cursor(p, c, r); }
    void get_cursor(uint8_t p, uint8_t* c, uint8_t* r) override { real->get_cursor(p, c, r); }
    void scroll_up(uint8_t n, uint8_t a, uint8_t t, uint8_t l, uint8_t b, uint8_t r) override {
        real->scroll_up(n, a, t, l, b, r);
    }
    void write_char_attr(uint8_t p, uint8_t ch, uint8_t a, uint16_t n) override {
        real->write_char_attr(p, ch, a, n);
    }
    void teletype(uint8_t p, uint8_t ch) override { real->teletype(p, ch); }
    void get_video_mode(uint8_t* m, uint8_t* c, uint8_t* p) override {
        real->get_video_mode(m, c, p);
    }
    uint16_t read_keystroke() override { return last = real->read_keystroke(); }
    [[noreturn]] void end_program(int code) override {
        real->end_program(code);
        std::abort();  // not reached
    }
};

void show(Screen& s, int colour, int column, int row, const char* text) {
    set_colour(s, colour);
    move_cursor(s, column, row);
    print_text(s, text);
}

void draw(Screen& s, RecordingBios& bios) {
    clear_screen(s);
    char line[100];
    std::snprintf(line, sizeof line, "work %.80s", demo_image.hardware.work_directory);
    show(s, 2, 0, 0, line);
    show(s, 3, 0, 1, "cyan");
    show(s, 4, 5, 1, "red");
    show(s, 7, 9, 1, "grey");
    set_colour(s, 7);
    reverse_colours(s);
    move_cursor(s, 14, 1);
    print_text(s, "reverse");
    show(s, 0x0E, 22, 1, "bright");
    for (int i = 0; i < 5; ++i) {
        bios.set_cursor(0, static_cast<uint8_t>(29 + i), 1);
        bios.write_char_attr(0, static_cast<uint8_t>("blink"[i]), 0x9E, 1);
    }
    show(s, 7, 0, 2, "\x01\xC9\xCD\xBB\xB0\xE1\x1B\x7F");
    show(s, 3, 0, 24, "^T text  ^R choice  ^X end");
}

}  // namespace

int main() {
    Bios& terminal = start_program();
    RecordingBios bios(terminal);
    Screen s = converter_screen(bios);
    screen_open(s, false);
    draw(s, bios);

    char text[13] = "abc";
    static const char* const choices[] = {"Red", "Green", "Blue"};
    int16_t choice = 0;
    char line[100];
    for (;;) {
        uint16_t key = read_key(s);
        uint16_t pair = bios.last;
        std::snprintf(line, sizeof line, "ascii %02X scan %02X code %03u", pair & 0xFF, pair >> 8,
                      key);
        show(s, 7, 0, 5, line);
        clear_to_eol(s);
        if (key == 24) screen_exit(s);
        if (key == 1) std::abort();
        if (key == 2) *const_cast<volatile char*>(read_only) = 0;
        if (key == 5) {
            set_colour(s, 7);
            reverse_colours(s);
            move_cursor(s, 78, 24);
            put_char_advance(s, '<');
            put_char(s, '>');
        }
        if (key == 23) {
            static int16_t held = -1;
            if (held < 0) held = dos_create("held.str");
            dos_write(held, "partial", 7);
            show(s, 7, 0, 9, held >= 0 ? "created held.str" : "create failed");
        }
        if (key == 20) {
            set_colour(s, 7);
            uint16_t end = text_field(s, text, 12, 10, 7);
            std::snprintf(line, sizeof line, "text %s end %03u", text, end);
            show(s, 7, 0, 9, line);
            clear_to_eol(s);
        } else if (key == 18) {
            set_colour(s, 7);
            uint16_t end = 0;
            choice = choice_field(s, choices, choice, 2, 6, 10, 8, &end);
            std::snprintf(line, sizeof line, "choice %d end %03u", choice, end);
            show(s, 7, 0, 9, line);
            clear_to_eol(s);
        }
    }
}
