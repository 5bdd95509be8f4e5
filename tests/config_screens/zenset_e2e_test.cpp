// zenset.exe end to end: the built program file run in a pseudo-terminal, each test in a
// directory of its own holding a copy of it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"
#include "mz_writer.h"

namespace fs = std::filesystem;
using e2e::Key;

namespace {

// The text must not be longer than the width: the subtraction is unsigned and would wrap to a huge
// count, which makes std::string throw. padded("7", 22) gives the digit and 21 blanks, so a
// comparison also proves that the tail of a longer earlier value is gone.
std::string padded(const std::string& text, size_t width) {
    return text + std::string(width - text.size(), ' ');
}

// Low byte first, as in DOS files: bytes 34 12 read as 0x1234. The caller must make sure that
// offset + 1 lies inside the vector, since nothing is checked here.
uint16_t word_at(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Where the installer finds the block of a stack-layout program file.
size_t block_offset(const std::vector<uint8_t>& program) {
    // The words at 8 and 14 of an MZ header are the header size and the initial stack segment,
    // both in paragraphs of 16 bytes. A header of 2 paragraphs and a stack segment of 0x10 give 32
    // + 256 + 6 = 294.
    return 16u * word_at(program, 8) + 16u * word_at(program, 14) + 6;
}

// googletest builds a new fixture object for each test, so what one test saves cannot show up in
// another. The static helpers wait on a session and return an AssertionResult, so that the test's
// own ASSERT_TRUE stops it at the line that failed.
class Zenset : public testing::Test {
  protected:
    // A copy is needed because Save rewrites the settings block inside the program file itself;
    // run in place, a test would alter the built program for the tests after it.
    void SetUp() override { fs::copy_file(ZENSET_PROGRAM, dir / "zenset.exe"); }

    // The working directory is the scratch directory, because that is where the tests look for the
    // zen.cfg that Save writes.
    e2e::Options options() {
        e2e::Options o;
        o.program = (dir / "zenset.exe").string();
        o.cwd = dir.string();
        return o;
    }
    // Waits for the rest of what the program wrote once `r` holds.
    static testing::AssertionResult settled(e2e::Session& s, const testing::AssertionResult& r) {
        // A failed wait is handed back unchanged, so its message reaches the test, and no more
        // time is spent on it. After a success the quiet spell lets the rest of a redraw arrive,
        // so that plain EXPECTs on other cells do not read a half-drawn screen.
        return r ? s.wait_quiet(50) : r;
    }
    // Waits for the first screen of a run.
    static testing::AssertionResult first_screen(e2e::Session& s) {
        // This is the help line of menu item 0, so its arrival also means that the menu has
        // started on that item.
        return settled(s, s.wait_for_text(1, 0, "Select the hardware options for The Tessolo"));
    }
    // Waits for the menu bar with `item` highlighted.
    static testing::AssertionResult menu_on(e2e::Session& s, int item, const char* help) {
        // Labels start 16 columns apart, so item 3 is looked up at column 48.
        return settled(s, s.wait_until(
                              [&](e2e::Session& x) {
                                  // Highlight and help line are both required, since one may
                                  // arrive before the other. 0x70 is reverse video and 0x07
                                  // normal. Padding the help to 80 makes the wait hold out until
                                  // the remains of a longer previous text are erased.
                                  return x.attribute(0, 16 * item) == 0x70 &&
                                         x.text(1, 0, 80) == padded(help, 80);
                              },
                              e2e::default_timeout_ms, help));
    }
    // Column comes first here, while attribute() and text() take the row first; swapped arguments
    // would compile and wait on the wrong cell.
    static testing::AssertionResult reversed_at(e2e::Session& s, int column, int row) {
        return settled(
            s, s.wait_until([&](e2e::Session& x) { return x.attribute(row, column) == 0x70; },
                            e2e::default_timeout_ms,
                            "reverse at " + std::to_string(column) + "," + std::to_string(row)));
    }
    // Every file of the directory with its bytes.
    std::map<std::string, std::vector<uint8_t>> snapshot() {
        // Keyed by file name, so two snapshots compare the same whatever order the directory is
        // listed in. Only the top level is read.
        std::map<std::string, std::vector<uint8_t>> files;
        for (const auto& e : fs::directory_iterator(dir))
            files[e.path().filename().string()] = read_bytes(e.path().string());
        return files;
    }
    // Must stay declared before dir: members are initialised in order of declaration, and dir
    // takes its value from this one.
    ScratchDir scratch{"zenset_e2e"};
    const fs::path dir = scratch.path();
};

// Checks the screen before a key is pressed, with no zen.cfg in the directory, so the values are
// the ones the built program carries. The options are already drawn while the menu bar still has
// the keys.
TEST_F(Zenset, FirstScreenIsTheOptionsScreenUnderTheMenuBar) {
    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(first_screen(s));
    ASSERT_TRUE(s.wait_quiet());
    std::string bar(80, ' ');
    const char* const labels[] = {"Tessolo", "Laserjet+", "Postcript", "Save", "Quit"};
    // Replacing as many characters as the label has keeps the bar at 80 cells: five slots of 16.
    for (size_t i = 0; i < 5; ++i) bar.replace(16 * i, std::strlen(labels[i]), labels[i]);
    EXPECT_EQ(s.text(0), bar);
    // The highlight covers the seven letters of "Tessolo" and stops there: column 7, the blank
    // after it, is already normal.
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
    // Columns 23 to 79 are 57 cells, so leftovers to the right of a value would fail too. The
    // values start 23 cells further on, at column 46, which is where the other tests look for
    // them.
    for (const auto& r : rows) EXPECT_EQ(s.text(r.row, 23), padded(r.text, 57)) << r.row;
    // The rows that hold neither the menu, its help nor an option. Row 24 is among them: the hint
    // about Esc appears only once a screen has been entered.
    for (int row : {2, 3, 4, 5, 7, 9, 11, 13, 15, 17, 19, 20, 21, 22, 23, 24})
        EXPECT_EQ(s.text(row), std::string(80, ' ')) << row;
    EXPECT_FALSE(s.cursor_visible());
    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0);
}

// Walks the menu in one session, each step relying on the item the previous one left highlighted.
TEST_F(Zenset, MenuWrapsTakesHotKeysAndIgnoresEsc) {
    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(first_screen(s));
    ASSERT_TRUE(s.wait_quiet());

    std::vector<std::string> before;
    before.reserve(25);
    // The whole screen is kept because the keys that follow must change nothing at all, not just
    // leave the menu bar alone.
    for (int row = 0; row < 25; ++row) before.push_back(s.text(row));
    s.press(Key::Esc);
    s.press(Key::Up);
    s.press(Key::Down);
    s.press(Key::F1);
    s.press(Key::Esc);
    // No change on the screen can be waited for here, so a longer quiet spell gives an unwanted
    // reaction time to show.
    ASSERT_TRUE(s.wait_quiet(300));
    for (int row = 0; row < 25; ++row) EXPECT_EQ(s.text(row), before[row]) << row;
    EXPECT_EQ(s.attribute(0, 0), 0x70);

    // Left from item 0 wraps to item 4, and Right from there wraps back to 0.
    s.press(Key::Left);
    ASSERT_TRUE(menu_on(s, 4, "Exit to DOS"));
    EXPECT_EQ(s.attribute(0, 0), 0x07);
    s.press(Key::Right);
    ASSERT_TRUE(menu_on(s, 0, "Select the hardware options for The Tessolo"));
    s.press(Key::Right);
    ASSERT_TRUE(menu_on(s, 1, "Select the fonts for the Laserjet+ printer driver"));
    // Sent without waiting in between, so queued keys must each count: from item 1 they pass 2, 3
    // and 4 and end on 0.
    for (int i = 0; i < 4; ++i) s.press(Key::Right);
    ASSERT_TRUE(menu_on(s, 0, "Select the hardware options for The Tessolo"));

    // Hot keys act at once, without Enter.
    s.type("p");
    ASSERT_TRUE(s.wait_for_text(6, 20, "Font Size       Font Name"));
    s.press(Key::Esc);
    // The hot key moved the highlight as well: Esc returns to the item whose screen was opened,
    // not to item 0 where the key was typed.
    ASSERT_TRUE(menu_on(s, 2, "Select the fonts for the Postcript printer driver"));
    // Upper case here and lower case above: both forms of a hot key are taken.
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

// Goes round the six fields of the options screen: choices are stepped with PgUp and PgDn, the two
// directories are typed.
TEST_F(Zenset, OptionsFieldsWrapAndTextFieldsTakeFourteenCharacters) {
    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(first_screen(s));
    s.press(Key::Enter);
    ASSERT_TRUE(s.wait_for_text(24, 0, "Press <Esc> when finished editing options"));
    ASSERT_TRUE(reversed_at(s, 46, 8));

    s.press(Key::PgDn);
    // Twenty cells are compared because "Standard (Epson)" is 16 long and "HP Inkjet" only 9; a
    // shorter comparison would miss letters left behind.
    ASSERT_TRUE(s.wait_for_text(8, 46, padded("HP Inkjet", 20)));
    // If Enter moved to the next field, the PgDn after it would change the graphics adapter and
    // the printer would not come back to its first value.
    s.press(Key::Enter);  // stays on Printer
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(8, 46, padded("Standard (Epson)", 20)));
    s.press(Key::Up);  // to Program Directory
    // A text field is 14 cells wide, columns 46 to 59. Testing the last one shows that the bar
    // spans the blanks after the text as well.
    ASSERT_TRUE(reversed_at(s, 46 + 13, 18));
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.text(18, 46, 14), "d:\\tessolo\\   ");
    // Passing through a text field without typing must leave its text alone, although the first
    // character typed there would replace it.
    s.press(Key::Down);  // back to Printer
    ASSERT_TRUE(reversed_at(s, 46, 8));
    EXPECT_EQ(s.attribute(18, 46), 0x07);
    EXPECT_EQ(s.text(18, 46, 14), "d:\\tessolo\\   ");

