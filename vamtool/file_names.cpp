// Names of files: folded, an extension tested, the DOS services' form.
#include "file_names.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "cp437.h"

std::string folded(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '-' || ch == '_') ch = ' ';
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which bytes above 0x7F become where char is signed.
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return out;
}

std::string shown_name(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

bool ends_with_folded(const std::string& name, const char* extension) {
    const size_t n = std::strlen(extension);
    // Only the name is folded, so an extension with a capital, '-' or '_' would never match.
    return name.size() > n && folded(name.substr(name.size() - n)) == extension;
}

bool dos_name_of(const std::string& host, std::string& dos) {
    dos.clear();
    const auto* in = reinterpret_cast<const unsigned char*>(host.data());
    size_t at = 0;
    while (at < host.size()) {
        uint32_t code = in[at];
        // The lead byte gives the length of the UTF-8 sequence. 0x80 to 0xC1 give 0 and are
        // refused: they are continuation bytes, or leads that could only begin an overlong form.
        size_t length = code < 0x80    ? 1
                        : code >= 0xF0 ? 4
                        : code >= 0xE0 ? 3
                        : code >= 0xC2 ? 2
                                       : 0;
        if (length == 0 || at + length > host.size()) return false;
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4
        // bytes. For C3 A9, C3 leaves 3, and 3 << 6 | 0x29 is 0xE9.
        if (length > 1) code &= 0x3F >> (length - 1);
        for (size_t i = 1; i < length; ++i) {
            if ((in[at + i] & 0xC0) != 0x80) return false;
            code = code << 6 | (in[at + i] & 0x3F);
        }
        at += length;
        if (code < 0x20 || code == 0x7F ||
            (code < 0x80 && std::strchr("\\:*?\"<>|", static_cast<int>(code))))
            return false;
        const int byte = code < 0x80 ? static_cast<int>(code) : cp437_from_unicode(code);
        if (byte < 0x7F && code >= 0x80) return false;  // a glyph of the control range
        dos += static_cast<char>(byte);
    }
    // An empty name is refused as well. After any false, the output may hold the part converted so
    // far.
    return !dos.empty();
}
