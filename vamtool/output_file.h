// Files the tool writes, written whole or not at all.
#pragma once
#include <string>
#include <string_view>

// Writes `data` to a temporary file beside `path` and renames it over `path` once it is
// complete. A symbolic link at `path` is replaced, never written through; an existing
// file keeps its permissions. The signals are held while the temporary file exists, so
// none leaves it behind; it is named as the DOS layer's are, so that a run of the suite
// in that directory removes it after a kill -9. False, with `error` set and nothing changed, on
// failure.
bool write_output_file(const std::string& path, std::string_view data, std::string& error);

// Writes `data` to standard output (an output named "-"); false, with `error` set, when
// it does not all go.
bool write_standard_output(std::string_view data, std::string& error);

// True when both names lead to one existing file.
bool same_file(const std::string& a, const std::string& b);

// `input` with its extension (after the last dot of the last component) replaced by
// `extension` (".mid"), or with `extension` appended when it has none.
std::string beside(const std::string& input, const char* extension);
