// The key input of the terminal back end: bytes read from the terminal as they come (a
// size change seen while waiting drawn at once), decoded into keystrokes in the locale's
// encoding; Ctrl+C alone while the terminal is too small.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cwchar>

#include "bios_terminal.h"
#include "cp437.h"

// Reads a byte from standard input; waits for it up to wait_ms (-1: without limit).
// A resize seen while waiting is drawn at once.
int TerminalBios::read_input(void* context, int wait_ms) {
    auto* bios = static_cast<TerminalBios*>(context);
    for (;;) {
        if (resize_pending()) bios->flush();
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

void TerminalBios::set_up_decoder(bool utf8, bool eight_bit_locale) {
    decoder_.utf8 = utf8;
    for (int b = 0x80; b < 0x100; ++b) {
        const char byte = static_cast<char>(b);
        wchar_t w = 0;
        std::mbstate_t state{};
        decoder_.eight_bit[b - 0x80] =
            eight_bit_locale && std::mbrtowc(&w, &byte, 1, &state) == 1
                ? static_cast<int16_t>(cp437_from_unicode(static_cast<uint32_t>(w)))
                : int16_t{-1};
    }
    decoder_.escape_ms = escape_delay(std::getenv("ESCDELAY"));
}

uint16_t TerminalBios::read_keystroke() {
    for (;;) {
        flush();
        const KeyStroke k = decoder_.read();
        // While the terminal is too small nothing can be seen: keys would act blind. Only
        // Ctrl+C is taken, as the way out the notice offers.
        if (too_small_ || resize_pending()) {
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
