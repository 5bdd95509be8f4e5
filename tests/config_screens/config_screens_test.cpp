// The configuration program's screens against the memory back end: menu, options screen,
// font screens and the start-up, with scripted keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "bios_memory.h"
#include "config_menu.h"
#include "files.h"
#include "font_screens.h"
#include "keys.h"
#include "mz_writer.h"
#include "settings_block.h"

namespace {

// Fills text with spaces up to width, so that a comparison covers the whole row or field and any
// leftover characters show up. The text must not be longer than width: the unsigned subtraction
// would wrap and the string constructor would throw.
std::string padded(const std::string& text, size_t width = 80) {
    return text + std::string(width - text.size(), ' ');
}

// Row 0 as the menu bar leaves it.
std::string menu_bar_text() {
    std::string row(80, ' ');
    // The labels are spelled out here instead of being read from menu_labels, so a changed label
    // there makes the start-up test fail.
    const char* const labels[] = {"Tessolo", "Laserjet+", "Postcript", "Save", "Quit"};
    // Items start every 16 columns: 0, 16, 32, 48 and 64. As many characters are replaced as the
    // label has, so the row stays 80 long.
    for (size_t i = 0; i < 5; ++i) row.replace(16 * i, std::strlen(labels[i]), labels[i]);
    return row;
}

// Does the set-up that config_main otherwise does for itself, so a test can call one screen
// function directly. Tests that loop over cases build their own back end and block for each case.
class ScreensTest : public testing::Test {
  protected:
    void SetUp() override {
        build_typeface_names(c.typefaces);
        screen_open_mode(c.screen, 'c');
    }
    // Takes the column first and then the row, like attr_at.
    std::string at(int column, int row, int length) {
        return bios.row_text(row).substr(column, length);
    }
    MemoryBios bios;
    SettingsBlock block = builtin_settings;
    // The configuration works on block itself, not on a copy: tests change block after this point
    // and expect the screens to show it. It has to stay below bios and block, because members are
    // initialised in the order they are declared.
    Config c{config_screen(bios), block, {}};
};

TEST(TypefaceNames, NamedNumbersAndDigits) {
    TypefaceNames names;
    build_typeface_names(names);
    // A one-digit number is followed by two spaces and a two-digit one by a single space, so the
    // names line up. A number without a name is its digits alone, with no trailing blanks.
    const std::pair<int, const char*> expected[] = {
        {0, "0  Line Printer"},
        {1, "1"},
        {3, "3  Courier"},
        {4, "4  Helv"},
        {5, "5  Tms Rmn"},
        {6, "6  Letter Gothic"},
        {7, "7"},
        {8, "8  Prestige"},
        {9, "9"},
        {10, "10"},
        {11, "11 Presentations"},
        {16, "16"},
        {17, "17 Optima"},
        {18, "18 Garamond"},
        {19, "19 Cooper Black"},
        {20, "20 Coronet Bold"},
        {21, "21 Broadway"},
        {22, "22 Bauer Bodoni Bl Cd"},
        {23, "23 Century Schoolbook"},
        {24, "24 University Roman"},
        {25, "25"},
        {99, "99"},
    };
    for (const auto& [number, text] : expected) EXPECT_STREQ(names.entries[number], text) << number;
    int named = 0;
    for (int n = 0; n <= typeface_last; ++n) {
        // Counts the entries that hold more than their own digits. The table above names 15
        // numbers, so a name on a number it leaves out, such as 2 or 50, raises the count and
        // fails the test.
        if (std::to_string(n) != names.entries[n]) ++named;
    }
    EXPECT_EQ(named, 15);
}

// --- Menu -------------------------------------------------------------------------------

struct MenuCase {
    const char* name;
    // The item that is highlighted when run_menu starts.
    int16_t start;
    std::vector<uint16_t> keys;
    // The item number that run_menu returns, 0 for the first label to 4 for Quit.
    int16_t chosen;
    // The key that run_menu hands back through its pointer: Enter, or the hot key exactly as
    // typed, in its own case.
    uint16_t last_key;
    // A hot key chooses without waiting for Enter, so the Enter behind it is still queued and the
    // count is 1. When Enter itself makes the choice nothing is left.
    int unread;  // keys left in the queue
};

TEST_F(ScreensTest, MenuMovesWrapsAndTakesHotKeysAtOnce) {
    // Five Rights go through items 1, 2, 3, 4 and back to 0. In the "S" case the highlight first
    // moves to item 1, and the hot key still chooses item 3, wherever the highlight was.
    const MenuCase cases[] = {
        {"Right five times comes back", 0, {Right, Right, Right, Right, Right, Enter}, 0, Enter, 0},
        {"Left from the first is Quit", 0, {Left, Enter}, 4, Enter, 0},
        {"Right from Quit is the first", 4, {Right, Enter}, 0, Enter, 0},
        {"Enter takes the start item", 2, {Enter}, 2, Enter, 0},
        {"other keys are ignored", 1, {Esc, Up, Down, F1, PgDn, 'x', '1', Enter}, 1, Enter, 0},
        {"T", 3, {'T', Enter}, 0, 'T', 1},
        {"t", 3, {'t', Enter}, 0, 't', 1},
        {"L", 0, {'L', Enter}, 1, 'L', 1},
        {"l", 0, {'l', Enter}, 1, 'l', 1},
        {"P", 0, {'P', Enter}, 2, 'P', 1},
        {"p", 0, {'p', Enter}, 2, 'p', 1},
        {"S", 0, {Right, 'S', Enter}, 3, 'S', 1},
        {"s", 0, {'s', Enter}, 3, 's', 1},
        {"Q", 0, {'Q', Enter}, 4, 'Q', 1},
        {"q", 0, {'q', Enter}, 4, 'q', 1},
    };
    for (const MenuCase& mc : cases) {
        SCOPED_TRACE(mc.name);
        MemoryBios b;
        SettingsBlock sb = builtin_settings;
        Config cfg{config_screen(b), sb, {}};
        screen_open_mode(cfg.screen, 'c');
        for (uint16_t k : mc.keys) push_keys(b, {k});
        // No case expects this value, so the comparison below proves that run_menu wrote the key.
        uint16_t key = 0xBEEF;
        EXPECT_EQ(run_menu(cfg, &key, mc.start), mc.chosen);
        EXPECT_EQ(key, mc.last_key);
        EXPECT_EQ(b.key_count - b.key_next, mc.unread);
        // The chosen item's label, and only its cells, is shown reversed.
        for (int i = 0; i < menu_count; ++i) {
            int len = static_cast<int>(std::strlen(menu_labels[i]));
            EXPECT_EQ(b.row_text(0).substr(menu_columns[i], len), menu_labels[i]);
            // 0x70 is the reversed attribute and 0x07 the normal one. The first and last cell of
            // the label and the cell just behind it are checked, which pins down both ends of the
            // highlight.
            uint8_t want = i == mc.chosen ? 0x70 : 0x07;
            EXPECT_EQ(b.attr_at(menu_columns[i], 0), want) << i;
            EXPECT_EQ(b.attr_at(menu_columns[i] + len - 1, 0), want) << i;
            EXPECT_EQ(b.attr_at(menu_columns[i] + len, 0), 0x07) << i;
        }
        EXPECT_EQ(b.row_text(1), padded(help_texts[mc.chosen]));
    }
}

TEST_F(ScreensTest, MenuKeysLeaveTheScreenBelowTheBarAlone) {
    // Puts text below the bar first; on an empty screen a menu that cleared those rows would go
    // unnoticed.
    draw_options(c);
    std::vector<std::string> before;
    // Rows 0 and 1 are left out because the menu itself draws its labels and the help line there.
    for (int row = 2; row < 25; ++row) before.push_back(bios.row_text(row));
    push_keys(bios, {Esc, Up, Down, F1, 'z', Esc, Enter});
    uint16_t key = 0;
    EXPECT_EQ(run_menu(c, &key, 0), 0);
    for (int row = 2; row < 25; ++row) EXPECT_EQ(bios.row_text(row), before[row - 2]) << row;
    EXPECT_EQ(0, std::memcmp(&block, &builtin_settings, sizeof block));
}

// The whole 80-column row is compared, so a tail of the Save help text left behind the shorter
// "Exit to DOS" would fail. The highlight has to move as well: item 3 goes back to normal when
// item 4 is reversed.
TEST_F(ScreensTest, HelpLineReplacesALongerOne) {
    draw_menu_bar(c, 3);
    EXPECT_EQ(bios.row_text(1), padded(help_texts[3]));
    draw_menu_bar(c, 4);
    EXPECT_EQ(bios.row_text(1), padded("Exit to DOS"));
    EXPECT_EQ(bios.attr_at(menu_columns[4], 0), 0x70);
    EXPECT_EQ(bios.attr_at(menu_columns[3], 0), 0x07);
}

// --- Options screen ---------------------------------------------------------------------

TEST_F(ScreensTest, OptionsScreenShowsLabelsAndValues) {
    std::strcpy(block.hardware.work_directory, "c:\\work\\");
    // The option words are indexes into pairs of texts, not yes/no flags: color_option 1 shows
    // "No".
    block.hardware.color_option = 1;
    block.hardware.adapter_option = 1;
    draw_options(c);
    EXPECT_EQ(at(36, 6, 7), "Options");
    const struct {
        int row;
        const char* label;
        const char* value;
    } rows[] = {
        {8, "Printer:", "Standard (Epson)"},
        {10, "Graphics Adapter:", "Hercules"},
        {12, "Color:", "No"},
        {14, "Mouse Installed:", "Yes"},
        {16, "Work Directory:", "c:\\work\\"},
        {18, "Program Directory:", "d:\\tessolo\\"},
    };
    for (const auto& r : rows) {
        // A label fills columns 23 to 45 and its value columns 46 to 79. Both are compared at full
        // width, so stray characters between them or up to the row end are caught.
        EXPECT_EQ(at(23, r.row, 23), padded(r.label, 23)) << r.row;
        EXPECT_EQ(at(46, r.row, 34), padded(r.value, 34)) << r.row;
    }
}

struct OptionsCase {
    const char* name;
    std::vector<uint16_t> keys;  // Esc follows
    // Turns a copy of the built-in hardware settings into the expected result; whatever it does
    // not touch must come out unchanged.
    void (*expect)(HardwareSettings&);
};

TEST_F(ScreensTest, OptionsFieldsNavigateAndWrap) {
    // A choice field has two texts, so PgDn and PgUp both switch to the other one: three PgDn end
    // on 1, two end where they began. In a text field the first letter after entering it replaces
    // the old text, hence 'a', Right, 'b' gives "b". Once 14 characters are in, further letters
    // overwrite the last one: after "abcdefghijklm" the letters n, o and p share the final place,
    // and p remains.
    const OptionsCase cases[] = {
        {"Up on Printer goes to Program Directory",
         {Up, 'z'},
         [](HardwareSettings& h) { std::strcpy(h.program_directory, "z"); }},
        {"Down on Program Directory goes to Printer",
         {Up, Down, PgDn},
         [](HardwareSettings& h) { h.printer_option = 1; }},
        {"Down four times reaches Work Directory",
         {Down, Down, Down, Down, 'w', 'd'},
         [](HardwareSettings& h) { std::strcpy(h.work_directory, "wd"); }},
        {"Enter keeps the choice and the field",
         {Enter, Enter, PgDn},
         [](HardwareSettings& h) { h.printer_option = 1; }},
        {"Left and Right keep a choice field",
         {Left, Right, PgDn, PgDn, PgDn},
         [](HardwareSettings& h) { h.printer_option = 1; }},
        {"each choice field edits its own word",
         {Down, PgDn, Down, PgUp, Down, PgDn, PgDn},
         [](HardwareSettings& h) { h.adapter_option = h.color_option = 1; }},
        {"Right ends a text field and keeps it",
         {Down, Down, Down, Down, 'a', Right, 'b'},
         [](HardwareSettings& h) { std::strcpy(h.work_directory, "b"); }},
        {"Up from a text field goes to Mouse",
         {Down, Down, Down, Down, 'a', 'b', Up, PgDn},
         [](HardwareSettings& h) {
             // Up stores the typed text before it moves on, so this one case changes both the
             // directory and the mouse word.
             std::strcpy(h.work_directory, "ab");
             h.mouse_option = 1;
         }},
        {"the first typed letter replaces the old text",
         {Up, Up, 'x'},
         [](HardwareSettings& h) { std::strcpy(h.work_directory, "x"); }},
        {"at most 14 characters",
         {Down, Down, Down, Down, 'a', 'b', 'c', 'd', 'e', 'f',
          'g',  'h',  'i',  'j',  'k', 'l', 'm', 'n', 'o', 'p'},
         [](HardwareSettings& h) { std::strcpy(h.work_directory, "abcdefghijklmp"); }},
    };
    for (const OptionsCase& oc : cases) {
        SCOPED_TRACE(oc.name);
        // Each case gets a new back end and a new block, so no unread key, screen text or edit
        // passes from one case to the next.
        MemoryBios b;
        SettingsBlock sb = builtin_settings;
        Config cfg{config_screen(b), sb, {}};
        screen_open_mode(cfg.screen, 'c');
        for (uint16_t k : oc.keys) push_keys(b, {k});
        // Esc is what ends the editor. Without it the back end runs out of keys and throws
        // KeysExhausted instead of returning.
        push_keys(b, {Esc});
        EXPECT_EQ(edit_options(cfg), Esc);
        SettingsBlock want = builtin_settings;
        oc.expect(want.hardware);
        // The directories are compared as strings. The strcpy calls in the cases leave bytes of
        // the old text behind the new NUL, and the editor need not leave the same ones.
        EXPECT_EQ(std::string(sb.hardware.work_directory), want.hardware.work_directory);
        EXPECT_EQ(std::string(sb.hardware.program_directory), want.hardware.program_directory);
        EXPECT_EQ(sb.hardware.printer_option, want.hardware.printer_option);
        EXPECT_EQ(sb.hardware.adapter_option, want.hardware.adapter_option);
        EXPECT_EQ(sb.hardware.color_option, want.hardware.color_option);
        EXPECT_EQ(sb.hardware.mouse_option, want.hardware.mouse_option);
        // Everything behind the hardware settings must be untouched. The length is right only
        // while hardware comes first in the block and laserjet_fonts follows it directly.
        EXPECT_EQ(0, std::memcmp(sb.laserjet_fonts, builtin_settings.laserjet_fonts,
                                 sizeof sb - sizeof sb.hardware));
    }
}

TEST_F(ScreensTest, OptionsHintWhileEditingAndClearedOnEsc) {
    push_keys(bios, {PgDn});
    // With no Esc queued, the exception stops the editor while it waits for a key, which leaves
    // the screen as the user sees it in the middle of an edit.
    EXPECT_THROW(edit_options(c), KeysExhausted);
    EXPECT_EQ(bios.row_text(24), padded("Press <Esc> when finished editing options"));
    EXPECT_EQ(at(46, 8, 9), "HP Inkjet");

    // The first run showed the new choice but was cut off before storing it, so this run starts
    // from the old value again. One PgDn therefore ends on 1; had the first step been stored, it
    // would have gone back to 0.
    push_keys(bios, {PgDn, Esc});
    EXPECT_EQ(edit_options(c), Esc);
    EXPECT_EQ(bios.row_text(24), padded(""));
    EXPECT_EQ(at(46, 8, 9), "HP Inkjet");
    EXPECT_EQ(block.hardware.printer_option, 1);
}

struct OddWordCase {
    const char* name;
    // A printer word that is neither 0 nor 1, as a settings block read from a file could hold.
    uint16_t stored;
    std::vector<uint16_t> keys;  // Esc follows
    uint16_t after;
    // The text in the value column after editing; empty where the stored word still has no text.
    const char* shown;
};

TEST_F(ScreensTest, OptionWordOutsideItsTwoTexts) {
    // Moving through the field or pressing Enter must not replace an odd word. PgDn followed by
    // PgUp ends where editing began, so the stored 2 stays and does not become 0.
    const OddWordCase cases[] = {
        {"left at once", 2, {}, 2, ""},
        {"Enter keeps it", 2, {Enter, Enter}, 2, ""},
        {"large value", 0xFFFF, {Down, Up}, 0xFFFF, ""},
        {"PgDn stores 1", 2, {PgDn}, 1, "HP Inkjet"},
        {"PgUp stores 1", 7, {PgUp}, 1, "HP Inkjet"},
        {"stepping back to the shown text keeps it", 2, {PgDn, PgUp}, 2, ""},
    };
    for (const OddWordCase& oc : cases) {
        SCOPED_TRACE(oc.name);
        MemoryBios b;
        SettingsBlock sb = builtin_settings;
        sb.hardware.printer_option = oc.stored;
        Config cfg{config_screen(b), sb, {}};
        screen_open_mode(cfg.screen, 'c');
        draw_options(cfg);
        EXPECT_EQ(b.row_text(8).substr(46), padded("", 34));
        for (uint16_t k : oc.keys) push_keys(b, {k});
        push_keys(b, {Esc});
        edit_options(cfg);
        EXPECT_EQ(sb.hardware.printer_option, oc.after);
        EXPECT_EQ(b.row_text(8).substr(46), padded(oc.shown, 34));
        // Draws the screen again from the block, to show that what the editor left on the row
        // agrees with what it stored.
        draw_options(cfg);
        EXPECT_EQ(b.row_text(8).substr(46), padded(oc.shown, 34));
    }
}

TEST_F(ScreensTest, DirectoriesWithoutTheirNulAreClippedAndKept) {
    // With 80 letters and no NUL in them, drawing has to stop by length and not by terminator.
    // Fourteen letters are shown and the other 20 cells of the value column stay blank.
    std::memset(block.hardware.work_directory, 'A', 80);
    std::memset(block.hardware.program_directory, 'B', 80);
    const SettingsBlock loaded = block;
    draw_options(c);
    EXPECT_EQ(bios.row_text(16).substr(46), padded(std::string(14, 'A'), 34));
    EXPECT_EQ(bios.row_text(18).substr(46), padded(std::string(14, 'B'), 34));

    // Five Downs pass Work Directory and reach Program Directory; Enter stays there and the last
    // Down wraps to Printer. Both text fields are entered without typing, so all their bytes must
    // survive, not just the 14 shown.
    push_keys(bios, {Down, Down, Down, Down, Down, Enter, Down, Esc});
    edit_options(c);
    EXPECT_EQ(0, std::memcmp(&block, &loaded, sizeof block));
    EXPECT_EQ(bios.row_text(16).substr(46), padded(std::string(14, 'A'), 34));

    // Typing does replace the field: two Ups lead from Printer through Program Directory to Work
    // Directory, and only that one changes.
    push_keys(bios, {Up, Up, 'x', 'y', Esc});
    edit_options(c);
    EXPECT_STREQ(block.hardware.work_directory, "xy");
    EXPECT_EQ(0,
              std::memcmp(block.hardware.program_directory, loaded.hardware.program_directory, 80));
}

// --- LaserJet+ fonts --------------------------------------------------------------------

struct FontCase {
    const char* name;
    std::vector<uint16_t> keys;  // Esc follows
    // Takes the whole block, so the LaserJet+ and the PostScript cases can share this type.
    void (*expect)(SettingsBlock&);
};

TEST_F(ScreensTest, LaserJetFieldsNavigateAndWrap) {
    // Left and Right wrap within a font's row, Up and Down wrap over six fonts. Spacing has two
    // values, so three PgDn with Enters between them go 1, 0, 1. Typeface starts at 3: four PgUp
    // give 2, 1, 0 and 99, and PgDn then wraps to 0.
    const FontCase cases[] = {
        {"Left from Spacing is Typeface",
         {Left, PgDn},
         [](SettingsBlock& b) { b.laserjet_fonts[0].typeface = 4; }},
        {"Right from Typeface is Spacing of the same font",
         {Left, Right, PgDn},
         [](SettingsBlock& b) { b.laserjet_fonts[0].spacing = 1; }},
        {"Up from Font 1 is Font 6",
         {Up, PgDn},
         [](SettingsBlock& b) { b.laserjet_fonts[5].spacing = 0; }},
        {"Down from Font 6 is Font 1",
         {Up, Down, PgDn},
         [](SettingsBlock& b) { b.laserjet_fonts[0].spacing = 1; }},
        {"the column stays on Up and Down",
         {Right, Down, PgUp},
         [](SettingsBlock& b) { b.laserjet_fonts[1].height = 5; }},
        {"Enter runs the same field",
         {Enter, PgDn, Enter, PgDn, PgDn},
         [](SettingsBlock& b) { b.laserjet_fonts[0].spacing = 1; }},
        {"weight of Font 6",
         {Right, Right, Right, Up, PgDn, PgDn, PgDn, PgDn},
         [](SettingsBlock& b) { b.laserjet_fonts[5].weight = 0; }},
        {"typeface 99 wraps to 0",
         {Left, PgUp, PgUp, PgUp, PgUp, PgDn},
         [](SettingsBlock& b) { b.laserjet_fonts[0].typeface = 0; }},
    };
    for (const FontCase& fc : cases) {
        SCOPED_TRACE(fc.name);
        MemoryBios b;
        SettingsBlock sb = builtin_settings;
        Config cfg{config_screen(b), sb, {}};
        build_typeface_names(cfg.typefaces);
        screen_open_mode(cfg.screen, 'c');
        for (uint16_t k : fc.keys) push_keys(b, {k});
        push_keys(b, {Esc});
        EXPECT_EQ(edit_laserjet_fonts(cfg), Esc);
        SettingsBlock want = builtin_settings;
        fc.expect(want);
        for (int f = 0; f < font_slots; ++f) {
            EXPECT_EQ(0, std::memcmp(&sb.laserjet_fonts[f], &want.laserjet_fonts[f],
                                     sizeof(LaserJetFont)))
                << "font " << f + 1;
        }
        // The loop above names the font that went wrong; this comparison also catches a stray
        // write to any other part of the block.
        EXPECT_EQ(0, std::memcmp(&sb, &want, sizeof sb));
        EXPECT_EQ(b.row_text(24), padded(""));
    }
}

TEST_F(ScreensTest, TypefaceStepsThroughItsNames) {
    const char* const shown[] = {"3  Courier", "4  Helv",     "5  Tms Rmn", "6  Letter Gothic",
                                 "7",          "8  Prestige", "9",          "10"};
    for (int presses = 0; presses < 8; ++presses) {
        MemoryBios b;
        SettingsBlock sb = builtin_settings;
        Config cfg{config_screen(b), sb, {}};
        build_typeface_names(cfg.typefaces);
        screen_open_mode(cfg.screen, 'c');
        push_keys(b, {Left});
        push_repeated(b, PgDn, presses);
        // The queue holds no Esc, so the editor is stopped inside the typeface field and its
        // highlight is still there to be checked.
        EXPECT_THROW(edit_laserjet_fonts(cfg), KeysExhausted);
        // The field runs from column 58 to the row end, 22 cells. Comparing all of them shows that
        // the lone "7" has wiped out the longer "6  Letter Gothic" before it.
        EXPECT_EQ(b.row_text(8).substr(58), padded(shown[presses], 22)) << presses;
        EXPECT_EQ(b.attr_at(58, 8), 0x70);
    }
}

// Records the widest column that any write reaches.
struct WatchedBios : MemoryBios {
    int widest = 0;
    void write_char_attr(uint8_t page, uint8_t ch, uint8_t attribute, uint16_t count) override {
        // A write covers count cells from the cursor on, so its last column is the cursor column
        // plus count minus 1: 22 cells from column 58 end at 79.
        widest = std::max(widest, cursor_column + count - 1);
        MemoryBios::write_char_attr(page, ch, attribute, count);
    }
};

TEST_F(ScreensTest, TypefaceBlankingStopsAtTheRowEnd) {
    WatchedBios b;
    SettingsBlock sb = builtin_settings;
    sb.laserjet_fonts[0].typeface = 21;
    Config cfg{config_screen(b), sb, {}};
    build_typeface_names(cfg.typefaces);
    screen_open_mode(cfg.screen, 'c');
    // Four steps lead from 21 to 25, past the long name of 22 to a bare number that has to blank
    // almost the whole field.
    push_keys(b, {Left, PgDn, PgDn, PgDn, PgDn, Esc});
    edit_laserjet_fonts(cfg);
    EXPECT_EQ(sb.laserjet_fonts[0].typeface, 25);
    // Blanks written too far would not show in the text of any row, so the reach of the writes is
    // measured instead.
    EXPECT_LE(b.widest, 79);
    EXPECT_EQ(b.row_text(8).substr(58), padded("25", 22));
    EXPECT_EQ(b.row_text(9), padded(""));
}

TEST_F(ScreensTest, FontIndexesOutsideTheirListsShowNothingAndStay) {
    // These values lie beyond their lists: spacing knows only 0 and 1, and typefaces end at 99.
    // The second font holds the largest word, which would turn into -1 if it were taken as a
    // signed 16-bit number.
    block.laserjet_fonts[0] = {2, 18, 5, 7, 100};
    block.laserjet_fonts[1] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    block.postscript_sizes[0] = 18;
    block.postscript_sizes[1] = 0xFFFF;
    const SettingsBlock loaded = block;

    clear_screen(c.screen);
    draw_laserjet_fonts(c);
    EXPECT_EQ(bios.row_text(8), padded("Font 1"));
    EXPECT_EQ(bios.row_text(10), padded("Font 2"));
    clear_screen(c.screen);
    draw_postscript_fonts(c);
    // The name starts at column 36, which is 10 + 6 + 20. The size belongs in the gap before it,
    // at column 23, and stays blank because 18 is past the end of its list.
    EXPECT_EQ(bios.row_text(8),
              padded(std::string(10, ' ') + "Font 1" + std::string(20, ' ') + "Courier"));

    // Visits every column of the first two fonts without stepping any value, so nothing may be
    // stored.
    push_keys(bios, {Right, Right, Right, Right, Down, Right, Right, Right, Right, Right, Esc});
    edit_laserjet_fonts(c);
    push_keys(bios, {Down, Up, Esc});
    edit_postscript_fonts(c);
    EXPECT_EQ(0, std::memcmp(&block, &loaded, sizeof block));
    EXPECT_EQ(bios.row_text(8).substr(20, 16), padded("", 16));

    // Stepping brings such a value back into its list.
    push_keys(bios, {PgDn, Right, PgUp, Esc});
    edit_laserjet_fonts(c);
    EXPECT_EQ(block.laserjet_fonts[0].spacing, 1);
    // Both results match a step from index 0: PgDn goes to 1, and PgUp wraps round to the last
    // entry.
    EXPECT_EQ(block.laserjet_fonts[0].height, height_last);
}

// --- PostScript fonts -------------------------------------------------------------------

TEST_F(ScreensTest, PostScriptFieldsNavigateAndEdit) {
    // There are only two columns, size and name, so Left and Right do the same thing. The size
    // index starts at 6: seven PgUp go down to 0 and then wrap to 17, and one PgDn gives 7. A name
    // that is entered again, by an arrow or by Enter, is replaced by the first letter typed, which
    // is why "q" gives way to "r".
    const FontCase cases[] = {
        {"Font 2 size to 40",
         {Down, PgUp, PgUp, PgUp, PgUp, PgUp, PgUp, PgUp},
         [](SettingsBlock& b) { b.postscript_sizes[1] = 17; }},
        {"Right leaves a typed name for the size of the same font",
         {Right, 'a', 'b', Right, PgDn},
         [](SettingsBlock& b) {
             std::strcpy(b.postscript_names[0], "ab");
             b.postscript_sizes[0] = 7;
         }},
        {"Left also changes column",
         {Left, 'q', Left, Left, 'r'},
         [](SettingsBlock& b) { std::strcpy(b.postscript_names[0], "r"); }},
        {"Up from Font 1 is Font 6, column kept",
         {Right, Up, 'z'},
         [](SettingsBlock& b) { std::strcpy(b.postscript_names[5], "z"); }},
        {"Down from Font 6 is Font 1",
         {Up, Down, PgDn},
         [](SettingsBlock& b) { b.postscript_sizes[0] = 7; }},
        {"Enter stays in the name",
         {Right, 'a', Enter, 'b'},
         [](SettingsBlock& b) { std::strcpy(b.postscript_names[0], "b"); }},
        {"an arrow first keeps the old name",
         {Right, Down, Right, Up, PgDn},
         [](SettingsBlock& b) { b.postscript_sizes[0] = 7; }},
    };
    for (const FontCase& fc : cases) {
        SCOPED_TRACE(fc.name);
        MemoryBios b;
        SettingsBlock sb = builtin_settings;
        Config cfg{config_screen(b), sb, {}};
        build_typeface_names(cfg.typefaces);
        screen_open_mode(cfg.screen, 'c');
        for (uint16_t k : fc.keys) push_keys(b, {k});
        push_keys(b, {Esc});
        EXPECT_EQ(edit_postscript_fonts(cfg), Esc);
        SettingsBlock want = builtin_settings;
        fc.expect(want);
        for (int f = 0; f < font_slots; ++f) {
            EXPECT_EQ(sb.postscript_sizes[f], want.postscript_sizes[f]) << f + 1;
            EXPECT_STREQ(sb.postscript_names[f], want.postscript_names[f]) << f + 1;
        }
        // Stops before the names, whose bytes behind the NUL may differ; the loop above has
        // compared them as strings.
        EXPECT_EQ(0, std::memcmp(&sb, &want, offsetof(SettingsBlock, postscript_names)));
    }
}

TEST_F(ScreensTest, PostScriptNameHoldsAtMost38Characters) {
    push_keys(bios, {Right});
    for (int i = 0; i < 37; ++i) push_keys(bios, {static_cast<uint16_t>('a' + i % 26)});
    // The 37 letters leave room for one more. X takes the 38th place, then Y and Z each overwrite
    // it, so the name ends in Z.
    push_keys(bios, {'X', 'Y', 'Z', Esc});
    edit_postscript_fonts(c);
    std::string want;
    for (int i = 0; i < 37; ++i) want += static_cast<char>('a' + i % 26);
    want += 'Z';
    EXPECT_EQ(std::string(block.postscript_names[0]), want);
    EXPECT_EQ(bios.row_text(8).substr(36), padded(want, 44));
}

TEST_F(ScreensTest, PostScriptNameWithoutItsNulIsClippedAndKept) {
    // Fills the names of all fonts, so no NUL stops a read that runs on from one name into the
    // next.
    std::memset(block.postscript_names, 'N', sizeof block.postscript_names);
    const SettingsBlock loaded = block;
    // Goes down the name column from Font 1 to Font 3, drawn on row 12, without typing. The names
    // passed on the way must keep every byte, although only 38 characters are shown.
    push_keys(bios, {Right, Down, Down, Esc});
    edit_postscript_fonts(c);
    EXPECT_EQ(0, std::memcmp(&block, &loaded, sizeof block));
    EXPECT_EQ(bios.row_text(12).substr(36), padded(std::string(38, 'N'), 44));
}

TEST_F(ScreensTest, FontsSevenAndEightAreNeverChanged) {
    // Fonts seven and eight get values inside their lists, so a step that reached them by mistake
    // would change them and be noticed.
    block.laserjet_fonts[6] = {1, 2, 1, 2, 50};
    block.laserjet_fonts[7] = {0, 17, 0, 6, 99};
    block.postscript_sizes[6] = 9;
    block.postscript_sizes[7] = 16;
    std::strcpy(block.postscript_names[6], "Seven");
    std::strcpy(block.postscript_names[7], "Eight");
    const SettingsBlock loaded = block;
    // Every column of every row, both ways round the wrap.
    for (int i = 0; i < 14; ++i) push_keys(bios, {Down, PgDn, Right, PgUp});
    for (int i = 0; i < 14; ++i) push_keys(bios, {Up, PgUp, Left, PgDn});
    push_keys(bios, {Esc});
    edit_laserjet_fonts(c);
    for (int i = 0; i < 14; ++i) push_keys(bios, {Down, PgDn, Right, 'n', Right});
    for (int i = 0; i < 14; ++i) push_keys(bios, {Up, Right, 'm', Left, PgUp});
    push_keys(bios, {Esc});
    edit_postscript_fonts(c);
    // Makes sure the keys really edited the first six fonts; otherwise the unchanged fonts below
    // would prove nothing.
    EXPECT_NE(0,
              std::memcmp(block.laserjet_fonts, loaded.laserjet_fonts, 6 * sizeof(LaserJetFont)));
    // The 20 bytes are two fonts of five 16-bit words each.
    EXPECT_EQ(0, std::memcmp(&block.laserjet_fonts[6], &loaded.laserjet_fonts[6], 20));
    EXPECT_EQ(block.postscript_sizes[6], 9);
    EXPECT_EQ(block.postscript_sizes[7], 16);
    EXPECT_EQ(0, std::memcmp(block.postscript_names[6], loaded.postscript_names[6], 80));
}

// --- Start-up ---------------------------------------------------------------------------

// Runs each test in an empty directory of its own.
class StartupTest : public testing::Test {
  protected:
    // Runs config_main until the keys run out or the program ends; returns the exit code,
    // or -1 when it was still waiting for a key.
    int run(Config& cfg) {
        // Both ways out of config_main that matter here are exceptions: ProgramEnded carries the
        // exit code, and KeysExhausted means that a key was wanted and none was left. A plain
        // return would also give -1.
        try {
            config_main(cfg);
        } catch (const ProgramEnded& e) {
            return e.code;
        } catch (const KeysExhausted&) {
        }
        return -1;
    }
    // The test framework builds a new fixture for each test, so a zen.cfg or program file left by
    // one test is not found by the next.
    ScratchDir dir{"config_screens", ScratchDir::enter};
};

TEST_F(StartupTest, FirstScreenIsTheOptionsUnderTheMenuBar) {
    MemoryBios b;
    SettingsBlock sb = builtin_settings;
    Config cfg{config_screen(b), sb, {}};
    // No key is queued, so the program stops at its first wait and the screen is as it looks right
    // after the start.
    EXPECT_EQ(run(cfg), -1);
    EXPECT_EQ(b.row_text(0), menu_bar_text());
    // "Tessolo" covers columns 0 to 6. Column 7 behind it and column 16, where the next label
    // starts, must be normal.
    for (int col = 0; col < 7; ++col) EXPECT_EQ(b.attr_at(col, 0), 0x70) << col;
    EXPECT_EQ(b.attr_at(7, 0), 0x07);
    EXPECT_EQ(b.attr_at(16, 0), 0x07);
    EXPECT_EQ(b.row_text(1), padded("Select the hardware options for The Tessolo"));
    EXPECT_EQ(b.row_text(6).substr(36, 7), "Options");
    EXPECT_EQ(b.row_text(8).substr(23), padded("Printer:               Standard (Epson)", 57));
    EXPECT_EQ(b.row_text(16).substr(23), padded("Work Directory:        f:\\", 57));
    EXPECT_EQ(b.row_text(24), padded(""));
    EXPECT_EQ(b.cursor_type, 0x0F00);  // hidden
    // Plain mode: the menu's colour request changes nothing.
    EXPECT_EQ(b.attr_at(23, 8), 0x07);
    EXPECT_EQ(b.attr_at(0, 1), 0x07);
    // The table was empty when cfg was built, so config_main has filled it.
    EXPECT_STREQ(cfg.typefaces.entries[3], "3  Courier");
}

TEST_F(StartupTest, SettingsComeFromTheOwnProgramFile) {
    SettingsBlock saved = builtin_settings;
    std::strcpy(saved.hardware.work_directory, "c:\\music\\");
    saved.hardware.mouse_option = 1;
    saved.laserjet_fonts[0].typeface = 24;
    MzFile mz = build_mz(MzPlan{});
    // Replaces the block inside the generated program file with the changed settings, at the
    // offset the builder reports. The start-up has to find it there.
    std::memcpy(mz.bytes.data() + mz.block_offset, &saved, sizeof saved);
    ASSERT_TRUE(write_bytes("zenset.exe", mz.bytes));

    MemoryBios b;
    // Starts from the built-in values, which differ from the saved ones, so the equality below can
    // only come from reading the file.
    SettingsBlock sb = builtin_settings;
    Config cfg{config_screen(b), sb, {}};
    push_keys(b, {'l', Esc});
    EXPECT_EQ(run(cfg), -1);
    EXPECT_EQ(0, std::memcmp(&sb, &saved, sizeof sb));
    EXPECT_EQ(b.row_text(8).substr(58), padded("24 University Roman", 22));
    EXPECT_EQ(b.attr_at(16, 0), 0x70);  // the menu came back on Laserjet+
    EXPECT_EQ(b.row_text(1), padded(help_texts[1]));
}

TEST_F(StartupTest, QuitEndsWithCodeZeroAndSavesNothing) {
    MemoryBios b;
    SettingsBlock sb = builtin_settings;
    Config cfg{config_screen(b), sb, {}};
    // 't' opens the options screen, PgDn changes the printer, Esc returns to the menu and 'q'
    // quits.
    push_keys(b, {'t', PgDn, Esc, 'q'});
    EXPECT_EQ(run(cfg), 0);
    // The edit reached the block in memory but not the disk: only Save writes zen.cfg.
    EXPECT_EQ(sb.hardware.printer_option, 1);
    EXPECT_FALSE(std::filesystem::exists("zen.cfg"));
    for (int row = 0; row < 25; ++row) EXPECT_EQ(b.row_text(row), padded("")) << row;
}

TEST_F(StartupTest, SaveWritesAtOnceAndTheMenuComesBackOnSave) {
    MemoryBios b;
    SettingsBlock sb = builtin_settings;
    Config cfg{config_screen(b), sb, {}};
    // Two Rights and Enter open the PostScript screen, Esc returns to the menu, and 'S' saves
    // without a further Enter.
    push_keys(b, {Right, Right, Enter, Esc, 'S'});
    EXPECT_EQ(run(cfg), -1);
    std::vector<uint8_t> cfg_file = read_bytes("zen.cfg");
    // Only the 168 bytes of hardware settings go into zen.cfg, not the fonts. The size is asserted
    // first because the comparison below would read past the end of a shorter file.
    ASSERT_EQ(cfg_file.size(), 168u);
    EXPECT_EQ(0, std::memcmp(cfg_file.data(), &sb.hardware, 168));
    EXPECT_EQ(b.attr_at(48, 0), 0x70);
    EXPECT_EQ(b.row_text(1), padded(help_texts[3]));
    // Save draws nothing: the PostScript screen stays below the bar.
    EXPECT_EQ(b.row_text(8).substr(10),
              padded("Font 1" + std::string(7, ' ') + "12" + std::string(11, ' ') + "Courier", 70));
}

TEST_F(StartupTest, ASaveThatCannotWriteAFileNamesItOnRow24UntilTheNextChoice) {
    // A listed program file too short to hold its block, and a zen.cfg that is a
    // directory; zenset.exe itself takes the block.
    ASSERT_TRUE(write_bytes("zenset.exe", build_mz(MzPlan{}).bytes));
    ASSERT_TRUE(write_bytes("vamdo.exe", std::vector<uint8_t>(40, 0)));
    // A listed program file that is a symbolic link, never written through.
    ASSERT_TRUE(write_bytes("elsewhere.exe", build_mz(MzPlan{}).bytes));
    std::filesystem::create_symlink("elsewhere.exe", "vamre.exe");
    // A directory of this name cannot be opened as a file for writing, so saving zen.cfg fails.
    std::filesystem::create_directory("zen.cfg");
    MemoryBios b;
    SettingsBlock sb = builtin_settings;
    Config cfg{config_screen(b), sb, {}};
    push_keys(b, {'s'});
    EXPECT_EQ(run(cfg), -1);
    // The program files come first and zen.cfg last. zenset.exe is left out because it took the
    // block, and so are the listed programs that do not exist in this directory.
    EXPECT_EQ(b.row_text(24),
              padded("Cannot write the settings into vamdo.exe, vamre.exe and zen.cfg"));
    EXPECT_EQ(b.row_text(1), padded(help_texts[3]));
    // The next choice takes the line away: the options screen's hint alone is left.
    push_keys(b, {'t'});
    EXPECT_EQ(run(cfg), -1);
    // No Esc was queued, so the options screen is still being edited and its hint fills the row.
    EXPECT_EQ(b.row_text(24), padded(edit_hint));
}

TEST(SaveMessage, NamesTheFilesAsFarAsTheRowGoes) {
    struct Case {
        std::vector<const char*> failed;
        const char* line;
    };
    // The longest case: every program of the install list and then the settings file, in the order
    // in which failures are named.
    std::vector<const char*> all;
    for (const InstallEntry& entry : install_list) all.push_back(entry.name);
    all.push_back(settings_file_name);
    // Two names are joined by "and", longer lists by commas with "and" before the last. With 19
    // failures three names fit and 16 are counted; that line has 77 characters, so a fourth name
    // would not fit in the 79 available.
    const Case cases[] = {
        {{}, ""},
        {{"zen.cfg"}, "Cannot write the settings into zen.cfg"},
        {{"vamdo.exe", "vamre.exe"}, "Cannot write the settings into vamdo.exe and vamre.exe"},
        {{"zenset.exe", "vamdo.exe", "zen.cfg"},
         "Cannot write the settings into zenset.exe, vamdo.exe and zen.cfg"},
        {all, "Cannot write the settings into zenset.exe, dorvik.exe, dorvun.exe and 16 more"},
    };
    for (const Case& c : cases) {
        // The empty braces set failed_count to 0, which the loop below uses as its index while it
        // fills the list.
        SaveOutcome outcome{};
        for (const char* name : c.failed) outcome.failed[outcome.failed_count++] = name;
        // Room for 79 characters and the NUL, one less than the 80 columns of the row.
        char line[80];
        save_message(outcome, line, sizeof line);
        EXPECT_STREQ(line, c.line);
        EXPECT_LT(std::strlen(line), 80u);
    }
}

}  // namespace
