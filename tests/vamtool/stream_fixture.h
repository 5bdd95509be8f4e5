// Stream files for the tool's tests, laid out byte by byte: the 254-byte header, then a
// note list per staff, each ended by ten 0xFF bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "files.h"

namespace tool_test {

struct Note {
    int16_t pitch;
    int32_t start;
    int32_t duration;
};

struct Staff {
    char clef;         // the stored letter
    std::string name;  // up to seven bytes
    char part = 0;     // byte 7: 0, '1' or '2'
    std::vector<Note> notes;
};

struct StreamFixture {
    int staff_count = -1;  // -1: the number of staves
    int staves_per_page = 10;
    int bars_per_line = 3;
    int beat = 4;
    int key_signature = 0;
    int numerator = 4;
    int denominator = 4;
    std::vector<Staff> staves;

    Bytes bytes() const {
        Bytes b(254, 0);
        auto put16 = [&b](size_t at, int v) {
            b[at] = static_cast<uint8_t>(v & 0xFF);
            b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
        };
        put16(0, staff_count < 0 ? static_cast<int>(staves.size()) : staff_count);
        put16(2, staves_per_page);
        put16(4, bars_per_line);
        put16(6, beat);
        put16(8, key_signature);
        put16(10, numerator);
        put16(12, denominator);
        for (size_t i = 0; i < staves.size() && i < 24; ++i) {
            b[14 + i] = static_cast<uint8_t>(staves[i].clef);
            for (size_t k = 0; k < 7 && k < staves[i].name.size(); ++k)
                b[38 + 8 * i + k] = static_cast<uint8_t>(staves[i].name[k]);
            b[38 + 8 * i + 7] = static_cast<uint8_t>(staves[i].part);
        }
        for (const Staff& s : staves) {
            for (const Note& n : s.notes) {
                b.push_back(static_cast<uint8_t>(n.pitch & 0xFF));
                b.push_back(static_cast<uint8_t>((n.pitch >> 8) & 0xFF));
                for (int32_t v : {n.start, n.duration})
                    for (int i = 0; i < 4; ++i)
                        b.push_back(
                            static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
            }
            b.insert(b.end(), 10, 0xFF);
        }
        return b;
    }
};

}  // namespace tool_test
