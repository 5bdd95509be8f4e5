/*
 * Fetches terminfo capabilities into buffers the caller owns. terminfo_load has to succeed first,
 * because the look-ups read the description it makes current. Both string look-ups end in
 * copy_unpadded, and a missing capability gives an empty string and length 0.
 */
#include "terminfo.h"

#include <curses.h>
#include <term.h>

namespace {

// tigetstr has two failure values: null for an absent capability and -1 for a name that is no
// string capability.
bool usable(const char* cap) {
    return cap != nullptr && cap != reinterpret_cast<const char*>(-1);
}

// Copies a capability, dropping the $<n> delays: the terminals of today need none, and
// padding bytes would reach the screen as control characters.
int copy_unpadded(const char* cap, char* out, int size) {
    int length = 0;
    for (const char* p = cap; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            // A "$<" that no ">" closes is no delay and is copied as it stands.
            const char* close = p + 2;
            while (*close && *close != '>') ++close;
            if (*close == '>') {
                p = close;
                continue;
            }
        }
        if (length + 1 < size) out[length++] = *p;
    }
    if (size > 0) out[length] = '\0';
    return length;
}

}  // namespace

bool terminfo_load(int fd) {
    int status = 0;
    // Given a status pointer, setupterm reports a failure instead of printing a message and ending
    // the program.
    return setupterm(nullptr, fd, &status) == OK && status == 1;
}

int terminfo_string(const char* name, char* out, int size) {
    const char* cap = tigetstr(name);
    if (!usable(cap)) {
        if (size > 0) out[0] = '\0';
        return 0;
    }
    return copy_unpadded(cap, out, size);
}

int terminfo_format(const char* name, int p1, int p2, char* out, int size) {
    const char* cap = tigetstr(name);
    if (!usable(cap)) {
        if (size > 0) out[0] = '\0';
        return 0;
    }
    const char* filled = tiparm(cap, p1, p2);
    if (filled == nullptr) {
        if (size > 0) out[0] = '\0';
        return 0;
    }
    return copy_unpadded(filled, out, size);
}

int terminfo_number(const char* name) {
    const int n = tigetnum(name);
    return n < 0 ? -1 : n;
}

bool terminfo_flag(const char* name) {
    return tigetflag(name) > 0;
}
