// zenset.exe end to end: the built program file run in a pseudo-terminal, each test in a
// directory of its own holding a copy of it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"
#include "mz_writer.h"

namespace fs = std::filesystem;
using e2e::Key;

namespace {

std::string padded(const std::string& text, size_t width) {
    return text + std::string(width - text.size(), ' ');
}

uint16_t word_at(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Where the installer finds the block of a stack-layout program file.
size_t block_offset(const std::vector<uint8_t>& program) {
    return 16u * word_at(program, 8) + 16u * word_at(program, 14) + 6;
}

class Zenset : public testing::Test {
  protected:
    void SetUp() override { fs::copy_file(ZENSET_PROGRAM, dir / "zenset.exe"); }

    e2e::Options options() {
        e2e::Options o;
        o.program = (dir / "zenset.exe").string();
        o.cwd = dir.string();
        return o;
    }
    // Waits for the rest of what the program wrote once `r` holds.
    static testing::AssertionResult settled(e2e::Session& s, const testing::AssertionResult& r) {
        return r ? s.wait_quiet(50) : r;
    }
    // Waits for the first screen of a run.
    static testing::AssertionResult first_screen(e2e::Session& s) {
        return settled(s, s.wait_for_text(1, 0, "Select the hardware options for The Tessolo"));
    }
    // Waits for the menu bar with `item` highlighted.
    static testing::AssertionResult menu_on(e2e::Session& s, int item, const char* help) {
        return settled(s, s.wait_until(
                              [&](e2e::Session& x) {
                                  return x.attribute(0, 16 * item) == 0x70 &&
                                         x.text(1, 0, 80) == padded(help, 80);
                              },
                              e2e::default_timeout_ms, help));
    }
    static testing::AssertionResult reversed_at(e2e::Session& s, int column, int row) {
        return settled(
            s, s.wait_until([&](e2e::Session& x) { return x.attribute(row, column) == 0x70; },
                            e2e::default_timeout_ms,
                            "reverse at " + std::to_string(column) + "," + std::to_string(row)));
    }
    // Every file of the directory with its bytes.
    std::map<std::string, std::vector<uint8_t>> snapshot() {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto& e : fs::directory_iterator(dir))
            files[e.path().filename().string()] = read_bytes(e.path().string());
        return files;
    }
    ScratchDir scratch{"zenset_e2e"};
    const fs::path dir = scratch.path();
};

TEST_F(Zenset, FirstScreenIsTheOptionsScreenUnderTheMenuBar) {
    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(first_screen(s));
    ASSERT_TRUE(s.wait_quiet());
    std::string bar(80, ' ');
    const char* const labels[] = {"Tessolo", "Laserjet+", "Postcript", "Save", "Quit"};
    for (size_t i = 0; i < 5; ++i) bar.replace(16 * i, std::strlen(labels[i]), labels[i]);
    EXPECT_EQ(s.text(0), bar);
    for (int col = 0; col < 7; ++col) EXPECT_EQ(s.attribute(0, col), 0x70) << col;
    EXPECT_EQ(s.attribute(0, 7), 0x07);
    EXPECT_EQ(s.attribute(0, 16), 0x07);
    EXPECT_EQ(s.attribute(1, 0), 0x07);
    const struct {
        int row;
        const char* text;  // from column 23
    } rows[] = {
        {6, "             Options"},
        {8, "Printer:               Standard (Epson)"},
        {10, "Graphics Adapter:      IBM Color/Graphics"},
        {12, "Color:                 Yes"},
        {14, "Mouse Installed:       Yes"},
        {16, "Work Directory:        f:\\"},
        {18, "Program Directory:     d:\\tessolo\\"},
    };
    for (const auto& r : rows) EXPECT_EQ(s.text(r.row, 23), padded(r.text, 57)) << r.row;
    for (int row : {2, 3, 4, 5, 7, 9, 11, 13, 15, 17, 19, 20, 21, 22, 23, 24})
        EXPECT_EQ(s.text(row), std::string(80, ' ')) << row;
    EXPECT_FALSE(s.cursor_visible());
    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(Zenset, MenuWrapsTakesHotKeysAndIgnoresEsc) {
    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(first_screen(s));
    ASSERT_TRUE(s.wait_quiet());

    std::vector<std::string> before;
    before.reserve(25);
    for (int row = 0; row < 25; ++row) before.push_back(s.text(row));
    s.press(Key::Esc);
    s.press(Key::Up);
    s.press(Key::Down);
    s.press(Key::F1);
    s.press(Key::Esc);
    ASSERT_TRUE(s.wait_quiet(300));
    for (int row = 0; row < 25; ++row) EXPECT_EQ(s.text(row), before[row]) << row;
    EXPECT_EQ(s.attribute(0, 0), 0x70);

    s.press(Key::Left);
    ASSERT_TRUE(menu_on(s, 4, "Exit to DOS"));
    EXPECT_EQ(s.attribute(0, 0), 0x07);
    s.press(Key::Right);
    ASSERT_TRUE(menu_on(s, 0, "Select the hardware options for The Tessolo"));
    s.press(Key::Right);
    ASSERT_TRUE(menu_on(s, 1, "Select the fonts for the Laserjet+ printer driver"));
    for (int i = 0; i < 4; ++i) s.press(Key::Right);
    ASSERT_TRUE(menu_on(s, 0, "Select the hardware options for The Tessolo"));

    // Hot keys act at once, without Enter.
    s.type("p");
    ASSERT_TRUE(s.wait_for_text(6, 20, "Font Size       Font Name"));
    s.press(Key::Esc);
    ASSERT_TRUE(menu_on(s, 2, "Select the fonts for the Postcript printer driver"));
    s.type("L");
    ASSERT_TRUE(s.wait_for_text(6, 10, "Spacing       Height"));
    s.press(Key::Esc);
    ASSERT_TRUE(menu_on(s, 1, "Select the fonts for the Laserjet+ printer driver"));
    s.type("S");
    ASSERT_TRUE(menu_on(s, 3, "Save the hardware options and fonts for The Tessolo"));
    // Save draws nothing: the LaserJet+ screen stays.
    EXPECT_EQ(s.text(6, 10, 7), "Spacing");
    s.type("t");
    ASSERT_TRUE(settled(s, s.wait_for_text(24, 0, "Press <Esc> when finished editing options")));
    EXPECT_EQ(s.text(6, 36, 7), "Options");
    s.press(Key::Esc);
    ASSERT_TRUE(menu_on(s, 0, "Select the hardware options for The Tessolo"));
    s.type("Q");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(Zenset, OptionsFieldsWrapAndTextFieldsTakeFourteenCharacters) {
    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(first_screen(s));
    s.press(Key::Enter);
    ASSERT_TRUE(s.wait_for_text(24, 0, "Press <Esc> when finished editing options"));
    ASSERT_TRUE(reversed_at(s, 46, 8));

    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(8, 46, padded("HP Inkjet", 20)));
    s.press(Key::Enter);  // stays on Printer
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(8, 46, padded("Standard (Epson)", 20)));
    s.press(Key::Up);  // to Program Directory
    ASSERT_TRUE(reversed_at(s, 46 + 13, 18));
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.text(18, 46, 14), "d:\\tessolo\\   ");
    s.press(Key::Down);  // back to Printer
    ASSERT_TRUE(reversed_at(s, 46, 8));
    EXPECT_EQ(s.attribute(18, 46), 0x07);
    EXPECT_EQ(s.text(18, 46, 14), "d:\\tessolo\\   ");

