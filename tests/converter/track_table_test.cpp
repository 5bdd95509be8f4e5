// The track table: its painting and defaults, the clef fields of a row, the walk through
// the rows, and the staff list made from the clefs.
#include "track_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script.h"

namespace {

// Checks how clef choices become the header's staff list. A test names some records, lets
// open_table give the named tracks a treble clef, changes clefs with queued keys or directly in
// the table, and calls build, which returns the staff count. The staves themselves land in the
// fixture's header and the number per track in track_staves. Clefs set directly must come after
// open_table, which resets them. Tracks count from 0 in the code and from 1 on the screen.
constexpr int16_t treble = 0, bass = 1, alto = 2, none = 4;

struct Tracks : ::testing::Test {
    MemoryBios bios;
    Screen screen = converter_screen(bios);
    TrackTable tracks;
    TrackRecord records[24] = {};
    StreamHeader header{};
    int16_t track_staves[24];

    void SetUp() override {
        screen_open(screen, false);
        header.staves_per_page = 16;
        // No track can have -1 staves, so an entry that the build fails to write stands out from a
        // written 0.
        for (int16_t& n : track_staves) n = -1;
    }
    void name(int track, const char* text) {
        std::memcpy(records[track].bytes, text, std::strlen(text) + 1);
    }
    // The table as the settings screen starts it.
    void open_table() {
        // The reset sees no names, so it is the drawing that gives named tracks their treble clef;
        // in the other order the reset would take it away again.
        reset_clefs(tracks);
        draw_track_table(screen, tracks, records);
    }
    int16_t build() {
        // build_staff_list is not handed the records, so the names must be in the table before it
        // runs.
        copy_track_names(tracks, records);
        return build_staff_list(tracks, header, track_staves);
    }
    std::string staff_name(int slot) const {
        return std::string(reinterpret_cast<const char*>(header.staff_names[slot]), 8);
    }
};

TEST_F(Tracks, NamedTracksGetOneTrebleStaff) {
    name(0, "Piano");
    name(1, "Bass");
    name(2, "Drums");
    open_table();

    EXPECT_EQ(trimmed(bios, 9), placed({{3, "Track"},
                                        {18, "Clef 1"},
                                        {28, "Clef 2"},
                                        {43, "Track"},
                                        {58, "Clef 1"},
                                        {68, "Clef 2"}}));
    // Tracks 1 to 12 fill rows 11 to 22 on the left, and 13 to 24 the same rows 40 columns further
    // right, so track 1 shares its row with track 13.
    EXPECT_EQ(trimmed(bios, 11), placed({{0, "1"},
                                         {3, "Piano"},
                                         {18, "Treble"},
                                         {28, "None"},
                                         {40, "13"},
                                         {58, "None"},
                                         {68, "None"}}));
    EXPECT_EQ(trimmed(bios, 13), placed({{0, "3"},
                                         {3, "Drums"},
                                         {18, "Treble"},
                                         {28, "None"},
                                         {40, "15"},
                                         {58, "None"},
                                         {68, "None"}}));
    EXPECT_EQ(trimmed(bios, 14), placed({{0, "4"},
                                         {3, ""},
                                         {18, "None"},
                                         {28, "None"},
                                         {40, "16"},
                                         {58, "None"},
                                         {68, "None"}}));
    EXPECT_EQ(trimmed(bios, 22), placed({{0, "12"},
                                         {3, ""},
                                         {18, "None"},
                                         {28, "None"},
                                         {40, "24"},
                                         {58, "None"},
                                         {68, "None"}}));
    EXPECT_EQ(bios.attr_at(3, 9), 0x02);   // heading
    EXPECT_EQ(bios.attr_at(0, 11), 0x02);  // number
    EXPECT_EQ(bios.attr_at(3, 11), 0x03);  // name
    EXPECT_EQ(bios.attr_at(18, 11), 0x07);
    EXPECT_EQ(bios.attr_at(68, 22), 0x07);

    EXPECT_EQ(build(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.staff_clefs), 3), "ttt");
    // The other 21 entries are 0, so tracks without a staff must be written too.
    const int16_t expected[24] = {1, 1, 1};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(track_staves[i], expected[i]) << i;
    EXPECT_EQ(staff_name(0), std::string("Piano\0\0\0", 8));
    EXPECT_EQ(staff_name(1), std::string("Bass\0\0\0\0", 8));
}

TEST_F(Tracks, NameIsShownUpToTheClefColumnAndControlBytesStayInTheirCell) {
    std::memset(records[0].bytes, 'x', 16);  // no terminating zero
    name(1, "a\nb");
    open_table();
    // The name has columns 3 to 17, so 15 of the 16 letters show before the clef at column 18.
    EXPECT_EQ(cells(bios, 0, 11, 24), "1  xxxxxxxxxxxxxxxTreble");
    EXPECT_EQ(cells(bios, 0, 12, 24), "2  a\nb            Treble");
    EXPECT_EQ(trimmed(bios, 13), placed({{0, "3"},
                                         {3, ""},
                                         {18, "None"},
                                         {28, "None"},
                                         {40, "15"},
                                         {58, "None"},
                                         {68, "None"}}));
}

TEST_F(Tracks, TwoStavesShareTheNameWithOneAndTwo) {
    // Five letters, the name's zero, a left-over byte in the record.
    std::memcpy(records[0].bytes, "Organ\0Q-rest", 12);
    tracks.clef1[0] = treble;
    tracks.clef2[0] = bass;
    EXPECT_EQ(build(), 2);
    EXPECT_EQ(header.staff_clefs[0], 't');
    EXPECT_EQ(header.staff_clefs[1], 'b');
    // The digit always takes the eighth byte, here in place of the "-", and does not follow the
    // name's end; the seven bytes before it are copied as they are, zero included.
    EXPECT_EQ(staff_name(0), std::string("Organ\0Q1", 8));
    EXPECT_EQ(staff_name(1), std::string("Organ\0Q2", 8));
    EXPECT_EQ(track_staves[0], 2);
}

