// DOS names and host names: translation both ways and comparison without regard to case.
#include "dos_names.h"

#include <cstdint>
#include <cstring>

#include "cp437.h"
#include "dos_directory.h"

namespace dos_layer {

namespace {

// Folds a CP437 letter to its lower case: ASCII, and the accented capitals CP437 holds
// with their small letters (Ç ü é ä å æ ö ñ).
char fold(char c) {
    static constexpr unsigned char capitals[] = {0x80, 0x9A, 0x90, 0x8E, 0x8F, 0x92, 0x99, 0xA5};
    static constexpr unsigned char smalls[] = {0x87, 0x81, 0x82, 0x84, 0x86, 0x91, 0x94, 0xA4};
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    for (size_t i = 0; i < sizeof capitals; ++i) {
        if (static_cast<unsigned char>(c) == capitals[i]) return static_cast<char>(smalls[i]);
    }
    return c;
}

}  // namespace

bool same_without_case(const char* a, const char* b, size_t b_length) {
    for (size_t i = 0; i < b_length; ++i) {
        if (a[i] == '\0' || fold(a[i]) != fold(b[i])) return false;
    }
    return a[b_length] == '\0';
}

namespace {

// The length of the UTF-8 sequence at `s` (of `left` bytes) and its code point, or 0 when
// the bytes are not UTF-8: overlong forms, surrogates and codes past U+10FFFF included.
size_t decode_utf8(const unsigned char* s, size_t left, uint32_t* code) {
    const unsigned char b = s[0];
    size_t length;
    uint32_t c;
    if (b < 0x80) {
        *code = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (left < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        c = c << 6 | (s[i] & 0x3F);
    }
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    *code = c;
    return length;
}

// The stand-in shown for a character of a host name that CP437 does not hold.
constexpr char stand_in = static_cast<char>(0xFE);  // a small square

}  // namespace

bool program_name(const char* host, size_t length, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(host);
    size_t at = 0, count = 0;
    bool typable = true;
    while (at < length) {
        uint32_t code;
        const size_t n = decode_utf8(in + at, length - at, &code);
        if (n == 0) {
            std::memcpy(out, host, length);
            out[length] = '\0';
            return true;
        }
        const int byte = code < 0x80 ? static_cast<int>(code) : cp437_from_unicode(code);
        if (code >= 0x80 && (byte < 0x20 || byte == 0x7F)) typable = false;
        out[count++] = byte < 0 ? stand_in : static_cast<char>(byte);
        at += n;
    }
    out[count] = '\0';
    return typable;
}

bool translate_name(const char* name, char* path) {
    if (name == nullptr || name[0] == '\0') return false;
    size_t length = 0;
    for (; *name != '\0'; ++name) {
        const unsigned char c = static_cast<unsigned char>(*name);
        if (c < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|') {
            return false;
        }
        if (length + 4 >= path_size) return false;
        if (c < 0x7F) {
            path[length++] = (c == '\\') ? '/' : static_cast<char>(c);
            continue;
        }
        length += static_cast<size_t>(cp437_to_utf8(c, path + length));
    }
    path[length] = '\0';
    return true;
}

}  // namespace dos_layer
