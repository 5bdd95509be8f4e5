// The CP437 table against the C library's own CP437 converter.
#include "cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <string>

namespace {

// What iconv makes of one CP437 byte in UTF-8; empty when it refuses it.
std::string iconv_utf8(iconv_t cd, uint8_t byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* in_at = in;
    char* out_at = out;
    size_t in_left = 1, out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1)) return "";
    return std::string(out, sizeof out - out_left);
}

// The code point of one UTF-8 character of at most three bytes, or -1.
int64_t code_point(const std::string& utf8) {
    const auto* u = reinterpret_cast<const unsigned char*>(utf8.data());
    if (utf8.size() == 1 && u[0] < 0x80) return u[0];
    if (utf8.size() == 2 && (u[0] & 0xE0) == 0xC0) return (u[0] & 0x1F) << 6 | (u[1] & 0x3F);
    if (utf8.size() == 3 && (u[0] & 0xF0) == 0xE0)
        return (u[0] & 0x0F) << 12 | (u[1] & 0x3F) << 6 | (u[2] & 0x3F);
    return -1;
}

TEST(Cp437, GlyphsAreTheCLibrarysCp437ExceptTheControlRange) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "no CP437 converter in the C library";
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const uint8_t byte = static_cast<uint8_t>(b);
        const std::string theirs = iconv_utf8(cd, byte);
        char glyph[3];
        const std::string ours(glyph, static_cast<size_t>(cp437_to_utf8(byte, glyph)));
        EXPECT_EQ(code_point(ours), cp437_unicode(byte));
        if (b < 0x20 || b == 0x7F) {
            // The C library keeps the control codes; the screen shows the PC's symbols for
            // them (byte 0 as a blank), so no glyph is a control code.
            EXPECT_EQ(theirs, std::string(1, static_cast<char>(b)));
            EXPECT_GE(cp437_unicode(byte), 0x20u);
            EXPECT_NE(cp437_unicode(byte), 0x7Fu);
        } else {
            EXPECT_EQ(ours, theirs);
        }
    }
    iconv_close(cd);
}

TEST(Cp437, EveryGlyphLeadsBackToItsByte) {
    for (int b = 1; b < 256; ++b)
        EXPECT_EQ(cp437_from_unicode(cp437_unicode(static_cast<uint8_t>(b))), b) << b;
    EXPECT_EQ(cp437_from_unicode(' '), ' ');  // not byte 0, whose blank looks the same
    for (uint32_t none : {0x00u, 0x7Fu, 0x20ACu, 0x4E2Du, 0x1F600u, 0x110000u})
        EXPECT_EQ(cp437_from_unicode(none), -1) << none;
}

}  // namespace