    s.press(Key::Down);
    s.press(Key::Down);
    ASSERT_TRUE(reversed_at(s, 46, 12));
    s.press(Key::PgUp);
    // The third character matters: the blank shows that the "s" of "Yes" was erased.
    ASSERT_TRUE(s.wait_for_text(12, 46, "No "));
    s.press(Key::Down);
    s.press(Key::Down);
    ASSERT_TRUE(reversed_at(s, 46 + 13, 16));  // Work Directory's bar
    // The first character typed after entering the field clears the old directory, so "c" is
    // followed by 13 blanks and not by the rest of "f:\".
    s.type("c");
    ASSERT_TRUE(s.wait_for_text(16, 46, "c             "));
    // The field is full after "c:\music\songs", which is 14 characters. Each of the five
    // characters of "\more" then overwrites the last cell, so the "s" ends up as "e".
    s.type(":\\music\\songs\\more");
    ASSERT_TRUE(settled(s, s.wait_for_text(16, 46, "c:\\music\\songe")));
    // Column 60 is the first one past the field: the surplus characters must not spill onto the
    // screen.
    EXPECT_EQ(s.text(16, 60, 20), std::string(20, ' '));
    s.press(Key::Down);
    ASSERT_TRUE(reversed_at(s, 46, 18));
    EXPECT_EQ(s.attribute(16, 46), 0x07);
    EXPECT_EQ(s.text(16, 46, 14), "c:\\music\\songe");
    s.press(Key::Esc);
    // Esc blanks the hint on row 24 over its full width; the options themselves stay on view under
    // the menu, as the "No " below confirms.
    ASSERT_TRUE(s.wait_for_text(24, 0, std::string(80, ' ')));
    ASSERT_TRUE(menu_on(s, 0, "Select the hardware options for The Tessolo"));
    EXPECT_EQ(s.text(12, 46, 3), "No ");
    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0);
}

