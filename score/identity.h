// Identity: the General MIDI instrument names, part names made unique, and text from a
// MIDI file's bytes as UTF-8.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "score_model.h"

// The General MIDI name of `program` (0 to 127); empty outside.
std::string_view gm_instrument_name(int program);

// Text bytes of a file as UTF-8: kept when they are UTF-8 already, else read as Latin-1;
// control characters dropped, blanks at both ends trimmed.
std::string text_as_utf8(std::string_view bytes);

// Parts of one name get " 1", " 2" and so on after it, in order.
void number_same_names(std::vector<ScorePart>& parts);
