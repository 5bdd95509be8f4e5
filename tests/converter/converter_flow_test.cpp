// The main flow's pieces that the terminal does not show: the settings block's directories
// and screen mode at the start of a pass, and the save question's two outcomes on row 24.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bios_memory.h"
#include "converter.h"

namespace {

// Gives each test a fresh converter drawing into an in-memory BIOS. c->hardware points into this
// same object, so a Flow must stay where it was built; the settings are a copy, so a test's
// changes end with it.
struct Flow {
    MemoryBios bios;
    std::unique_ptr<Converter> c = std::make_unique<Converter>();
    HardwareSettings hardware = SUITE_BUILTIN_HARDWARE;
    Flow() {
        c->screen = converter_screen(bios);
        c->hardware = &hardware;
    }
};

// On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
// erased and the result is empty.
std::string trimmed(std::string row) {
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

TEST(PrepareScreen, DirectoriesEndInOneBackslash) {
    struct Case {
        const char* given;
        const char* expected;
    };
    const std::string longest(79, 'x');  // no room left for the backslash
    // The last entry borrows the buffer of longest, which must therefore outlive this table and
    // stay unchanged.
    const Case cases[] = {
        {"f:", "f:\\"},
        {"d:\\tessolo\\", "d:\\tessolo\\"},
        {"", ""},
        {"c:\\music", "c:\\music\\"},
        {longest.c_str(), longest.c_str()},
    };
    for (const Case& k : cases) {
        Flow f;
        std::snprintf(f.hardware.work_directory, sizeof f.hardware.work_directory, "%s", k.given);
        std::snprintf(f.hardware.program_directory, sizeof f.hardware.program_directory, "%s",
                      k.given);
        prepare_screen(*f.c);
        EXPECT_STREQ(f.hardware.work_directory, k.expected) << k.given;
        EXPECT_STREQ(f.hardware.program_directory, k.expected) << k.given;
        // A second pass adds nothing more.
        prepare_screen(*f.c);
        EXPECT_STREQ(f.hardware.work_directory, k.expected) << k.given;
    }
}

TEST(PrepareScreen, ColourOnlyForColorGraphicsAndYes) {
    struct Case {
        uint16_t adapter;
        uint16_t color;
        uint8_t colour_enabled;
    };
    // Both options must be 0 for colour; a 1 in either turns it off. A failure prints the two
    // digits together, so "10" means adapter 1, color 0.
    for (const Case& k : {Case{0, 0, 1}, Case{1, 0, 0}, Case{0, 1, 0}, Case{1, 1, 0}}) {
        Flow f;
        f.hardware.adapter_option = k.adapter;
        f.hardware.color_option = k.color;
        prepare_screen(*f.c);
        EXPECT_EQ(f.c->screen.colour_enabled, k.colour_enabled) << k.adapter << k.color;
    }
    // The options are read again at the start of every pass.
    Flow f;
    f.hardware.color_option = 1;
    prepare_screen(*f.c);
    // The first pass switched colour off, so the second must set the flag again, not merely leave
    // it alone.
    f.hardware.color_option = 0;
    prepare_screen(*f.c);
    EXPECT_EQ(f.c->screen.colour_enabled, 1);
}

TEST(PrepareScreen, BlanksTheScreenInTheCurrentAttribute) {
    Flow f;
    move_cursor(f.c->screen, 5, 5);
    print_text(f.c->screen, "left over");
    // Set after the text is printed: the 3 found later at column 0, row 0, where nothing was
    // printed, has to come from the blanking.
    f.c->screen.text_attribute = 3;
    prepare_screen(*f.c);
    for (int row = 0; row < 25; ++row) EXPECT_EQ(trimmed(f.bios.row_text(row)), "") << row;
    EXPECT_EQ(f.bios.attr_at(0, 0), 3);
}

TEST(AskSave, YesShowsTheWritingNoticeAndOtherKeysLeaveTheQuestion) {
    struct Case {
        uint8_t key;
        const char* row24;
    };
    const Case cases[] = {
        {'y', "Writing to stream file"},
        {'Y', "Writing to stream file"},
        {'n', "Save information to stream file? (y/n)"},
        {13, "Save information to stream file? (y/n)"},
        {27, "Save information to stream file? (y/n)"},
    };
    for (const Case& k : cases) {
        Flow f;
        prepare_screen(*f.c);
        move_cursor(f.c->screen, 0, 24);
        // These 51 characters are longer than the question (38) and the notice (22), so a row that
        // is not cleared first would show a leftover tail.
        print_text(f.c->screen, "Press <Esc> to save or continue, and some more text");
        f.bios.push_ascii(k.key);
        // The key comes back as typed, with 'Y' not folded to 'y' and Enter or Esc not asked
        // again.
        EXPECT_EQ(ask_save(*f.c), k.key);
        EXPECT_EQ(trimmed(f.bios.row_text(24)), k.row24) << int(k.key);
        EXPECT_EQ(f.bios.attr_at(0, 24), 3);
    }
}

TEST(ConvertAnother, OnlyLetterYCountsAsYes) {
    for (uint8_t key : {'y', 'Y', 'n', 'N', '\r', '\x1b', ' '}) {
        Flow f;
        prepare_screen(*f.c);
        f.bios.push_ascii(key);
        // The result is 1 or 0 here, not the key as with ask_save, and the question stays on row
        // 24 even after a yes.
        EXPECT_EQ(ask_convert_another(*f.c), key == 'y' || key == 'Y' ? 1 : 0) << int(key);
        EXPECT_EQ(trimmed(f.bios.row_text(24)), "Convert another Texture song file? (y/n)");
    }
}

TEST(FileList, ControlBytesInANameStayInItsCell) {
    // A name with line feeds, as a Linux directory may hold, must not move the list.
    Flow f;
    prepare_screen(*f.c);
    std::strcpy(f.c->files.file_table[0].name, "A\n\n\nB.SNG");
    std::strcpy(f.c->files.file_table[1].name, "C.SNG");
    draw_file_list(*f.c, 2);
    // Cells are 16 wide: the first name takes 9 characters with its line feeds, 7 blanks follow,
    // and the second name starts at column 16.
    EXPECT_EQ(f.bios.row_text(6).substr(0, 21), std::string("A\n\n\nB.SNG       C.SNG"));
    EXPECT_EQ(f.bios.attr_at(1, 6), 2);
    EXPECT_EQ(trimmed(f.bios.row_text(7)), "");
    EXPECT_NE(f.bios.row_text(8).find(" bytes free"), std::string::npos);
    for (int row = 9; row < 25; ++row) EXPECT_EQ(trimmed(f.bios.row_text(row)), "") << row;
}

}  // namespace

// The notices before the settings screen: the rows left out, then every row that loses
// notes, over as many lines of row 24 as they need, a key press each.
TEST(ReaderNotices, NoticesNameEveryRowThatLosesNotes) {
    Flow f;
    ReaderOffers& o = f.c->conversion.offers;
    o.rows_left_out = 1;
    // Indexes 1, 6, 11, 16 and 21 lose nothing and must go unnamed. The other counts all differ,
    // so a count shown against the wrong row is caught.
    for (int r = 0; r < 24; ++r) o.notes_dropped[r] = r % 5 == 1 ? 0 : 1000u + r;
    std::vector<std::string> lines;
    // Each round replays the notices with one more key than the last. When the keys run out the
    // exception leaves the next notice on row 24, where it is collected; the first run that
    // returns normally ends the loop.
    for (int keys = 0; keys < 10; ++keys) {
        Flow run;
        run.c->conversion.offers = o;
        for (int k = 0; k < keys; ++k) run.bios.push_ascii(' ');
        try {
            show_reader_notices(*run.c);
        } catch (const KeysExhausted&) {
            lines.push_back(trimmed(run.bios.row_text(24)));
            EXPECT_EQ(run.bios.attr_at(0, 24), 3);
            continue;
        }
        break;
    }
    // One line for the row left out and at least two for the dropped notes, which proves that the
    // list wraps.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "1 row left out: the table holds 24. Press any key.");
    std::string named;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string lead = "Notes past 3000 dropped: ";
        const std::string tail = ". Press any key.";
        ASSERT_EQ(lines[i].rfind(lead, 0), 0u) << lines[i];
        // Keeps the lead and tail from overlapping, so the length subtraction below cannot wrap
        // around.
        ASSERT_GE(lines[i].size(), lead.size() + tail.size());
        EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
        EXPECT_LE(lines[i].size(), 80u);
        // Lines may break only between entries: rejoined with ", " they must equal the unbroken
        // list.
        named += (named.empty() ? "" : ", ") +
                 lines[i].substr(lead.size(), lines[i].size() - lead.size() - tail.size());
    }
    std::string expected;
    for (int r = 0; r < 24; ++r) {
        if (o.notes_dropped[r] == 0) continue;
        // Rows are named from 1: index 0 gives "row 1 -1000", index 2 gives "row 3 -1002".
        expected += (expected.empty() ? "" : ", ") + std::string("row ") + std::to_string(r + 1) +
                    " -" + std::to_string(o.notes_dropped[r]);
    }
    EXPECT_EQ(named, expected);
}