// Each font is a row of five fields, at columns 10, 26, 35, 45 and 58. Left and Right wrap within
// the row, Up and Down wrap over the six fonts.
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
    // The menu bar is blanked while a font screen has the keys, which is why menu_on can tell that
    // the screen was left.
    EXPECT_EQ(s.text(0), std::string(80, ' '));
    ASSERT_TRUE(reversed_at(s, 10, 8));

    s.press(Key::Left);  // Typeface of Font 1
    ASSERT_TRUE(reversed_at(s, 58, 8));
    // Typeface numbers without a name show the bare number, as 7, 9 and 10 do here. The list
    // starts after 3, the value Font 1 begins with.
    const char* const steps[] = {"4  Helv", "5  Tms Rmn", "6  Letter Gothic", "7", "8  Prestige",
                                 "9",       "10"};
    for (const char* step : steps) {
        s.press(Key::PgDn);
        ASSERT_TRUE(s.wait_for_text(8, 58, padded(step, 22)));
    }
    // Ten steps down from 10 reach 0; one more wraps to 99, and PgDn from 99 wraps back to 0.
    for (int i = 0; i < 10; ++i) s.press(Key::PgUp);
    ASSERT_TRUE(s.wait_for_text(8, 58, padded("0  Line Printer", 22)));
    s.press(Key::PgUp);
    ASSERT_TRUE(s.wait_for_text(8, 58, padded("99", 22)));
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(8, 58, padded("0  Line Printer", 22)));
    // Ends on 99 on purpose, so that the check after Esc can tell a kept value from the original
    // 3.
    s.press(Key::PgUp);
    ASSERT_TRUE(settled(s, s.wait_for_text(8, 58, padded("99", 22))));
    EXPECT_EQ(s.text(9), std::string(80, ' '));

    s.press(Key::Right);  // Spacing of the same font
    ASSERT_TRUE(reversed_at(s, 10, 8));
    EXPECT_EQ(s.attribute(8, 58), 0x07);
    // Up from the first font goes to the last and keeps the column, so the next PgDn changes the
    // spacing of Font 6 at row 18.
    s.press(Key::Up);  // Font 6, same column
    ASSERT_TRUE(reversed_at(s, 10, 18));
    s.press(Key::PgDn);
    // There are two spacings, so one step turns "Proportional" into "Fixed"; 14 cells cover the
    // longer word and show that its end was erased.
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

