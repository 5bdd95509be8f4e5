// Scripted keys for the memory back end.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "bios_memory.h"
#include "screen.h"

// Queues keys by their key codes as the keyboard delivers them: the extended keys of the
// key table (arrows, PgUp, F1, Alt1, Shift+Tab ...) by their scan codes, the rest as ASCII.
void push_keys(MemoryBios& bios, std::initializer_list<uint16_t> keys);
void push_repeated(MemoryBios& bios, uint16_t key, int times);
