// The settings area: its painting, the fields' navigation, the time-signature test and
// the settings' way into and out of the stream header.
#include "settings_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "script.h"

namespace {

// Drives the settings area on a simulated BIOS: a test queues keys, lets settings_fields read
// them, then looks at the character cells or at the six settings. Each setting is held as an index
// into a table, not as its value, and field_values puts the indexes into field order so that one
// array comparison covers them all. The header tests turn numbers in 14 little-endian bytes into
// indexes with load_settings, and back with fill_stream_header. settings_fields returns on Esc, or
// on Up or Down at the edge of the area, so the key scripts end in Esc.
struct SettingsScreen : ::testing::Test {
    MemoryBios bios;
    Screen screen = converter_screen(bios);
    NotationSettings settings;
    void SetUp() override { screen_open(screen, false); }
};

// The six indexes in field order: key, bars, beat, numerator, denominator, staves.
std::array<int16_t, 6> field_values(const NotationSettings& n) {
    // Bars come before beat here, but a NotationSettings in braces takes beat before bars, so the
    // two lists cannot be copied into each other as they stand.
    return {n.key_index,       n.bars_index,        n.beat_index,
            n.numerator_index, n.denominator_index, n.staves_index};
}

TEST_F(SettingsScreen, FreshStartShowsTheDefaultsInPlace) {
    // Default settings hold the indexes 5, 2, 4, 3, 2, 4 in field order, which the tables turn
    // into None, 3, Quarter Note, 4, 4 and 10.
    draw_settings(screen, settings);
    EXPECT_EQ(cells(bios, 0, 2, 14), "Key Signature:");
    EXPECT_EQ(cells(bios, 16, 2, 5), "None ");
    EXPECT_EQ(cells(bios, 40, 2, 14), "Bars Per Line:");
    EXPECT_EQ(cells(bios, 65, 2, 2), "3 ");
    EXPECT_EQ(cells(bios, 0, 4, 5), "Beat:");
    EXPECT_EQ(cells(bios, 16, 4, 13), "Quarter Note ");
    EXPECT_EQ(cells(bios, 40, 4, 24), "Maximum Staves per Page:");
    EXPECT_EQ(cells(bios, 65, 4, 3), "10 ");
    EXPECT_EQ(cells(bios, 0, 6, 15), "Time Signature:");
    EXPECT_EQ(cells(bios, 16, 6, 2), "4 ");
    EXPECT_EQ(cells(bios, 16, 7, 2), "4 ");
    // Labels green, values light grey.
    EXPECT_EQ(bios.attr_at(0, 2), 0x02);
    EXPECT_EQ(bios.attr_at(40, 4), 0x02);
    EXPECT_EQ(bios.attr_at(16, 2), 0x07);
    EXPECT_EQ(bios.attr_at(16, 7), 0x07);
}

TEST_F(SettingsScreen, EachKeyMovesToItsFieldOrLeavesTheArea) {
    constexpr int up = -1, down = -2;
    struct Move {
        int16_t field;
        uint16_t key;
        int next;
    };
    const Move moves[] = {
        {0, Left, 1}, {0, Right, 1}, {0, Up, up}, {0, Down, 2},    {0, Enter, 0},
        {1, Left, 0}, {1, Right, 0}, {1, Up, up}, {1, Down, 5},    {1, Enter, 1},
        {2, Left, 5}, {2, Right, 5}, {2, Up, 0},  {2, Down, 3},    {2, Enter, 2},
        {3, Left, 5}, {3, Right, 5}, {3, Up, 2},  {3, Down, 4},    {3, Enter, 3},
        {4, Left, 5}, {4, Right, 5}, {4, Up, 3},  {4, Down, down}, {4, Enter, 4},
        {5, Left, 2}, {5, Right, 2}, {5, Up, 1},  {5, Down, down}, {5, Enter, 5},
    };
    // Each move gets its own BIOS, screen and settings: a leaving key ends the call with PgDn and
    // Esc unread, and these must not reach the next move.
    for (const Move& m : moves) {
        SCOPED_TRACE(::testing::Message() << "field " << m.field << " key " << m.key);
        MemoryBios b;
        Screen s = converter_screen(b);
        screen_open(s, false);
        NotationSettings n;
        // The key, then PgDn marks the field that has the focus next.
        push_keys(b, {m.key, PgDn, Esc});
        const uint16_t left_with = settings_fields(s, n, m.field);
        std::array<int16_t, 6> expected = field_values(NotationSettings{});
        if (m.next == up || m.next == down) {
            EXPECT_EQ(left_with, m.next == up ? Up : Down);
            EXPECT_EQ(b.key_next, 1);  // nothing read after the leaving key
        } else {
            EXPECT_EQ(left_with, Esc);
            // No default is the last index of its table, so PgDn adds exactly one without
            // wrapping.
            ++expected[m.next];
        }
        EXPECT_EQ(field_values(n), expected);
    }
}

TEST_F(SettingsScreen, PgUpAndPgDnWrapAroundEveryTable) {
    const int16_t last[6] = {10, 7, 7, 11, 5, 10};
    for (int16_t field = 0; field < 6; ++field) {
        SCOPED_TRACE(field);
        MemoryBios b;
        Screen s = converter_screen(b);
        screen_open(s, false);
        // With every index at 0, one PgUp has to step off the start of the table and come out at
        // its last entry.
        NotationSettings n{0, 0, 0, 0, 0, 0};
        push_keys(b, {PgUp, Esc});
        settings_fields(s, n, field);
        EXPECT_EQ(field_values(n)[field], last[field]);
        push_keys(b, {PgDn, Esc});
        settings_fields(s, n, field);
        EXPECT_EQ(field_values(n)[field], 0);
    }
}

TEST_F(SettingsScreen, DenominatorStepsFrom32To1AndBack) {
    settings.denominator_index = 5;
    draw_settings(screen, settings);
    push_keys(bios, {PgDn, Esc});
    settings_fields(screen, settings, 4);
    EXPECT_EQ(cells(bios, 16, 7, 2), "1 ");  // no trace of "32"
    push_keys(bios, {PgUp, Esc});
    settings_fields(screen, settings, 4);
    EXPECT_EQ(cells(bios, 16, 7, 2), "32");
    EXPECT_EQ(settings.denominator_index, 5);
}

// The beat is a table index, the other two are plain numbers. In thirty-seconds a quarter is 8, so
// 6/8 (24) holds three and passes, while 3/8 (12) holds one and a half and is refused. Whole beats
// alone do not settle it: 3/4 is two dotted quarters (24 = 2 x 12) but is refused for that beat,
// and 1/8 passes for a quarter though it is shorter than one.
TEST(TimeSignature, FitsTheBeatOrIsRefused) {
    struct Case {
        int16_t beat;
        int16_t numerator;
        int16_t denominator;
        bool legal;
    };
    const int16_t quarter = 4, dotted_quarter = 5, half = 6, dotted_half = 7;
    const Case cases[] = {
        {quarter, 4, 4, true},         {quarter, 3, 4, true},         {quarter, 6, 8, true},
        {quarter, 1, 8, true},         {quarter, 3, 8, false},        {dotted_quarter, 6, 8, true},
        {dotted_quarter, 9, 8, true},  {dotted_quarter, 12, 8, true}, {dotted_quarter, 4, 4, false},
        {dotted_quarter, 3, 4, false}, {half, 3, 4, false},           {dotted_half, 3, 4, true},
        {dotted_half, 4, 4, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(time_signature_is_legal(c.beat, c.numerator, c.denominator), c.legal)
            << "beat " << c.beat << ", " << c.numerator << "/" << c.denominator;
    }
}

TEST(TimeSignature, DottedSixteenthOnlyWithThirtySeconds) {
    const int16_t denominators[] = {1, 2, 4, 8, 16, 32};
    for (int16_t d : denominators) {
        for (int16_t numerator = 1; numerator <= 12; ++numerator) {
            // Of the 72 pairs just 1, 3, 6, 9 and 12 over 32 pass. Equal length does not help:
            // 3/16 lasts as long as 6/32, two dotted sixteenths, and is still refused.
            const bool expected = d == 32 && (numerator == 1 || numerator % 3 == 0);
            EXPECT_EQ(time_signature_is_legal(1, numerator, d), expected) << numerator << "/" << d;
        }
    }
}

TEST(TimeSignature, ValuesOutsideTheTablesAreRefused) {
    EXPECT_FALSE(time_signature_is_legal(4, 4, 0));
    EXPECT_FALSE(time_signature_is_legal(4, 4, 3));
    EXPECT_FALSE(time_signature_is_legal(4, 4, 64));
    EXPECT_FALSE(time_signature_is_legal(4, 0, 4));
    EXPECT_FALSE(time_signature_is_legal(8, 4, 4));
    EXPECT_FALSE(time_signature_is_legal(-1, 4, 4));
}

// A stored header's first 14 bytes: staff count, then the six settings, little-endian.
std::array<uint8_t, 254> stored_header(int16_t staves, int16_t bars, int16_t beat, int16_t key,
                                       int16_t numerator, int16_t denominator) {
    std::array<uint8_t, 254> bytes{};
    // The 3 is a staff count, which is not one of the settings. The words stand in the header's
    // order, with the key after the beat, not in field order.
    const int16_t words[7] = {3, staves, bars, beat, key, numerator, denominator};
    for (size_t i = 0; i < 7; ++i) {
        // Low byte first; a negative key keeps its two's complement form, so -2 is 0xFFFE and is
        // stored as FE FF.
        bytes[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>((words[i] >> 8) & 0xFF);
    }
    return bytes;
}

TEST_F(SettingsScreen, StoredSettingsAreShown) {
    const auto bytes = stored_header(9, 4, 5, -2, 6, 8);
    load_settings(settings, bytes.data(), 254);
    draw_settings(screen, settings);
    EXPECT_EQ(cells(bios, 65, 4, 3), "9  ");
    EXPECT_EQ(cells(bios, 65, 2, 2), "4 ");
    EXPECT_EQ(cells(bios, 16, 4, 20), "Dotted Quarter Note ");
    EXPECT_EQ(cells(bios, 16, 2, 8), "2 Flats ");
    EXPECT_EQ(cells(bios, 16, 6, 2), "6 ");
    EXPECT_EQ(cells(bios, 16, 7, 2), "8 ");
}

TEST(LoadSettings, ValueWithoutAnEntryKeepsTheChoice) {
    // None of the defaults is 1, so an index reset to its default instead of being left alone
    // would show.
    NotationSettings n{1, 1, 1, 1, 1, 1};  // key, beat, bars, numerator, denominator, staves
    // Each stored value here lies outside its table.
    const auto bytes = stored_header(20, 0, 9, 7, 13, 3);
    load_settings(n, bytes.data(), 254);
    EXPECT_EQ(field_values(n), (std::array<int16_t, 6>{1, 1, 1, 1, 1, 1}));

    const auto low = stored_header(5, 9, -1, -6, 0, 0);
    load_settings(n, low.data(), 254);
    EXPECT_EQ(field_values(n), (std::array<int16_t, 6>{1, 1, 1, 1, 1, 1}));

    // The table's edges are taken.
    const auto edges = stored_header(16, 8, 7, 5, 12, 32);
    load_settings(n, edges.data(), 254);
    EXPECT_EQ(field_values(n), (std::array<int16_t, 6>{10, 7, 7, 11, 5, 10}));
}

TEST(LoadSettings, ShortFileGivesNothing) {
    const auto bytes = stored_header(9, 4, 5, -2, 6, 8);
    NotationSettings n;
    // The missing byte is the high half of the denominator; the five settings that are complete
    // must not be taken either.
    load_settings(n, bytes.data(), 13);
    EXPECT_EQ(field_values(n), field_values(NotationSettings{}));
    load_settings(n, bytes.data(), 0);
    EXPECT_EQ(field_values(n), field_values(NotationSettings{}));
    load_settings(n, bytes.data(), 14);  // the stored settings end at byte 14
    EXPECT_EQ(field_values(n), (std::array<int16_t, 6>{3, 3, 5, 5, 3, 3}));
}

TEST(FillStreamHeader, EntersTheNumbersOfTheChosenTexts) {
    TrackTable tracks;
    StreamHeader header{};
    int16_t track_staves[24];
    NotationSettings n;
    fill_stream_header(n, tracks, header, track_staves);
    EXPECT_EQ(header.staves_per_page, 10);
    EXPECT_EQ(header.bars_per_line, 3);
    EXPECT_EQ(header.beat, 4);
    EXPECT_EQ(header.key_signature, 0);
    EXPECT_EQ(header.time_numerator, 4);
    EXPECT_EQ(header.time_denominator, 4);
    EXPECT_EQ(header.staff_count, 0);

    n = NotationSettings{0, 1, 7, 11, 5, 10};  // 5 flats, 8 bars, 12/32, 16 staves
    fill_stream_header(n, tracks, header, track_staves);
    uint8_t bytes[254];
    std::memcpy(bytes, &header, sizeof bytes);
    // Staff count 0, then 16, 8, 1, -5, 12 and 32. Key index 0 means 0 - 5 = -5, which is 0xFFFB
    // and so FB FF.
    const uint8_t expected[14] = {0, 0, 16, 0, 8, 0, 1, 0, 0xFB, 0xFF, 12, 0, 32, 0};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof expected));

    // What is written is read back as the same choice.
    NotationSettings back{5, 5, 5, 5, 5, 5};
    // The key has to return with its sign: FB FF read as unsigned would be 65531, which has no
    // entry, and the index would stay at 5.
    load_settings(back, bytes, 254);
    EXPECT_EQ(field_values(back), field_values(n));
}

}  // namespace

