// The choice field and the text field, driven by scripted keys on the memory BIOS.
#include "fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bios_memory.h"

namespace {

// Keystrokes as the BIOS gives them: scan code high, ASCII low.
constexpr uint16_t up = 0x4800, down = 0x5000, left = 0x4B00, right = 0x4D00;
constexpr uint16_t pgup = 0x4900, pgdn = 0x5100, home = 0x4700, f1 = 0x3B00;
// These keys have an ASCII byte, which decides what they are. `del` is character 7Fh, not the
// extended Del key with scan code 53h.
constexpr uint16_t enter = 0x1C0D, esc = 0x011B, bksp = 0x0E08, tab = 0x0F09, del = 0x0E7F;

// Splits each word into the two bytes the BIOS queue takes. The arrows and the other extended keys
// go in with ASCII 0, and that is what marks them as extended.
void push(MemoryBios& bios, const std::vector<uint16_t>& keys) {
    for (uint16_t k : keys) bios.push_ascii(static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8));
}
// The scan code stays 0. The cast keeps a character above 7Fh from being sign-extended into the
// scan byte.
std::vector<uint16_t> typed(const char* text) {
    std::vector<uint16_t> keys;
    for (; *text; ++text) keys.push_back(static_cast<uint8_t>(*text));
    return keys;
}
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The names have six, four and four letters, so a field of width 6 must blank two cells when it
// goes from Treble to another entry.
const char* const clefs[] = {"Treble", "Bass", "Alto"};

class ChoiceFieldTest : public ::testing::Test {
  protected:
    void SetUp() override { screen_open(s, false); }
    // Must stand before `s`, which is made from it: members are initialised in the order of their
    // declaration.
    MemoryBios bios;
    Screen s = converter_screen(bios);
};

TEST_F(ChoiceFieldTest, PageKeysStepThroughTheListCircularly) {
    struct Case {
        const char* name;
        // `last` is the index of the last entry and not a count: 2 for the three clefs.
        int16_t last, start;
        std::vector<uint16_t> keys;
        int16_t want_index;
        uint16_t want_key;
    };
    // Three PgDn from entry 1 pass through 2, 0 and 1. The last key of each list is the one that
    // ends the field, and its code comes back through `key`.
    const Case cases[] = {
        {"PgUp on entry 0 shows the last", 2, 0, {pgup, enter}, 2, Enter},
        {"PgDn on the last shows entry 0", 2, 2, {pgdn, esc}, 0, Esc},
        {"PgDn all the way round", 2, 1, {pgdn, pgdn, pgdn, up}, 1, Up},
        {"PgUp twice", 2, 1, {pgup, pgup, down}, 2, Down},
        {"one entry keeps entry 0", 0, 0, {pgup, pgdn, pgdn, left}, 0, Left},
        {"Enter returns the index unchanged", 2, 1, {enter}, 1, Enter},
        {"other keys change nothing", 2, 1, {'x', home, tab, bksp, f1, right}, 1, Right},
    };
    for (const Case& c : cases) {
        // Each case has its own BIOS and screen in place of the fixture's, so neither keys nor
        // cells remain from the case before.
        MemoryBios b;
        Screen sc = converter_screen(b);
        screen_open(sc, false);
        push(b, c.keys);
        uint16_t key = 0;
        EXPECT_EQ(choice_field(sc, clefs, c.start, c.last, 6, 10, 4, &key), c.want_index) << c.name;
        EXPECT_EQ(key, c.want_key) << c.name;
        // The field must have taken exactly the keys it was given: one left over means it ended
        // too early.
        EXPECT_EQ(b.key_next, b.key_count) << c.name;
        EXPECT_EQ(b.row_text(4).substr(10, 6),
                  (std::string(clefs[c.want_index]) + "      ").substr(0, 6))
            << c.name;
    }
}