// Each font has two fields, a size at column 23 and a name at column 36 that is 38 cells wide.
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
    // Font 2 starts at 12, so seven steps down go past the smallest size and wrap round to 40.
    for (int i = 0; i < 7; ++i) s.press(Key::PgUp);
    ASSERT_TRUE(s.wait_for_text(10, 23, "40 "));

    s.press(Key::Right);  // name of Font 2
    // Column 73 is the last cell of the name, so the bar has to cover the blanks after
    // "Times-Roman" too.
    ASSERT_TRUE(reversed_at(s, 36 + 37, 10));
    std::string name = "Helvetica-Narrow-BoldOblique-Condensed";  // 38 characters
    ASSERT_EQ(name.size(), 38u);
    s.type(name);
    ASSERT_TRUE(s.wait_for_text(10, 36, name));
    // The name already fills its field, so "!" overwrites the final "d" and "?" overwrites the
    // "!". The expected name therefore differs only in its last character.
    s.type("!?");
    name.back() = '?';
    ASSERT_TRUE(settled(s, s.wait_for_text(10, 36, name)));
    EXPECT_EQ(s.text(10, 74, 6), std::string(6, ' '));

    s.press(Key::Right);  // leaves the name for the size of Font 2
    ASSERT_TRUE(reversed_at(s, 23, 10));
    EXPECT_EQ(s.attribute(10, 36), 0x07);
    EXPECT_EQ(s.text(10, 36, 38), name);
    // The cursor is shown in text fields only; the size is a stepped value, so moving there hides
    // it.
    EXPECT_FALSE(s.cursor_visible());
    s.press(Key::Esc);
    ASSERT_TRUE(menu_on(s, 2, "Select the fonts for the Postcript printer driver"));
    EXPECT_EQ(s.text(10, 10), padded("Font 2       40           " + name, 70));
    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0);
}

