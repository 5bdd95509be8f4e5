// The CP437 character set: the glyph of every byte as Unicode, and the ASCII look-alikes
// shown where a terminal cannot show a glyph.
#pragma once
#include <cstdint>

// CP437 glyph of a character byte as a Unicode code point; control bytes have glyphs too.
uint32_t cp437_unicode(uint8_t ch);
// The CP437 byte whose glyph is `code`, or -1. U+0020 gives 0x20 (byte 0 shows as a space
// too).
int cp437_from_unicode(uint32_t code);
// Writes the glyph of the byte in UTF-8 into `out` (room for 3 bytes); returns its length.
int cp437_to_utf8(uint8_t ch, char* out);
// An ASCII character that looks like the glyph of `ch`; printable ASCII stays itself.
char cp437_lookalike(uint8_t ch);
// The character drawn for a cell's byte: with `locale_glyphs`, its CP437 glyph where the
// current locale (LC_CTYPE) holds it as one character of one column; else the look-alike.
uint32_t terminal_glyph(uint8_t ch, bool locale_glyphs);
