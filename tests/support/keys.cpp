/*
 * Turns key codes into queued keystrokes, searching the key table before falling back to ASCII.
 */
#include "keys.h"

namespace {

void push_key(MemoryBios& bios, uint16_t key) {
    // A zero scan code ends the table; the first match wins.
    for (const KeyPair* k = converter_key_table; k->scan != 0; ++k) {
        if (k->code == key) {
            bios.push_scan(k->scan);
            return;
        }
    }
    // Only the low byte survives: 0x141 would queue 0x41.
    bios.push_ascii(static_cast<uint8_t>(key));
}

}  // namespace

void push_keys(MemoryBios& bios, std::initializer_list<uint16_t> keys) {
    for (uint16_t k : keys) push_key(bios, k);
}

void push_repeated(MemoryBios& bios, uint16_t key, int times) {
    for (int i = 0; i < times; ++i) push_key(bios, key);
}
