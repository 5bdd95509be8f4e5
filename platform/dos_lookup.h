// Name resolution of the DOS file layer: the host path a typed DOS name refers to.
#pragma once
#include <cstdint>

namespace dos_layer {

enum class Lookup : uint8_t { found, last_missing, failed };

// What a name is looked up for.
enum class NameUse : uint8_t {
    // A file to read: any entry that matches without regard to case.
    input,
    // A file to write (and the file whose earlier settings it takes over): the last
    // component matches another entry without regard to case only when every entry of the
    // folder whose base (the part before the last dot) is the wanted one without regard to
    // case has the same base, byte for byte: one song's files. Beside "Song.mid" and
    // "song.mid", "Song.str" never finds "song.str", the other song's.
    output,
    // A host path taken exactly: no match without regard to case, no alias.
    exact,
};

// Finds the entry a DOS name refers to, as typed or else component by component without
// regard to case; a name of the current folder that names no entry may be an alias of a
// long name (dos_aliases.h). `path` (room for path_size bytes) receives the path found; with
// last_missing, every directory was found and the last component is kept as typed, or as
// the long name its alias stands for.
Lookup resolve_name(const char* name, char* path, NameUse use = NameUse::input);

}  // namespace dos_layer
