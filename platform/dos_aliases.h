// Numbered short aliases for host names the programs could not type: a listed name longer
// than its 15-character list cell is listed as its first characters, "~", a number and its
// extension ("city_blues_redfarn.mid" as "city_blue~1.mid"), short enough that the alias
// fits the cell and its part before the extension fits the 14-character name field. A
// shorter name holding a character that cannot be typed (a glyph from CP437 200 up, the
// small square, a control glyph) is listed so as well, with its whole base ("Straße.mid"
// as "Stra_e~1.mid").
//
// Numbers count from 1 among the listed files whose aliases share that beginning, in the
// order the directory search lists them; a number is passed over when the alias, or its part
// before the extension, is the name or the part before the extension of an entry of the
// folder. An alias stands for its long name's base: typed with any extension it names the
// long base with that extension, so that "city_blue~1" with ".str" is
// "city_blues_redfarn.str".
#pragma once
#include <cstddef>

namespace dos_layer {

// The list cell and the name field, in characters.
constexpr size_t list_cell_length = 15;
constexpr size_t name_field_length = 14;

// The alias with `number` of a name as the programs see it (CP437, `length` bytes) into
// `out` (16 bytes). Characters that could not be typed back into a name field (CP437 200
// and up, the stand-in among them, control glyphs, ".", "\", "/" and the characters DOS
// refuses in names) become "_".
// Returns the length of the part before the extension, 0 when no alias with that number
// fits.
size_t alias_name(const char* shown, size_t length, unsigned number, char* out);

// A directory search of the current folder starts: its aliases replace those of the last
// one, which are the names typed until the next.
void start_alias_listing();

// The name a directory search lists for a host name of the current folder: `shown` (the
// name as the programs see it) when it fits its cell and can be typed, else its alias, which is
// kept for the names typed later. A name for which no alias can be made or kept is listed cut to
// its cell with a "~" at the end. `out` has 16 bytes.
void listed_name(const char* host, const char* shown, char* out);

// The host name that a typed name of the current folder (CP437, no directory part) stands
// for through an alias of the last listing there (after a listing of every file when the
// last was of another folder), into `out` of `size` bytes. False when the name is no alias.
bool alias_host_name(const char* typed, char* out, size_t size);

}  // namespace dos_layer