TEST_F(ChoiceFieldTest, HighlightCoversTheEntryAndLeavesNoTraceOfALongerOne) {
    // The old text and the bar after the field are in colour 4, so a cell that the field paints
    // can be told from one it leaves alone.
    set_colour(s, 4);
    move_cursor(s, 10, 4);
    print_text(s, "Treble");
    move_cursor(s, 16, 4);
    print_text(s, "|");
    push(bios, {pgdn});
    uint16_t key = 0;
    // With PgDn used up, the field asks for another key and the BIOS throws. That stops it in the
    // middle of its wait and leaves the screen as the user would see it.
    EXPECT_THROW(choice_field(s, clefs, 0, 2, 6, 10, 4, &key), KeysExhausted);
    // While waiting for a key: "Bass" reversed over its own length, the rest blank.
    EXPECT_EQ(bios.row_text(4).substr(10, 7), "Bass  |");
    for (int c = 10; c < 14; ++c) EXPECT_EQ(bios.attr_at(c, 4), 0x70) << c;
    EXPECT_EQ(bios.attr_at(14, 4), 0x07);
    EXPECT_EQ(bios.attr_at(15, 4), 0x07);
    EXPECT_EQ(bios.attr_at(16, 4), 0x04);  // the cell after the field is not touched

    push(bios, {enter});
    EXPECT_EQ(choice_field(s, clefs, 1, 2, 6, 10, 4, &key), 1);
    EXPECT_EQ(bios.row_text(4).substr(10, 7), "Bass  |");
    for (int c = 10; c < 16; ++c) EXPECT_EQ(bios.attr_at(c, 4), 0x07) << c;
    // The colour 4 set at the start is gone: this field leaves the normal attribute behind, while
    // the text field below keeps its caller's colour.
    EXPECT_EQ(s.text_attribute, 0x07);
}

// Index 7 is past the last index 2, and the field has to begin at entry 0 without reading outside
// the list.
TEST_F(ChoiceFieldTest, AnIndexOutsideTheListShowsEntry0) {
    push(bios, {enter});
    uint16_t key = 0;
    EXPECT_EQ(choice_field(s, clefs, 7, 2, 6, 0, 0, &key), 0);
    EXPECT_EQ(bios.row_text(0).substr(0, 6), "Treble");
}

// One text field run on a fresh screen, with a guard area after the buffer.
struct TextRun {
    uint16_t key = 0;
    std::string text;
    bool guard_intact = true;
    // Belongs to the run and not to the helper, so the cells can still be examined after
    // `KeysExhausted` has left `run_text_field`. In that case `key` and `text` keep their initial
    // values.
    MemoryBios bios;
};

constexpr int guard = 8;

// Runs one field in a buffer of its own and stores the result in `r`. When the keys run out the
// exception passes through, and the checks after the call are skipped.
void run_text_field(TextRun& r, bool config, const char* start, int16_t width,
                    const std::vector<uint16_t>& keys, int column = 20, int row = 7) {
    Screen s = config ? config_screen(r.bios) : converter_screen(r.bios);
    // The letter c turns colours off and x turns them on.
    screen_open_mode(s, config ? 'c' : 'x');
    // Sized for the longer of the field and the start text, as a start text may exceed the width.
    // Width 4 with "abcdefgh" gives max(5, 9) + 8 = 17 bytes, and the guard begins at index 9.
    std::vector<char> buffer(std::max<size_t>(width + 1, std::strlen(start) + 1) + guard, 'Z');
    std::memcpy(buffer.data(), start, std::strlen(start) + 1);
    const size_t end = buffer.size() - guard;
    push(r.bios, keys);
    r.key = text_field(s, buffer.data(), width, column, row);
    r.text = buffer.data();
    // One changed guard byte clears the flag for good, since &= cannot set it again.
    for (size_t i = end; i < buffer.size(); ++i) r.guard_intact &= buffer[i] == 'Z';
    EXPECT_EQ(r.bios.key_next, r.bios.key_count) << "keys left unread";
}

