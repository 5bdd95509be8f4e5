// The checks of a score a fuzz target made: within its size bound, and valid against the
// MusicXML 3.1 schema (the one the build takes out of MuseScore, where it has it; a
// well-formed XML document otherwise).
#pragma once
#include <cstdint>
#include <string>

// Returns nullptr when `xml`, the score of an input of `input_bytes` bytes with `notes`
// notes, is valid and no larger than 16 MiB, 256 bytes a byte and 1 KiB a note of its
// input; otherwise what is wrong (the schema's first complaint on standard error).
const char* score_fault(const std::string& xml, size_t input_bytes, int64_t notes);
