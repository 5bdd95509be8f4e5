// The CP437 table against the C library's own CP437 converter.
#include "cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>

namespace {

// The code point of the one character iconv gives for a CP437 byte in UTF-8, or -1 when it
// gives anything else.
int64_t iconv_unicode(iconv_t cd, uint8_t byte) {
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[8] = {};
    char* in_at = in;
    char* out_at = reinterpret_cast<char*>(out);
    size_t in_left = 1, out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1)) return -1;
    const size_t length = sizeof out - out_left;
    if (length == 1 && out[0] < 0x80) return out[0];
    if (length == 2 && (out[0] & 0xE0) == 0xC0) return (out[0] & 0x1F) << 6 | (out[1] & 0x3F);
    if (length == 3 && (out[0] & 0xF0) == 0xE0)
        return (out[0] & 0x0F) << 12 | (out[1] & 0x3F) << 6 | (out[2] & 0x3F);
    return -1;
}

TEST(Cp437, GlyphsAreTheCLibrarysCp437ExceptTheControlRange) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "no CP437 converter in the C library";
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const int64_t theirs = iconv_unicode(cd, static_cast<uint8_t>(b));
        ASSERT_GE(theirs, 0);
        const uint32_t ours = cp437_unicode(static_cast<uint8_t>(b));
        if (b < 0x20 || b == 0x7F) {
            // The C library keeps the control codes; the screen shows the PC's symbols for
            // them (byte 0 as a blank), so no printed glyph is a control code.
            EXPECT_EQ(theirs, b);
            EXPECT_GE(ours, 0x20u);
            EXPECT_NE(ours, 0x7Fu);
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
