// Name resolution of the DOS file layer: the host path a typed DOS name refers to.
#pragma once
#include <cstdint>

namespace dos_layer {

enum class Lookup : uint8_t { found, last_missing, failed };

// Finds the entry a DOS name refers to, as typed or else component by component without
// regard to case; a name of the current folder that names no entry may be an alias of a
// long name (dos_aliases.h). `path` (room for path_size bytes) receives the path found; with
// last_missing, every directory was found and the last component is kept as typed, or as
// the long name its alias stands for.
Lookup resolve_name(const char* name, char* path);

}  // namespace dos_layer
