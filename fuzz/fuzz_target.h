// The check that a fuzz target and the replay of its corpus run on each input.
#pragma once
#include <cstddef>
#include <cstdint>

// Returns nullptr when the input was handled well, otherwise what went wrong.
const char* fuzz_check(const uint8_t* data, size_t size);
