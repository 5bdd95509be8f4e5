// Pitch names, positions and note values of stream-file notes.
#include "music_text.h"

#include "notation_settings.h"

namespace {

const char* const sharp_names[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                     "F#", "G",  "G#", "A",  "A#", "B"};
const char* const flat_names[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                    "Gb", "G",  "Ab", "A",  "Bb", "B"};

// The values the beat table does not hold, in 128th notes (a dotted sixty-fourth is three).
struct NoteValue {
    int parts;
    const char* name;
};
const NoteValue other_values[] = {
    {2, "Sixty-fourth Note"},  {3, "Dotted Sixty-fourth Note"},
    {4, "Thirty-second Note"}, {6, "Dotted Thirty-second Note"},
    {128, "Whole Note"},       {192, "Dotted Whole Note"},
};

// Rounds toward minus infinity where plain division rounds toward zero, so values below zero keep
// a remainder from 0 to b - 1. With b = 2520, a = -1 gives -1, not 0.
int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

std::string pitch_name(int pitch, bool flats) {
    const int64_t note = int64_t{pitch} + 60;
    const int64_t octave = floor_div(note, 12) - 1;
    // The floored quotient keeps the index in 0 to 11 below note 0 too: pitch -61 is note -1, step
    // 11, octave -2, so "B-2".
    const int64_t step = note - floor_div(note, 12) * 12;
    return std::string((flats ? flat_names : sharp_names)[step]) + std::to_string(octave);
}

Position position_of(int64_t start, std::optional<int64_t> bar_length) {
    Position p{0, 0, 0, false};
    int64_t within = start;
    // A missing, zero or negative bar length leaves bar at 0 and in_bars false, which also keeps
    // the division from dividing by zero.
    if (bar_length && *bar_length > 0) {
        p.in_bars = true;
        p.bar = floor_div(start, *bar_length) + 1;
        within = start - (p.bar - 1) * *bar_length;
    }
    // With bars of 10080 units, start 23310 is bar 3 with 3150 left, so beat 2 and 630 units:
    // "3:2+630".
    p.beat = floor_div(within, 2520) + 1;
    p.units = within - (p.beat - 1) * 2520;
    return p;
}

std::string position_text(const Position& p) {
    const std::string beat = std::to_string(p.beat) + "+" + std::to_string(p.units);
    return p.in_bars ? std::to_string(p.bar) + ":" + beat : "beat " + beat;
}

const char* note_value_name(int64_t units, int16_t beat) {
    if (beat < 0 || beat > 7 || units <= 0) return nullptr;
    // units / 2520 beats of beat_length 32nds: a value of v 128ths when units x 4 x
    // beat_length equals 2520 x v.
    const int64_t scaled = units * 4 * beat_length[beat];
    // A remainder means no whole number of 128ths. With a beat_length of 8, 1890 units give 60480
    // / 2520 = 24 parts, while 100 units give 3200 and no name.
    if (scaled % 2520 != 0) return nullptr;
    const int64_t parts = scaled / 2520;
    for (int i = 0; i < 8; ++i)
        if (parts == int64_t{4} * beat_length[i]) return beat_names[i];
    for (const NoteValue& v : other_values)
        if (parts == v.parts) return v.name;
    return nullptr;
}

const char* beat_text(int16_t beat) {
    return beat >= 0 && beat < 8 ? beat_names[beat] : nullptr;
}

const char* key_text(int16_t key_signature) {
    return key_signature >= -5 && key_signature <= 5 ? key_names[key_signature + 5] : nullptr;
}
