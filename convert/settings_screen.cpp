// The settings screen: the six notation settings above the track table, the test of the
// time signature against the beat, and the settings' way into and out of the stream
// header.
#include "settings_screen.h"

#include "converter.h"
#include "fields.h"
#include "main_flow.h"

// Edits the six notation settings together with the track table on one screen and turns the result
// into stream header fields. The settings are held as indexes into the text tables, and the counts
// for the header are parsed from those same texts. edit_settings draws everything, passes the
// cursor between settings_fields and track_rows until Esc, fills the header, and goes on to the
// save question only once the time signature fits the beat. load_settings and offer_settings go
// the other way, from a stored header or an input's offer back to indexes.
const char* const key_names[11] = {"5 Flats", "4 Flats",  "3 Flats",  "2 Flats",  "1 Flat",  "None",
                                   "1 Sharp", "2 Sharps", "3 Sharps", "4 Sharps", "5 Sharps"};
const char* const beat_names[8] = {
    "Sixteenth Note", "Dotted Sixteenth Note", "Eighth Note", "Dotted Eighth Note",
    "Quarter Note",   "Dotted Quarter Note",   "Half Note",   "Dotted Half Note"};
const char* const bars_names[8] = {"1", "2", "3", "4", "5", "6", "7", "8"};
const char* const numerator_names[12] = {"1", "2", "3", "4",  "5",  "6",
                                         "7", "8", "9", "10", "11", "12"};
// Each entry divides 32, so the 32 / denominator in time_signature_is_legal is exact.
const char* const denominator_names[6] = {"1", "2", "4", "8", "16", "32"};
// Index and number differ here: index 4 stands for 10 staves, so a stored count has to go through
// index_of.
const char* const staves_names[11] = {"6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"};
const int16_t beat_length[8] = {2, 3, 4, 6, 8, 12, 16, 24};
const char illegal_time_signature_message[] = "Illegal time signature for the given beat.";