    s.press(Key::Down);
    s.press(Key::Down);
    ASSERT_TRUE(reversed_at(s, 46, 12));
    s.press(Key::PgUp);
    ASSERT_TRUE(s.wait_for_text(12, 46, "No "));
    s.press(Key::Down);
    s.press(Key::Down);
    ASSERT_TRUE(reversed_at(s, 46 + 13, 16));  // Work Directory's bar
    s.type("c");
    ASSERT_TRUE(s.wait_for_text(16, 46, "c             "));
    s.type(":\\music\\songs\\more");
    ASSERT_TRUE(settled(s, s.wait_for_text(16, 46, "c:\\music\\songe")));
    EXPECT_EQ(s.text(16, 60, 20), std::string(20, ' '));
    s.press(Key::Down);
    ASSERT_TRUE(reversed_at(s, 46, 18));
    EXPECT_EQ(s.attribute(16, 46), 0x07);
    EXPECT_EQ(s.text(16, 46, 14), "c:\\music\\songe");
    s.press(Key::Esc);
    ASSERT_TRUE(s.wait_for_text(24, 0, std::string(80, ' ')));
    ASSERT_TRUE(menu_on(s, 0, "Select the hardware options for The Tessolo"));
    EXPECT_EQ(s.text(12, 46, 3), "No ");
    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(Zenset, LaserJetScreenShowsTheBuiltInFontsAndStepsTypefaces) {
    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(first_screen(s));
    s.type("l");
    ASSERT_TRUE(s.wait_for_text(6, 10, "Spacing       Height     Style     Weight       Typeface"));
    ASSERT_TRUE(settled(s, s.wait_for_text(24, 0, "Press <Esc> when finished editing options")));
    const char* const rows[] = {
        "Font 1    Fixed           12       Upright   Medium       3  Courier",
        "Font 2    Proportional    12       Upright   Medium       5  Tms Rmn",
        "Font 3    Proportional    10       Italic    Medium       5  Tms Rmn",
        "Font 4    Proportional    14       Italic    Ultra Black  5  Tms Rmn",
        "Font 5    Proportional    9        Upright   Medium       5  Tms Rmn",
        "Font 6    Proportional    20       Upright   Medium       5  Tms Rmn",
    };
    for (int f = 0; f < 6; ++f) EXPECT_EQ(s.text(8 + 2 * f), padded(rows[f], 80)) << f + 1;
    EXPECT_EQ(s.text(0), std::string(80, ' '));
    ASSERT_TRUE(reversed_at(s, 10, 8));

    s.press(Key::Left);  // Typeface of Font 1
    ASSERT_TRUE(reversed_at(s, 58, 8));
    const char* const steps[] = {"4  Helv", "5  Tms Rmn", "6  Letter Gothic", "7", "8  Prestige",
                                 "9",       "10"};
    for (const char* step : steps) {
        s.press(Key::PgDn);
        ASSERT_TRUE(s.wait_for_text(8, 58, padded(step, 22)));
    }
    for (int i = 0; i < 10; ++i) s.press(Key::PgUp);
    ASSERT_TRUE(s.wait_for_text(8, 58, padded("0  Line Printer", 22)));
    s.press(Key::PgUp);
    ASSERT_TRUE(s.wait_for_text(8, 58, padded("99", 22)));
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(8, 58, padded("0  Line Printer", 22)));
    s.press(Key::PgUp);
    ASSERT_TRUE(settled(s, s.wait_for_text(8, 58, padded("99", 22))));
    EXPECT_EQ(s.text(9), std::string(80, ' '));