TEST(TextField, EditingKeys) {
    struct Case {
        const char* name;
        bool config;
        const char* start;
        // Counts characters; the buffer needs one more byte for the terminator.
        int16_t width;
        std::vector<uint16_t> keys;
        uint16_t want_key;
        const char* want_text;
    };
    const std::string fourteen = "abcdefghijklmn";
    // A full field keeps its cursor on the last cell, which explains the odd Backspace results.
    // With 14 characters, Backspace removes both m and n and leaves 12. X and Y then fill the
    // field again and Z replaces Y, giving "abcdefghijklXZ". In a full field of 1 there is nothing
    // before the cursor, so Backspace does nothing.
    const Case cases[] = {
        {"Enter first keeps the text", false, "song", 8, {enter}, Enter, "song"},
        {"Esc first keeps the text", false, "song", 8, {esc}, Esc, "song"},
        {"Right first clears, then Enter", false, "song", 8, {right, enter}, Enter, ""},
        {"a letter first replaces the text", false, "song", 8,
         typed("ab") + std::vector<uint16_t>{enter}, Enter, "ab"},
        {"typing past the width replaces the last cell", false, "", 3,
         typed("abcde") + std::vector<uint16_t>{enter}, Enter, "abe"},
        {"Backspace at the start does nothing",
         false,
         "song",
         8,
         {bksp, bksp, 'x', enter},
         Enter,
         "x"},
        {"Backspace in a part-filled field", false, "", 8,
         typed("abc") + std::vector<uint16_t>{bksp, 'z', enter}, Enter, "abz"},
        {"Backspace in a full field of 14 leaves 12", false, "", 14,
         typed(fourteen.c_str()) + std::vector<uint16_t>{bksp, enter}, Enter, "abcdefghijkl"},
        {"full field of 14, Backspace, type again", false, "", 14,
         typed(fourteen.c_str()) + std::vector<uint16_t>{bksp, 'X', 'Y', 'Z', enter}, Enter,
         "abcdefghijklXZ"},
        {"full field of 1: Backspace does nothing", false, "", 1, {'a', bksp, enter}, Enter, "a"},
        {"full field of 1: a key replaces", false, "", 1, {'a', 'b', enter}, Enter, "b"},
        {"full field of 2: Backspace empties", false, "", 2, {'a', 'b', bksp, enter}, Enter, ""},
        {"Esc after typing keeps the typed text", false, "old", 8,
         typed("new") + std::vector<uint16_t>{esc}, Esc, "new"},
        {"Left erases in the converters", false, "", 8, {'a', 'b', 'c', left, enter}, Enter, "ab"},
        {"Left ends the field in the configuration",
         true,
         "",
         8,
         {'a', 'b', 'c', left},
         Left,
         "abc"},
        {"arrows and others ignored in the converters",
         false,
         "",
         8,
         {'a', up, down, right, tab, home, f1, del, 0x00E9, 'b', enter},
         Enter,
         "ab"},
        {"CP437 characters below the key table's codes are taken",
         false,
         "",
         8,
         {0x0081, 'x', 0x0080, 0x00C7, 0x00C8, 0x007F, 0x00FF, enter},
         Enter,
         "\x81x\x80\xC7"},
        {"Up ends the field in the configuration", true, "", 8, {'a', up}, Up, "a"},
        {"Down first ends at once in the configuration", true, "dir", 8, {down}, Down, "dir"},
        {"Right ends the field in the configuration", true, "", 8, {'a', 'b', right}, Right, "ab"},
        {"a text longer than the width is cut", false, "abcdefgh", 4, {enter}, Enter, "abcd"},
        {"width 0 takes no characters", false, "ab", 0, {'x', 'y', bksp, enter}, Enter, ""},
    };
    for (const Case& c : cases) {
        TextRun r;
        run_text_field(r, c.config, c.start, c.width, c.keys);
        EXPECT_EQ(r.key, c.want_key) << c.name;
        EXPECT_EQ(r.text, c.want_text) << c.name;
        EXPECT_LE(r.text.size(), static_cast<size_t>(c.width)) << c.name;
        EXPECT_TRUE(r.guard_intact) << c.name;
        // The field ends repainted in normal colours with the cursor hidden.
        const std::string field = r.bios.row_text(7).substr(20, c.width);
        // The field must show the text padded with blanks to its width; nothing of a longer old
        // text may remain.
        EXPECT_EQ(field, (std::string(c.want_text) + std::string(c.width, ' ')).substr(0, c.width))
            << c.name;
        for (int i = 0; i < c.width; ++i) EXPECT_EQ(r.bios.attr_at(20 + i, 7), 0x07) << c.name;
        // The cells from the field's end to column 79 must still be blank.
        EXPECT_EQ(r.bios.row_text(7).substr(20 + c.width), std::string(60 - c.width, ' '))
            << c.name;
        EXPECT_EQ(r.bios.cursor_type, 0x0F00) << c.name;
    }
}

