// The whole settings screen through edit_settings: defaults, the moves between the
// settings area and the track table, the time-signature refusal, and the save question.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "converter.h"
#include "script.h"

namespace {

const char* const hint = "Press <Esc> to save or continue";

struct EditSettings : ::testing::Test {
    MemoryBios bios;
    std::unique_ptr<Converter> c = std::make_unique<Converter>();

    void SetUp() override {
        c->screen = converter_screen(bios);
        screen_open(c->screen, false);
        const char* names[3] = {"Piano", "Strings", "Bass"};
        for (int i = 0; i < 3; ++i)
            std::memcpy(c->conversion.track_records[i].bytes, names[i], std::strlen(names[i]) + 1);
    }
    uint16_t run(std::initializer_list<uint16_t> keys) {
        push_keys(bios, keys);
        return edit_settings(*c);
    }
    bool highlighted(int column, int row) const { return bios.attr_at(column, row) == 0x70; }
};

TEST_F(EditSettings, OpensWithTheHintAndTheFocusOnTheKeySignature) {
    EXPECT_THROW(run({}), KeysExhausted);
    EXPECT_EQ(trimmed(bios, 24), hint);
    EXPECT_EQ(bios.attr_at(0, 24), 0x03);
    EXPECT_TRUE(highlighted(16, 2));
    EXPECT_EQ(cells(bios, 16, 2, 4), "None");
    EXPECT_EQ(trimmed(bios, 12), placed({{0, "2"},
                                         {3, "Strings"},
                                         {18, "Treble"},
                                         {28, "None"},
                                         {40, "14"},
                                         {58, "None"},
                                         {68, "None"}}));
}

TEST_F(EditSettings, EscWithTheDefaultsFillsTheHeaderAndAsksToSave) {
    EXPECT_THROW(run({Esc}), KeysExhausted);
    EXPECT_EQ(trimmed(bios, 24), "Save information to stream file? (y/n)");

    const StreamHeader& h = c->conversion.stream_header;
    EXPECT_EQ(h.staff_count, 3);
    EXPECT_EQ(h.staves_per_page, 10);
    EXPECT_EQ(h.bars_per_line, 3);
    EXPECT_EQ(h.beat, 4);
    EXPECT_EQ(h.key_signature, 0);
    EXPECT_EQ(h.time_numerator, 4);
    EXPECT_EQ(h.time_denominator, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.staff_clefs), 3), "ttt");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.staff_names[1]), 8),
              std::string("Strings\0", 8));
    const int16_t expected[24] = {1, 1, 1};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(c->conversion.track_staves[i], expected[i]) << i;

    bios = MemoryBios();
    EXPECT_EQ(run({Esc, 'Y'}), 'Y');
    EXPECT_EQ(trimmed(bios, 24), "Writing to stream file");
}

TEST_F(EditSettings, MovesBetweenTheSettingsAndTheTrackTable) {
    // Up from the key signature reaches track 24.
    EXPECT_EQ(run({Up, PgDn, Esc, 'n'}), 'n');
    EXPECT_EQ(c->tracks.clef1[23], 0);
    EXPECT_EQ(c->conversion.track_staves[23], 1);

    // Down from track 24 comes back to the key signature.
    EXPECT_EQ(run({Up, Down, PgDn, Esc, 'n'}), 'n');
    EXPECT_EQ(c->settings.key_index, 6);
    EXPECT_EQ(c->tracks.clef1[23], 4);

    // Down from the denominator reaches track 1; Up from track 1 goes back to it.
    EXPECT_EQ(run({Down, Down, Down, Down, PgDn, Up, PgDn, Esc, 'n'}), 'n');
    EXPECT_EQ(c->tracks.clef1[0], 1);
    EXPECT_EQ(c->settings.denominator_index, 3);
    EXPECT_EQ(c->conversion.stream_header.time_denominator, 8);
    EXPECT_EQ(bios.key_next, bios.key_count);
}

TEST_F(EditSettings, IllegalTimeSignatureIsRefusedUntilMended) {
    c->settings.beat_index = 5;  // Dotted Quarter Note against 4/4
    EXPECT_THROW(run({Esc}), KeysExhausted);
    EXPECT_EQ(trimmed(bios, 24), "Illegal time signature for the given beat. Press any key.");
    EXPECT_EQ(bios.attr_at(0, 24), 0x03);

    // Any key gives the hint back and editing resumes in the key signature field.
    bios = MemoryBios();
    EXPECT_THROW(run({Esc, 'x'}), KeysExhausted);
    EXPECT_EQ(trimmed(bios, 24), hint);
    EXPECT_TRUE(highlighted(16, 2));

    // A clef chosen before the refusal survives it; Esc unchanged refuses again; a
    // quarter-note beat then passes.
    bios = MemoryBios();
    EXPECT_EQ(run({Down, Down, Down, Down, PgDn, Esc, Enter, Esc, 'x', Down, PgUp, Esc, 'y'}), 'y');
    EXPECT_EQ(bios.key_next, bios.key_count);
    EXPECT_EQ(c->settings.beat_index, 4);
    EXPECT_EQ(c->conversion.stream_header.beat, 4);
    EXPECT_EQ(c->conversion.stream_header.staff_clefs[0], 'b');
}

TEST_F(EditSettings, SettingsCarryOverWhileClefsStartAfresh) {
    EXPECT_EQ(run({Right, PgDn, Down, Down, PgDn, Esc, 'n'}), 'n');  // 4 bars, Bass for track 1
    EXPECT_EQ(c->settings.bars_index, 3);
    EXPECT_EQ(c->tracks.clef1[0], 1);

    bios = MemoryBios();
    EXPECT_THROW(run({}), KeysExhausted);
    EXPECT_EQ(cells(bios, 65, 2, 1), "4");
    EXPECT_EQ(cells(bios, 18, 11, 6), "Treble");
    EXPECT_EQ(c->tracks.clef1[0], 0);
}

}  // namespace