    s.press(Key::Right);  // Spacing of the same font
    ASSERT_TRUE(reversed_at(s, 10, 8));
    EXPECT_EQ(s.attribute(8, 58), 0x07);
    s.press(Key::Up);  // Font 6, same column
    ASSERT_TRUE(reversed_at(s, 10, 18));
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(18, 10, padded("Fixed", 14)));
    s.press(Key::Down);  // Font 1 again
    ASSERT_TRUE(reversed_at(s, 10, 8));
    s.press(Key::Esc);
    ASSERT_TRUE(s.wait_for_text(24, 0, std::string(80, ' ')));
    ASSERT_TRUE(menu_on(s, 1, "Select the fonts for the Laserjet+ printer driver"));
    EXPECT_EQ(s.text(8, 58, 22), padded("99", 22));
    EXPECT_EQ(s.text(18, 10, 14), padded("Fixed", 14));
    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(Zenset, PostScriptScreenTakesA38CharacterName) {
    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(first_screen(s));
    s.type("P");
    ASSERT_TRUE(s.wait_for_text(6, 20, "Font Size       Font Name"));
    ASSERT_TRUE(settled(s, s.wait_for_text(24, 0, "Press <Esc> when finished editing options")));
    const char* const rows[] = {
        "Font 1       12           Courier",      "Font 2       12           Times-Roman",
        "Font 3       10           Times-Italic", "Font 4       14           Times-BoldItalic",
        "Font 5       9            Times-Roman",  "Font 6       20           Times-Roman",
    };
    for (int f = 0; f < 6; ++f) EXPECT_EQ(s.text(8 + 2 * f, 10), padded(rows[f], 70)) << f + 1;
    ASSERT_TRUE(reversed_at(s, 23, 8));

    s.press(Key::Down);
    for (int i = 0; i < 7; ++i) s.press(Key::PgUp);
    ASSERT_TRUE(s.wait_for_text(10, 23, "40 "));

    s.press(Key::Right);  // name of Font 2
    ASSERT_TRUE(reversed_at(s, 36 + 37, 10));
    std::string name = "Helvetica-Narrow-BoldOblique-Condensed";  // 38 characters
    ASSERT_EQ(name.size(), 38u);
    s.type(name);
    ASSERT_TRUE(s.wait_for_text(10, 36, name));
    s.type("!?");
    name.back() = '?';
    ASSERT_TRUE(settled(s, s.wait_for_text(10, 36, name)));
    EXPECT_EQ(s.text(10, 74, 6), std::string(6, ' '));

    s.press(Key::Right);  // leaves the name for the size of Font 2
    ASSERT_TRUE(reversed_at(s, 23, 10));
    EXPECT_EQ(s.attribute(10, 36), 0x07);
    EXPECT_EQ(s.text(10, 36, 38), name);
    EXPECT_FALSE(s.cursor_visible());
    s.press(Key::Esc);
    ASSERT_TRUE(menu_on(s, 2, "Select the fonts for the Postcript printer driver"));
    EXPECT_EQ(s.text(10, 10), padded("Font 2       40           " + name, 70));
    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(Zenset, QuitWithoutSaveLeavesEveryFileUnchanged) {
    MzPlan stack;
    MzPlan relocation;
    relocation.layout = MzLayout::relocation;
    ASSERT_TRUE(write_bytes((dir / "vamdo.exe").string(), build_mz(stack).bytes));
    ASSERT_TRUE(write_bytes((dir / "brunok.exe").string(), build_mz(stack).bytes));
    ASSERT_TRUE(write_bytes((dir / "tarnol.exe").string(), build_mz(relocation).bytes));
    const auto before = snapshot();

    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(first_screen(s));
    s.type("t");
    ASSERT_TRUE(reversed_at(s, 46, 8));
    s.press(Key::Down);
    s.press(Key::Down);
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(12, 46, "No "));
    s.press(Key::Esc);
    ASSERT_TRUE(menu_on(s, 0, "Select the hardware options for The Tessolo"));
    s.type("l");
    ASSERT_TRUE(reversed_at(s, 10, 8));
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(8, 10, "Proportional"));
    s.press(Key::Esc);
    ASSERT_TRUE(menu_on(s, 1, "Select the fonts for the Laserjet+ printer driver"));
    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0);

    const auto after = snapshot();
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_TRUE(after.at(name) == bytes) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "zen.cfg"));
}