// Each key that moves within a screen or changes one field is answered with at most 48
// bytes, on the menu bar and on the options and font screens alike, so that zenset stays
// quick over a slow link; a menu move may add a byte for each cell of the help line that
// changes. (Entering a screen draws it whole, leaving it draws the menu bar again: those
// keys are not counted.)
TEST_F(Zenset, AKeyOnEveryScreenCostsFewBytes) {
    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(first_screen(s));
    ASSERT_TRUE(s.wait_quiet());
    using Check = std::function<testing::AssertionResult(e2e::Session&)>;
    const char* const helps[] = {"Select the hardware options for The Tessolo",
                                 "Select the fonts for the Laserjet+ printer driver",
                                 "Select the fonts for the Postcript printer driver",
                                 "Save the hardware options and fonts for The Tessolo",
                                 "Exit to DOS"};
    auto menu = [&](int item) -> Check {
        // The item is captured by value because the check runs long after menu() has returned;
        // helps outlives the checks and can be held by reference.
        return [&, item](e2e::Session& x) { return menu_on(x, item, helps[item]); };
    };
    // The cells of the help line that change from one item's text to the other's.
    auto help_change = [&](int from, int to) {
        // Padding both texts counts the tail of the longer one as well. Between items 1 and 2 only
        // "Laserjet+" and "Postcript" differ, in 8 of their 9 letters, so that move may cost 48 +
        // 8 = 56 bytes.
        const std::string a = padded(helps[from], 80), b = padded(helps[to], 80);
        size_t cells = 0;
        for (size_t i = 0; i < 80; ++i) cells += a[i] != b[i];
        return cells;
    };
    // Marks a step instead of giving an allowance. It has to be tested before the sum is formed,
    // because 48 + SIZE_MAX would wrap to 47.
    constexpr size_t uncounted = SIZE_MAX;
    auto focus = [&](int column, int row) -> Check {
        return [&, column, row](e2e::Session& x) { return reversed_at(x, column, row); };
    };
    // Row first, as in text(), while focus takes the column first. The text is copied into the
    // check because most callers pass a temporary from padded().
    auto shows = [&](int row, int column, std::string text) -> Check {
        return [&, row, column, text](e2e::Session& x) {
            return settled(x, x.wait_for_text(row, column, text));
        };
    };
    struct Step {
        const char* what;
        Key key;
        const char* typed;  // typed instead of the key when set
        Check check;        // what shows once the key is answered
        size_t allowance;   // bytes allowed past 48; uncounted: the key enters or leaves a screen
    };
    // The order is part of the test: each step starts from the field and value the previous one
    // left, so a step added or removed in the middle shifts what the later ones expect. Where
    // typed is set the key is only a filler.
    const Step steps[] = {
        {"menu 0 to 1", Key::Right, nullptr, menu(1), help_change(0, 1)},
        {"menu 1 to 2", Key::Right, nullptr, menu(2), help_change(1, 2)},
        {"menu 2 to 3", Key::Right, nullptr, menu(3), help_change(2, 3)},
        {"menu 3 to 4", Key::Right, nullptr, menu(4), help_change(3, 4)},
        {"menu 4 to 0", Key::Right, nullptr, menu(0), help_change(4, 0)},
        {"menu 0 to 4", Key::Left, nullptr, menu(4), help_change(0, 4)},
        {"menu 4 to 3", Key::Left, nullptr, menu(3), help_change(4, 3)},
        {"menu 3 to 2", Key::Left, nullptr, menu(2), help_change(3, 2)},
        {"menu 2 to 1", Key::Left, nullptr, menu(1), help_change(2, 1)},
        {"menu 1 to 0", Key::Left, nullptr, menu(0), help_change(1, 0)},

        {"options", Key::Enter, nullptr, focus(46, 8), uncounted},
        {"printer next", Key::PgDn, nullptr, shows(8, 46, padded("HP Inkjet", 20)), 0},
        {"printer back", Key::PgUp, nullptr, shows(8, 46, padded("Standard (Epson)", 20)), 0},
        {"printer wraps", Key::PgUp, nullptr, shows(8, 46, padded("HP Inkjet", 20)), 0},
        {"to adapter", Key::Down, nullptr, focus(46, 10), 0},
        {"adapter next", Key::PgDn, nullptr, shows(10, 46, "Hercules"), 0},
        {"to colour", Key::Down, nullptr, focus(46, 12), 0},
        {"colour off", Key::PgDn, nullptr, shows(12, 46, "No "), 0},
        {"to mouse", Key::Down, nullptr, focus(46, 14), 0},
        {"to work directory", Key::Down, nullptr, focus(59, 16), 0},
        {"first character", Key::Enter, "c", shows(16, 46, "c             "), 0},
        {"second character", Key::Enter, ":", shows(16, 46, "c:            "), 0},
        {"to program directory", Key::Down, nullptr, focus(59, 18), 0},
        {"wrap to printer", Key::Down, nullptr, focus(46, 8), 0},
        // The fields farthest apart: two moves across the screen, 23 cells to rewrite and the
        // cursor shown again come to 53 bytes at best.
        {"wrap to program directory", Key::Up, nullptr, focus(59, 18), 8},
        {"leave the options", Key::Esc, nullptr, menu(0), uncounted},

        {"laserjet", Key::Enter, "l", focus(10, 8), uncounted},
        {"to height", Key::Right, nullptr, focus(26, 8), 0},
        {"to style", Key::Right, nullptr, focus(35, 8), 0},
        {"to weight", Key::Right, nullptr, focus(45, 8), 0},
        {"weight next", Key::PgDn, nullptr, shows(8, 45, padded("Bold", 13)), 0},
        {"to typeface", Key::Right, nullptr, focus(58, 8), 0},
        {"typeface next", Key::PgDn, nullptr, shows(8, 58, padded("4  Helv", 22)), 0},
        {"typeface next", Key::PgDn, nullptr, shows(8, 58, padded("5  Tms Rmn", 22)), 0},
        {"typeface next", Key::PgDn, nullptr, shows(8, 58, padded("6  Letter Gothic", 22)), 0},
        {"typeface unnamed", Key::PgDn, nullptr, shows(8, 58, padded("7", 22)), 0},
        {"wrap to spacing", Key::Right, nullptr, focus(10, 8), 0},
        {"spacing next", Key::PgDn, nullptr, shows(8, 10, padded("Proportional", 14)), 0},
        {"to font 6", Key::Up, nullptr, focus(10, 18), 0},
        {"to font 1", Key::Down, nullptr, focus(10, 8), 0},
        {"to font 2", Key::Down, nullptr, focus(10, 10), 0},
        {"leave the laserjet fonts", Key::Esc, nullptr, menu(1), uncounted},

        {"postscript", Key::Enter, "p", focus(23, 8), uncounted},
        {"size next", Key::PgDn, nullptr, shows(8, 23, "13 "), 0},
        {"to the name", Key::Right, nullptr, focus(36 + 37, 8), 0},
        {"name character", Key::Enter, "X", shows(8, 36, padded("X", 38)), 0},
        {"to font 2's name", Key::Down, nullptr, focus(36 + 37, 10), 0},
        {"back to the size", Key::Left, nullptr, focus(23, 10), 0},
        {"leave the postscript fonts", Key::Esc, nullptr, menu(2), uncounted},
    };
    size_t most = 0;
    for (const Step& step : steps) {
        // Output only grows during a session, so its length before the key marks where the answer
        // begins.
        const size_t before = s.output().size();
        if (step.typed) {
            s.type(step.typed);
        } else {
            s.press(step.key);
        }
        ASSERT_TRUE(step.check(s)) << step.what;
        // The check can succeed before the last bytes are in; without this wait they would be
        // charged to the next key.
        ASSERT_TRUE(s.wait_quiet(100));
        const std::string sent = s.output().substr(before);
        // Steps that enter or leave a screen are still pressed and checked, since the later steps
        // depend on them; just their size is ignored.
        if (step.allowance == uncounted) continue;
        EXPECT_LE(sent.size(), 48 + step.allowance)
            << step.what << ": " << testing::PrintToString(sent);
        // Steps with an allowance are left out, so the recorded maximum can be compared directly
        // with the limit of 48.
        if (step.allowance == 0) most = std::max(most, sent.size());
    }
    RecordProperty("most_bytes_for_a_key_on_a_screen", static_cast<int>(most));
    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0);
}

