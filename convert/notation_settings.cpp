// The notation settings' tables, the time-signature test against the beat, and the
// settings' way into and out of the stream header.
#include "notation_settings.h"

// The tables serve the screen and the stream header alike: a setting is kept as an index into one
// of them, and for bars, staves and the time signature the header's number is parsed from the
// chosen text. Changing a text therefore changes the number stored. Keys run from five flats to
// five sharps with "None" at index 5, so the signed key signature is the index minus 5.
const char* const key_names[11] = {"5 Flats", "4 Flats",  "3 Flats",  "2 Flats",  "1 Flat",  "None",
                                   "1 Sharp", "2 Sharps", "3 Sharps", "4 Sharps", "5 Sharps"};
const char* const beat_names[8] = {
    "Sixteenth Note", "Dotted Sixteenth Note", "Eighth Note", "Dotted Eighth Note",
    "Quarter Note",   "Dotted Quarter Note",   "Half Note",   "Dotted Half Note"};
const char* const bars_names[8] = {"1", "2", "3", "4", "5", "6", "7", "8"};
const char* const numerator_names[12] = {"1", "2", "3", "4",  "5",  "6",
                                         "7", "8", "9", "10", "11", "12"};
const char* const denominator_names[6] = {"1", "2", "4", "8", "16", "32"};
const char* const staves_names[11] = {"6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"};
const int16_t beat_length[8] = {2, 3, 4, 6, 8, 12, 16, 24};
const char illegal_time_signature_message[] = "Illegal time signature for the given beat.";

namespace {

// The decimal number a table text stands for.
int16_t number_of(const char* text) {
    // Reading stops at the first character that is not a digit: "12" gives 1, then 1 * 10 + 2 =
    // 12. A text without leading digits gives 0.
    int16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = static_cast<int16_t>(value * 10 + (*text - '0'));
    return value;
}

// The number of the chosen text; an index outside the table stands for the first text,
// as the screen shows it.
int16_t number_at(const char* const* names, int16_t count, int16_t index) {
    return number_of(names[index >= 0 && index < count ? index : 0]);
}

// The index of the text that stands for `value`, or -1 when the table has none.
int16_t index_of(const char* const* names, int16_t count, int16_t value) {
    // Among the denominators, 8 gives index 3 and 5 gives -1.
    for (int16_t i = 0; i < count; ++i)
        if (number_of(names[i]) == value) return i;
    return -1;
}

// The low byte comes first, and the cast restores the sign: bytes FB FF make 0xFFFB, which is -5.
// The caller makes sure that both bytes are there.
int16_t stored_word(const uint8_t* bytes, int offset) {
    return static_cast<int16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Stores `index` into the setting unless the stored value had no entry (-1).
void keep_or_take(int16_t& setting, int16_t index) {
    if (index >= 0) setting = index;
}

}  // namespace

void fill_stream_header(const NotationSettings& n, const TrackTable& t, StreamHeader& header,
                        int16_t* track_staves) {
    header.staves_per_page = number_at(staves_names, 11, n.staves_index);
    header.bars_per_line = number_at(bars_names, 8, n.bars_index);
    header.staff_count = build_staff_list(t, header, track_staves);
    header.beat = n.beat_index;
    // Index 0, "5 Flats", becomes -5 and index 10, "5 Sharps", becomes 5.
    header.key_signature = static_cast<int16_t>(n.key_index - 5);
    header.time_numerator = number_at(numerator_names, 12, n.numerator_index);
    header.time_denominator = number_at(denominator_names, 6, n.denominator_index);
}

bool time_signature_is_legal(int16_t beat_index, int16_t numerator, int16_t denominator) {
    if (beat_index < 0 || beat_index > 7) return false;
    // The table test must come before the division below: it leaves only divisors of 32, so d is
    // exact and at least 1, and no remainder is taken by zero.
    if (numerator < 1 || denominator < 1 || index_of(denominator_names, 6, denominator) < 0)
        return false;
    const int u = beat_length[beat_index];
    const int d = 32 / denominator;
    // All three lengths are in thirty-second notes: u is the beat, d the counted unit and m the
    // whole bar. For 6/8 on a dotted quarter, u = 12, d = 4 and m = 24, which passes. For 3/4 on
    // the same beat, m = 24 fits but d = 8 and 12 do not divide, so it is refused.
    const int m = d * numerator;
    auto one_divides_other = [](int a, int b) { return a >= b ? a % b == 0 : b % a == 0; };
    return one_divides_other(m, u) && one_divides_other(d, u);
}

bool load_settings(NotationSettings& n, const uint8_t* header_bytes, int count_read) {
    // The last word read lies at offset 12 and ends with byte 13, so 14 bytes are enough.
    if (header_bytes == nullptr || count_read < stored_settings_bytes) return false;
    const int16_t staves = stored_word(header_bytes, 2);
    const int16_t bars = stored_word(header_bytes, 4);
    const int16_t beat = stored_word(header_bytes, 6);
    const int16_t key = stored_word(header_bytes, 8);
    const int16_t numerator = stored_word(header_bytes, 10);
    const int16_t denominator = stored_word(header_bytes, 12);
    keep_or_take(n.staves_index, index_of(staves_names, 11, staves));
    keep_or_take(n.bars_index, index_of(bars_names, 8, bars));
    // Beat and key are stored as numbers, not as table texts, so a range test takes the place of
    // the lookup; a key of -3 becomes index 2, "3 Flats".
    keep_or_take(n.beat_index, beat >= 0 && beat < 8 ? beat : int16_t{-1});
    keep_or_take(n.key_index, key >= -5 && key <= 5 ? static_cast<int16_t>(key + 5) : int16_t{-1});
    keep_or_take(n.numerator_index, index_of(numerator_names, 12, numerator));
    keep_or_take(n.denominator_index, index_of(denominator_names, 6, denominator));
    return true;
}

void offer_settings(NotationSettings& n, const ReaderOffers& o) {
    if (o.key_given && o.key_signature >= -5 && o.key_signature <= 5)
        n.key_index = static_cast<int16_t>(o.key_signature + 5);
    if (!o.time_given) return;
    const int16_t numerator = index_of(numerator_names, 12, o.numerator);
    const int16_t denominator = index_of(denominator_names, 6, o.denominator);
    // Every test comes before the first assignment, so the beat and both parts of the time
    // signature change together or not at all. A key taken above stays even when the time
    // signature is refused.
    if (numerator < 0 || denominator < 0 || o.beat_index < 0 || o.beat_index > 7) return;
    if (!time_signature_is_legal(o.beat_index, o.numerator, o.denominator)) return;
    n.beat_index = o.beat_index;
    n.numerator_index = numerator;
    n.denominator_index = denominator;
}
