// The key decoder on arbitrary terminal input. The first byte sets the decoder up: bit 0
// UTF-8 (else Latin-1 as an 8-bit codeset), bits 1 to 3 a pause before every n-th byte
// longer than the escape delay (0: none), bits 4 and 5 the escape delay (0, 25, 100 or
// 1000 ms). The other bytes are the input, decoded twice: both runs must agree, every key
// must have a byte of its own, and every keystroke must be one the keyboard service gives.
#include <cstdio>

#include "cp437.h"
#include "fuzz_target.h"
#include "key_decoder.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int pause_every = 0;
    int escape_ms = 0;
    bool paused = false;  // the pause before data[at] has passed
    bool ended = false;
};

int next_byte(void* context, int wait_ms) {
    Input& in = *static_cast<Input*>(context);
    if (in.at >= in.size) {
        if (wait_ms < 0) in.ended = true;
        return -1;
    }
    if (in.pause_every > 0 && in.at > 0 && in.at % in.pause_every == 0 && !in.paused) {
        in.paused = true;
        if (wait_ms >= 0 && wait_ms <= in.escape_ms) return -1;
    }
    in.paused = false;
    return in.data[in.at++];
}

constexpr int most_keys = 4096;

// Decodes the whole input into `keys`; returns the count, or -1 with `fault` set.
int decode(const uint8_t* data, size_t size, KeyStroke* keys, const char** fault) {
    static const int delays[4] = {0, 25, 100, 1000};
    Input in{data + 1, size - 1};
    in.pause_every = (data[0] >> 1) & 7;
    in.escape_ms = delays[(data[0] >> 4) & 3];
    KeyDecoder d;
    d.next = next_byte;
    d.context = &in;
    d.escape_ms = in.escape_ms;
    d.utf8 = (data[0] & 1) != 0;
    for (int b = 0x80; b < 0x100; ++b)
        d.eight_bit[b - 0x80] = static_cast<int16_t>(cp437_from_unicode(b));
    int count = 0;
    for (;;) {
        const KeyStroke k = d.read();
        if (in.ended) return count;
        // A byte read ahead starts the next key, so each key has a byte of its own.
        if (count >= most_keys || static_cast<size_t>(count) >= in.at) {
            *fault = "more keys than bytes";
            return -1;
        }
        keys[count++] = k;
        if (k.ascii == 0 && k.scan == 0) *fault = "a keystroke without ASCII byte or scan code";
        if (k.ascii == 0x7F) *fault = "DEL as a key: Backspace is 8";
        if (k.ascii >= 0x80 && (k.scan != 0 || k.ascii >= 200))
            *fault = "a character in the key table's codes";
        if (*fault) return -1;
    }
}

}  // namespace

const char* fuzz_check(const uint8_t* data, size_t size) {
    if (size < 1 || size > most_keys) return nullptr;
    static KeyStroke first[most_keys], second[most_keys];
    const char* fault = nullptr;
    const int n = decode(data, size, first, &fault);
    if (n < 0) return fault;
    if (static_cast<size_t>(n) > size - 1) return "more keys than bytes";
    const int m = decode(data, size, second, &fault);
    if (m != n) return fault ? fault : "a second run gave another number of keys";
    for (int i = 0; i < n; ++i)
        if (first[i].ascii != second[i].ascii || first[i].scan != second[i].scan)
            return "a second run gave other keys";
    return nullptr;
}
