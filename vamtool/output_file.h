// Files the tool writes, written whole or not at all.
#pragma once
#include <functional>
#include <string>
#include <string_view>

// Writes `data` to a temporary file beside `path` and renames it over `path` once it is
// complete. A symbolic link at `path` is replaced, never written through; an existing
// file keeps its permissions. The signals are held while the temporary file exists, so
// none leaves it behind; it is named as the DOS layer's are, so that a run of the suite
// in that directory removes it after a kill -9. False, with `error` set and nothing changed, on
// failure.
bool write_output_file(const std::string& path, std::string_view data, std::string& error);

// True when both names lead to one existing file.
bool same_file(const std::string& a, const std::string& b);

// `input` with its extension (after the last dot of the last component) replaced by
// `extension` (".mid"), or with `extension` appended when it has none.
std::string beside(const std::string& input, const char* extension);

// The same for data made as it is written: `produce` hands each part to the function it is
// given, which is false when the write failed; `produce` is false when it did not finish
// (then nothing is changed). Holds the signals for as long as `produce` runs.
using PartsWriter = std::function<bool(const std::function<bool(std::string_view)>& write)>;
bool write_output_file_in_parts(const std::string& path, const PartsWriter& produce,
                                std::string& error);