// What an input file offers is taken only when the tables hold it and the time signature
// suits its beat; each part on its own.
TEST(OfferSettings, TakesWhatTheTablesHoldAndTheTestPasses) {
    struct Case {
        const char* what;
        ReaderOffers offers;
        std::array<int16_t, 6> expected;  // key, bars, beat, numerator, denominator, staves
    };
    auto offer = [](bool key, int16_t k, bool time, int16_t beat, int16_t n, int16_t d) {
        ReaderOffers o{};
        o.key_given = key;
        o.key_signature = k;
        o.time_given = time;
        o.beat_index = beat;
        o.numerator = n;
        o.denominator = d;
        return o;
    };
    // Bars 2 and staves 4 are the defaults throughout, as no case offers either. In the second
    // case key -2 becomes index 3, 6 becomes 5 and 8 becomes 3, while the beat is already an
    // index. In the last case key 1 is taken as index 6, but the refused 3/4 takes its beat with
    // it, which stays 4 instead of 5.
    const Case cases[] = {
        {"nothing offered", offer(false, 3, false, 5, 6, 8), {5, 2, 4, 3, 2, 4}},
        {"two flats and 6/8 on a dotted quarter",
         offer(true, -2, true, 5, 6, 8),
         {3, 2, 5, 5, 3, 4}},
        {"five sharps, 3/4 on a quarter", offer(true, 5, true, 4, 3, 4), {10, 2, 4, 2, 2, 4}},
        {"a key beyond the table", offer(true, 6, false, 0, 0, 0), {5, 2, 4, 3, 2, 4}},
        {"13 beats to the bar", offer(false, 0, true, 2, 13, 8), {5, 2, 4, 3, 2, 4}},
        {"a denominator of 3", offer(false, 0, true, 4, 3, 3), {5, 2, 4, 3, 2, 4}},
        {"3/4 refused on a dotted quarter", offer(true, 1, true, 5, 3, 4), {6, 2, 4, 3, 2, 4}},
    };
    for (const Case& tc : cases) {
        NotationSettings n;
        offer_settings(n, tc.offers);
        EXPECT_EQ(field_values(n), tc.expected) << tc.what;
    }
}