TEST(TextField, WhileEditingTheCursorShowsOnAReversedBar) {
    TextRun r;
    EXPECT_THROW(run_text_field(r, false, "old text", 10, typed("ab")), KeysExhausted);
    EXPECT_EQ(r.bios.row_text(7).substr(20, 11), "ab         ");
    // The bar covers the whole width, typed or not, unlike the choice field's, which is as long as
    // its entry.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(r.bios.attr_at(20 + i, 7), 0x70) << i;
    EXPECT_EQ(r.bios.attr_at(30, 7), 0x07);
    EXPECT_EQ(r.bios.cursor_column, 22);
    EXPECT_EQ(r.bios.cursor_type, 0x0607);

    TextRun first;
    // Without a key the old text is still shown, with the cursor on its first cell, where a first
    // letter would start the replacement.
    EXPECT_THROW(run_text_field(first, false, "old", 6, {}), KeysExhausted);
    EXPECT_EQ(first.bios.row_text(7).substr(20, 6), "old   ");
    EXPECT_EQ(first.bios.attr_at(25, 7), 0x70);
    EXPECT_EQ(first.bios.cursor_column, 20);
}

TEST(TextField, AFullFieldKeepsTheCursorOnItsLastCell) {
    TextRun r;
    EXPECT_THROW(run_text_field(r, false, "", 3, typed("abcd")), KeysExhausted);
    EXPECT_EQ(r.bios.row_text(7).substr(20, 4), "abd ");
    // Column 22 is the third and last cell (20 + 2). Going on to 23 would put the cursor outside
    // the field.
    EXPECT_EQ(r.bios.cursor_column, 22);

    TextRun b;
    EXPECT_THROW(run_text_field(b, false, "", 3, typed("abc") + std::vector<uint16_t>{bksp}),
                 KeysExhausted);
    // Backspace in the full field took b and c, so the cursor is back at 21 and the emptied cells
    // stay part of the bar.
    EXPECT_EQ(b.bios.row_text(7).substr(20, 3), "a  ");
    EXPECT_EQ(b.bios.cursor_column, 21);
    EXPECT_EQ(b.bios.attr_at(22, 7), 0x70);
}

TEST(TextField, TheCallersColourIsKeptInColourMode) {
    MemoryBios bios;
    Screen s = converter_screen(bios);
    screen_open(s, false);
    set_colour(s, 3);
    char buffer[9] = "name";
    push(bios, {enter});
    EXPECT_EQ(text_field(s, buffer, 8, 0, 0), Enter);
    EXPECT_EQ(s.text_attribute, 0x03);
    EXPECT_EQ(bios.attr_at(0, 0), 0x03);
    // Cell 7 lies past the four letters of "name": the blanks of the field get the caller's colour
    // too.
    EXPECT_EQ(bios.attr_at(7, 0), 0x03);
}

}  // namespace
