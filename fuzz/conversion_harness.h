// The whole conversion of one input file, as the converter runs it, with checks on the
// stream file it writes. Shared by the fuzz targets and the corpus replay.
#pragma once
#include <cstddef>
#include <cstdint>

// Converts `size` bytes as an input file of this build's kind. Returns nullptr when all
// went well, otherwise a description of what went wrong.
const char* convert_input(const uint8_t* data, size_t size);