TEST_F(Zenset, StartsAndSavesUnderAFileSizeLimit) {
    // The program file is larger than the limit: reading its block needs no copy, and the
    // copy that its Save needs cannot be made, so it stays whole; zen.cfg fits.
    const std::vector<uint8_t> original = read_bytes((dir / "zenset.exe").string());
    e2e::Options o = options();
    o.limits = {{RLIMIT_FSIZE, 16 * 1024}};
    ASSERT_GT(original.size(), 16u * 1024);
    e2e::Session s(o);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(first_screen(s));
    s.type("s");
    ASSERT_TRUE(menu_on(s, 3, "Save the hardware options and fonts for The Tessolo"));
    // The Save says which file it could not write.
    ASSERT_TRUE(s.wait_for_text(24, 0, "Cannot write the settings into zenset.exe"));
    s.type("q");
    ASSERT_EQ(s.wait_exit(), 0);
    const auto files = snapshot();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at("zenset.exe"), original);
    EXPECT_EQ(files.at("zen.cfg").size(), 168u);
}

TEST_F(Zenset, SaveWritesZenCfgAndTheNextRunShowsIt) {
    const std::vector<uint8_t> original = read_bytes((dir / "zenset.exe").string());
    {
        e2e::Session s(options());
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(first_screen(s));
        s.type("t");
        ASSERT_TRUE(reversed_at(s, 46, 8));
        s.press(Key::Down);
        s.press(Key::Down);
        s.press(Key::PgDn);
        ASSERT_TRUE(s.wait_for_text(12, 46, "No "));
        s.press(Key::Esc);
        ASSERT_TRUE(menu_on(s, 0, "Select the hardware options for The Tessolo"));
        s.type("s");
        ASSERT_TRUE(menu_on(s, 3, "Save the hardware options and fonts for The Tessolo"));
        s.type("q");
        ASSERT_EQ(s.wait_exit(), 0);
    }
    const std::vector<uint8_t> saved = read_bytes((dir / "zenset.exe").string());
    const std::vector<uint8_t> cfg = read_bytes((dir / "zen.cfg").string());
    ASSERT_EQ(saved.size(), original.size());
    ASSERT_EQ(cfg.size(), 168u);
    const size_t block = block_offset(saved);
    ASSERT_LE(block + 584, saved.size());
    EXPECT_TRUE(std::equal(cfg.begin(), cfg.end(), saved.begin() + block));
    EXPECT_EQ(word_at(cfg, 164), 1);  // color_option
    EXPECT_EQ(word_at(cfg, 162), 0);
    for (size_t i = 0; i < saved.size(); ++i) {
        if (i >= block && i < block + 584) continue;
        ASSERT_EQ(saved[i], original[i]) << "offset " << i;
    }

    e2e::Session again(options());
    ASSERT_TRUE(again.started());
    ASSERT_TRUE(first_screen(again));
    ASSERT_TRUE(settled(again, again.wait_for_text(12, 46, "No ")));
    EXPECT_EQ(again.text(8, 46, 16), "Standard (Epson)");
    again.type("q");
    EXPECT_EQ(again.wait_exit(), 0);
}

}  // namespace
