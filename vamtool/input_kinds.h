// The kinds of input convert and musicxml take, known by their contents: a Texture song or
// pattern or a MIDI file, and the stream files that are none of them.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "input_kind.h"

// The input's kind by content, else by the extension of `shown` (its name as given); a
// notice when they disagree. Empty with `failure` set when neither knows it.
std::optional<InputKind> kind_of(const std::string& path, const std::string& shown,
                                 std::vector<std::string>& notices, std::string& failure);

// True for a file convert takes: not named .str, and a Texture song or pattern or a MIDI
// file by its contents, or by its extension when the contents do not show it and it is
// no stream file.
bool is_convertible(const std::string& input);