TEST_F(Tracks, UnnamedTrackGivenAClefMakesAStaff) {
    name(0, "Lead");
    open_table();
    tracks.clef1[5] = alto;
    EXPECT_EQ(build(), 2);
    EXPECT_EQ(header.staff_clefs[1], 'a');
    EXPECT_EQ(staff_name(1), std::string(8, '\0'));
    EXPECT_EQ(track_staves[5], 1);
    EXPECT_EQ(track_staves[4], 0);
}

TEST_F(Tracks, FirstClefNoneRemovesBothStavesAndTrebleBringsThemBack) {
    name(0, "Piano");
    open_table();
    tracks.clef2[0] = bass;

    // The clef table wraps: PgUp goes from index 0 to None at 4, and PgDn below goes back to 0.
    push_keys(bios, {PgUp, Esc});  // Treble -> None
    EXPECT_EQ(track_row(screen, tracks, 0), Esc);
    EXPECT_EQ(tracks.clef1[0], none);
    EXPECT_EQ(build(), 0);
    EXPECT_EQ(track_staves[0], 0);
    EXPECT_EQ(tracks.clef2[0], bass);

    push_keys(bios, {PgDn, Esc});  // None -> Treble
    track_row(screen, tracks, 0);
    EXPECT_EQ(build(), 2);
    EXPECT_EQ(header.staff_clefs[0], 't');
    EXPECT_EQ(header.staff_clefs[1], 'b');
}

TEST_F(Tracks, LeftRightAndEnterMoveBetweenTheClefs) {
    open_table();
    // First clef None: the keys keep the focus there, so PgDn changes the first clef.
    push_keys(bios, {Left, Right, Enter, PgDn, Esc});
    EXPECT_EQ(track_row(screen, tracks, 3), Esc);
    EXPECT_EQ(tracks.clef1[3], treble);
    EXPECT_EQ(tracks.clef2[3], none);
    // With a first clef, Right reaches the second; Enter goes back to the first.
    push_keys(bios, {Right, PgDn, Enter, PgDn, Esc});
    // Right moves to the second clef and PgDn turns it from None to Treble; Enter returns to the
    // first, where PgDn turns Treble into Bass.
    track_row(screen, tracks, 3);
    EXPECT_EQ(tracks.clef1[3], bass);
    EXPECT_EQ(tracks.clef2[3], treble);
    EXPECT_EQ(cells(bios, 18, 14, 16), "Bass      Treble");
}

TEST_F(Tracks, UpAndDownWalkTheTracksInNumberOrder) {
    open_table();
    // Track 12 ends the left half at row 22, so Down has to continue at the top of the right half,
    // row 11.
    push_keys(bios, {Down, PgDn, Esc});  // track 12 -> 13
    EXPECT_EQ(track_rows(screen, tracks, 11), Esc);
    EXPECT_EQ(tracks.clef1[12], treble);
    EXPECT_EQ(cells(bios, 58, 11, 6), "Treble");

    push_keys(bios, {Up, PgDn, Esc});  // track 13 -> 12
    track_rows(screen, tracks, 12);
    EXPECT_EQ(tracks.clef1[11], treble);

    push_keys(bios, {Up});
    EXPECT_EQ(track_rows(screen, tracks, 0), Up);
    push_keys(bios, {Down});
    EXPECT_EQ(track_rows(screen, tracks, 23), Down);
    // From track 2 the focus goes to 3, back to 2, to 1, and the last Up leaves the table.
    push_keys(bios, {Right, Right, Down, Up, Up, Up});  // Right stays in the row
    EXPECT_EQ(track_rows(screen, tracks, 1), Up);
    EXPECT_EQ(bios.key_next, bios.key_count);
}

TEST_F(Tracks, CountIsCutToStavesPerPageButEveryStaffIsListed) {
    for (int i = 0; i < 12; ++i) name(i, "T");
    open_table();
    header.staves_per_page = 10;
    // Twelve staves are made, and only the returned count is cut to 10.
    EXPECT_EQ(build(), 10);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(track_staves[i], 1);
        EXPECT_EQ(header.staff_clefs[i], 't');
    }
    EXPECT_EQ(track_staves[12], 0);
}

TEST_F(Tracks, StaffListIsNeverWrittenPastItsLastEntry) {
    std::memset(header.unused, 0xA5, sizeof header.unused);
    for (int i = 0; i < 24; ++i) {
        records[i].bytes[0] = static_cast<uint8_t>('A' + i);
        tracks.clef1[i] = treble;
        // The 24 tracks ask for 48 staves. Alto from track 13 on would show as a wrong letter if a
        // later staff overwrote one of the 24 entries.
        tracks.clef2[i] = i < 12 ? bass : alto;
    }
    EXPECT_EQ(build(), 16);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(track_staves[i], 2) << i;
    // Tracks 1 to 12 fill the 24 entries; the later staves have none.
    EXPECT_EQ(header.staff_clefs[22], 't');
    EXPECT_EQ(header.staff_clefs[23], 'b');
    // Entry 23 is the second staff of track 12, named 'A' + 11 = "L". The literal is split because
    // a 2 straight after \0 would be read as the octal escape \02.
    EXPECT_EQ(staff_name(23), std::string("L\0\0\0\0\0\0"
                                          "2",
                                          8));
    for (uint8_t b : header.unused) EXPECT_EQ(b, 0xA5);
}

}  // namespace
