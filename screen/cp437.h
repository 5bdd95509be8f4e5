// The CP437 character set of the PC: the glyph of every byte as a Unicode code point, the
// control range (0x01 to 0x1F, 0x7F) as the symbols the PC shows for it and byte 0 as a
// blank; and the byte back from a code point.
#pragma once
#include <cstdint>

uint32_t cp437_unicode(uint8_t byte);
// The CP437 byte whose glyph is `code` (0x20 for a space), or -1 when CP437 has none.
int cp437_from_unicode(uint32_t code);
