// The names of the DOS file layer: DOS names turned into host paths, host names into the
// names the programs see, and the two compared without regard to case.
#pragma once
#include <cstddef>

namespace dos_layer {

// Compares the terminated name `a` with `b` (of `b_length` bytes), CP437 letters folded.
bool same_without_case(const char* a, const char* b, size_t b_length);

// A host name as the programs see it, into `out` (room for `length` + 1 bytes): UTF-8 turned
// into CP437, a character CP437 lacks shown as the stand-in; a name that is not valid UTF-8
// byte for byte. Returns false when the name cannot be typed back: it needed a stand-in or a
// glyph of the control range.
bool program_name(const char* host, size_t length, char* out);

// Turns a DOS name into a path (room for path_size bytes): backslashes become slashes, and
// the CP437 characters past ASCII their UTF-8 form. Fails for an empty or overlong name, a
// drive prefix, wildcards and the other characters DOS refuses in names.
bool translate_name(const char* name, char* path);

}  // namespace dos_layer