namespace {

// Where a field goes on a key: another field, or out of the settings area.
constexpr int8_t leave_up = -1;
constexpr int8_t leave_down = -2;

// One row of the table that drives drawing and editing. The index is a pointer to member, so the
// same constant table serves whichever NotationSettings is passed in.
struct SettingField {
    const char* const* names;
    int16_t count;
    int16_t width;
    int column;
    int row;
    int16_t NotationSettings::*index;
    int8_t side;  // Left or Right
    int8_t up;
    int8_t down;
};

// The fields in their numbering: key signature, bars per line, beat, numerator,
// denominator, maximum staves per page.
const SettingField setting_fields[6] = {
    {key_names, 11, 10, 16, 2, &NotationSettings::key_index, 1, leave_up, 2},
    {bars_names, 8, 1, 65, 2, &NotationSettings::bars_index, 0, leave_up, 5},
    {beat_names, 8, 21, 16, 4, &NotationSettings::beat_index, 5, 0, 3},
    {numerator_names, 12, 2, 16, 6, &NotationSettings::numerator_index, 5, 2, 4},
    {denominator_names, 6, 2, 16, 7, &NotationSettings::denominator_index, 5, 3, leave_down},
    {staves_names, 11, 2, 65, 4, &NotationSettings::staves_index, 2, 1, leave_down},
};

// These numbers are positions in setting_fields, and its side, up and down entries use them too;
// moving a row means changing all of them together.
constexpr int16_t field_key = 0;
constexpr int16_t field_bars = 1;
constexpr int16_t field_beat = 2;
constexpr int16_t field_numerator = 3;
constexpr int16_t field_denominator = 4;
constexpr int16_t field_staves = 5;

// The decimal number a table text stands for.
int16_t number_of(const char* text) {
    // Stops at the first character that is no digit: "16" gives 1, then 16, and a text without a
    // leading digit gives 0.
    int16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = static_cast<int16_t>(value * 10 + (*text - '0'));
    return value;
}

// The index of the text that stands for `value`, or -1 when the table has none.
int16_t index_of(const char* const* names, int16_t count, int16_t value) {
    for (int16_t i = 0; i < count; ++i)
        if (number_of(names[i]) == value) return i;
    return -1;
}

// The shown text of a field; an index outside the table shows the first text.
const char* text_of(const SettingField& f, const NotationSettings& n) {
    const int16_t i = n.*f.index;
    return f.names[i >= 0 && i < f.count ? i : 0];
}

// Goes through text_of, so an index outside the table yields the first number, such as 6 for the
// staves.
int16_t number_in(const SettingField& f, const NotationSettings& n) {
    return number_of(text_of(f, n));
}

void print_label(Screen& s, int column, int row, const char* label) {
    set_colour(s, 2);
    move_cursor(s, column, row);
    print_text(s, label);
}

void print_value(Screen& s, const SettingField& f, const NotationSettings& n) {
    set_colour(s, 7);
    move_cursor(s, f.column, f.row);
    print_text(s, text_of(f, n));
}

// Low byte first; the cast brings back the sign, so the bytes FE FF give -2.
int16_t stored_word(const uint8_t* bytes, int offset) {
    return static_cast<int16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Stores `index` into the setting unless the stored value had no entry (-1).
void keep_or_take(int16_t& setting, int16_t index) {
    if (index >= 0) setting = index;
}

}  // namespace

void draw_settings(Screen& s, const NotationSettings& n) {
    print_label(s, 0, 2, "Key Signature:");
    print_value(s, setting_fields[field_key], n);
    print_label(s, 0, 4, "Beat:");
    print_value(s, setting_fields[field_beat], n);
    print_label(s, 40, 2, "Bars Per Line:");
    print_value(s, setting_fields[field_bars], n);
    print_label(s, 0, 6, "Time Signature:");
    print_value(s, setting_fields[field_numerator], n);
    print_value(s, setting_fields[field_denominator], n);
    print_label(s, 40, 4, "Maximum Staves per Page:");
    print_value(s, setting_fields[field_staves], n);
}

uint16_t settings_fields(Screen& s, NotationSettings& n, int16_t field) {
    // A field number outside the table starts at the key signature.
    if (field < 0 || field > field_staves) field = field_key;
    for (;;) {
        const SettingField& f = setting_fields[field];
        uint16_t key = 0;
        // choice_field is given the last valid index, not the count. Its result is stored before
        // the key is examined, so leaving with Esc keeps it as well.
        n.*f.index = choice_field(s, f.names, n.*f.index, static_cast<int16_t>(f.count - 1),
                                  f.width, f.column, f.row, &key);
        // Any key not handled below leaves next unchanged, and the same field is edited again.
        int8_t next = static_cast<int8_t>(field);
        if (key == Esc) return Esc;
        // With two columns, Left and Right lead to the same place. The way back can differ: the
        // numerator leads to the staves field, which leads to the beat.
        if (key == Left || key == Right) next = f.side;
        if (key == Up) next = f.up;
        if (key == Down) next = f.down;
        if (next == leave_up) return Up;
        if (next == leave_down) return Down;
        field = next;
    }
}

void fill_stream_header(const NotationSettings& n, const TrackTable& t, StreamHeader& header,
                        int16_t* track_staves) {
    // Must be set before build_staff_list runs, which limits the staves it makes to this value.
    header.staves_per_page = number_in(setting_fields[field_staves], n);
    header.bars_per_line = number_in(setting_fields[field_bars], n);
    header.staff_count = build_staff_list(t, header, track_staves);
    // The beat is stored as its index, unlike the counts, which are stored as the numbers shown.
    header.beat = n.beat_index;
    // Index 5 is "None", so flats come out negative: index 3, "2 Flats", is stored as -2.
    header.key_signature = static_cast<int16_t>(n.key_index - 5);
    header.time_numerator = number_in(setting_fields[field_numerator], n);
    header.time_denominator = number_in(setting_fields[field_denominator], n);
}

bool time_signature_is_legal(int16_t beat_index, int16_t numerator, int16_t denominator) {
    if (beat_index < 0 || beat_index > 7) return false;
    // Accepting only table denominators also rules out a division by zero below.
    if (numerator < 1 || denominator < 1 || index_of(denominator_names, 6, denominator) < 0)
        return false;
    // u is the beat, d the counted unit and m the whole bar, all in thirty-second notes. With a
    // quarter beat (8), 4/4 gives d = 8 and m = 32 and passes; 3/8 gives d = 4 and m = 12, and 12
    // % 8 leaves 4, so it is refused. With a dotted quarter (12), 6/8 gives 4 and 24 and passes.
    const int u = beat_length[beat_index];
    const int d = 32 / denominator;
    const int m = d * numerator;
    auto one_divides_other = [](int a, int b) { return a >= b ? a % b == 0 : b % a == 0; };
    return one_divides_other(m, u) && one_divides_other(d, u);
}

void load_settings(NotationSettings& n, const uint8_t* header_bytes, int count_read) {
    // The seven words read below take up 14 bytes; the first, the staff count, is no setting and
    // is skipped.
    if (header_bytes == nullptr || count_read < 14) return;
    const int16_t staves = stored_word(header_bytes, 2);
    const int16_t bars = stored_word(header_bytes, 4);
    const int16_t beat = stored_word(header_bytes, 6);
    const int16_t key = stored_word(header_bytes, 8);
    const int16_t numerator = stored_word(header_bytes, 10);
    const int16_t denominator = stored_word(header_bytes, 12);
    keep_or_take(n.staves_index, index_of(staves_names, 11, staves));
    keep_or_take(n.bars_index, index_of(bars_names, 8, bars));
    // The stored beat is already an index, so a range check replaces the table search.
    keep_or_take(n.beat_index, beat >= 0 && beat < 8 ? beat : int16_t{-1});
    keep_or_take(n.key_index, key >= -5 && key <= 5 ? static_cast<int16_t>(key + 5) : int16_t{-1});
    keep_or_take(n.numerator_index, index_of(numerator_names, 12, numerator));
    keep_or_take(n.denominator_index, index_of(denominator_names, 6, denominator));
}

void offer_settings(NotationSettings& n, const ReaderOffers& o) {
    if (o.key_given && o.key_signature >= -5 && o.key_signature <= 5)
        n.key_index = static_cast<int16_t>(o.key_signature + 5);
    // The key signature above is taken independently; an input without a time signature can still
    // set it.
    if (!o.time_given) return;
    const int16_t numerator = index_of(numerator_names, 12, o.numerator);
    const int16_t denominator = index_of(denominator_names, 6, o.denominator);
    if (numerator < 0 || denominator < 0 || o.beat_index < 0 || o.beat_index > 7) return;
    // Nothing is assigned until the test has passed, so beat, numerator and denominator change
    // together or not at all.
    if (!time_signature_is_legal(o.beat_index, o.numerator, o.denominator)) return;
    n.beat_index = o.beat_index;
    n.numerator_index = numerator;
    n.denominator_index = denominator;
}

uint16_t edit_settings(Converter& c) {
    Screen& s = c.screen;
    Conversion& conv = c.conversion;
    draw_settings(s, c.settings);
    // The settings carry over from the file before, but the clefs start again from None.
    reset_clefs(c.tracks);
    draw_track_table(s, c.tracks, conv.file.track_records, &conv.offers);
    show_esc_hint(c);
    for (;;) {
        // Starting with Down makes the first pass enter at the key signature.
        uint16_t key = Down;
        while (key != Esc) {
            // Leaving the track table downwards wraps round to the first field; leaving it upwards
            // enters at the denominator, the lowest field on the left. In the same way, Up from
            // the settings enters the table at its last row, 23.
            key = settings_fields(s, c.settings, key == Down ? field_key : field_denominator);
            if (key == Esc) break;
            key = track_rows(s, c.tracks, key == Down ? 0 : 23);
        }
        // Esc ends the editing without discarding it. The names are copied first because
        // fill_stream_header hands the track table on to build_staff_list.
        copy_track_names(c.tracks, conv.file.track_records);
        fill_stream_header(c.settings, c.tracks, conv.stream_header, conv.track_staves);
        const StreamHeader& h = conv.stream_header;
        // Tests the header's values, since the function expects the numbers themselves and not
        // table indexes.
        if (time_signature_is_legal(h.beat, h.time_numerator, h.time_denominator))
            return ask_save(c);
        // After a refusal the outer loop starts again at the key signature with all choices kept,
        // so the user can correct them.
        set_colour(s, 3);
        move_cursor(s, 0, 24);
        clear_to_eol(s);
        move_cursor(s, 0, 24);
        print_text(s, illegal_time_signature_message);
        print_text(s, " Press any key.");
        read_key(s);
        show_esc_hint(c);
    }
}