// The blanks of a field are erased (ech) only where the terminal erases in the background
// colour (bce); elsewhere they are written. Either way the field shows its bar.
TEST_F(Zenset, BlanksAreErasedOnlyWhereTheTerminalErasesInColour) {
    const struct {
        const char* term;
        bool erases;
    } terms[] = {{"xterm-256color", true}, {"screen-256color", false}, {"linux", true}};
    // One session per terminal type in the same directory. None of them saves, so each starts from
    // the same font names.
    for (const auto& t : terms) {
        SCOPED_TRACE(t.term);
        e2e::Options o = options();
        o.term = t.term;
        e2e::Session s(o);
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(first_screen(s));
        s.type("p");
        ASSERT_TRUE(reversed_at(s, 23, 8));
        // Taken once the size field is highlighted, so the search below covers the drawing of the
        // name field and not that of the whole screen.
        const size_t before = s.output().size();
        s.press(Key::Right);  // the name field: "Courier" and 31 blanks in reverse
        ASSERT_TRUE(reversed_at(s, 36 + 37, 8));
        for (int column = 36; column < 74; ++column)
            EXPECT_EQ(s.attribute(8, column), 0x70) << column;
        EXPECT_EQ(s.attribute(8, 23), 0x07);
        // "Courier" takes 7 of the 38 cells, which leaves 31 for the erase sequence. Comparing
        // with the flag also requires the sequence to be absent where the terminal lacks bce.
        EXPECT_EQ(s.output().find("\x1b[31X", before) != std::string::npos, t.erases);
        s.press(Key::Esc);
        ASSERT_TRUE(menu_on(s, 2, "Select the fonts for the Postcript printer driver"));
        s.type("q");
        EXPECT_EQ(s.wait_exit(), 0);
    }
}

// Puts three more program files, in both layouts, next to zenset.exe, then changes an option and a
// font so that there is something a stray write could store.
TEST_F(Zenset, QuitWithoutSaveLeavesEveryFileUnchanged) {
    MzPlan stack;
    MzPlan relocation;
    relocation.layout = MzLayout::relocation;
    ASSERT_TRUE(write_bytes((dir / "vamdo.exe").string(), build_mz(stack).bytes));
    ASSERT_TRUE(write_bytes((dir / "brunok.exe").string(), build_mz(stack).bytes));
    ASSERT_TRUE(write_bytes((dir / "tarnol.exe").string(), build_mz(relocation).bytes));
    // Must come after the three files are written and before the session starts, or the comparison
    // would miss one side of the run.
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
    // The count catches a file that was added, the loop one that was removed or changed.
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, bytes] : before) {
        ASSERT_TRUE(after.count(name)) << name;
        // Compared inside EXPECT_TRUE so that a failure prints the file name and not the contents
        // of two programs.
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
    // Guards the premise: if the built program shrank below 16 KiB the copy would fit, and the
    // failure this test is about would not happen.
    ASSERT_GT(original.size(), 16u * 1024);
    e2e::Session s(o);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(first_screen(s));
    s.type("s");
    ASSERT_TRUE(menu_on(s, 3, "Save the hardware options and fonts for The Tessolo"));
    // The Save says which file it could not write.
    ASSERT_TRUE(s.wait_for_text(24, 0, "Cannot write the settings into zenset.exe"));
    s.type("q");
    // A Save that failed in part is reported on the screen, not in the exit code.
    ASSERT_EQ(s.wait_exit(), 0);
    const auto files = snapshot();
    // Exactly the program and zen.cfg: a leftover piece of the copy that could not be finished
    // would make a third file.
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
    // Keeps the block inside the file, which also covers the 168 bytes that std::equal reads from
    // it without a bound of its own.
    ASSERT_LE(block + 584, saved.size());
    // zen.cfg and the start of the block in the program hold the same 168 bytes, so the two stores
    // agree after a Save.
    EXPECT_TRUE(std::equal(cfg.begin(), cfg.end(), saved.begin() + block));
    // Colour was switched from "Yes" to "No", which is stored as 1; the word just before it, at
    // 162, has to stay 0.
    EXPECT_EQ(word_at(cfg, 164), 1);  // color_option
    EXPECT_EQ(word_at(cfg, 162), 0);
    // Save may change only the 584 bytes of the block. ASSERT stops at the first differing byte,
    // since a shifted file would otherwise report thousands.
    for (size_t i = 0; i < saved.size(); ++i) {
        if (i >= block && i < block + 584) continue;
        ASSERT_EQ(saved[i], original[i]) << "offset " << i;
    }

    e2e::Session again(options());
    ASSERT_TRUE(again.started());
    ASSERT_TRUE(first_screen(again));
    // No key is pressed before this, so the "No" can only come from what the first run stored. The
    // printer was not touched and must still show its first value.
    ASSERT_TRUE(settled(again, again.wait_for_text(12, 46, "No ")));
    EXPECT_EQ(again.text(8, 46, 16), "Standard (Epson)");
    again.type("q");
    EXPECT_EQ(again.wait_exit(), 0);
}

}  // namespace
