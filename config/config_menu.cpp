// The menu bar, the options screen and the start-up of the configuration program.
#include "config_menu.h"

#include <cstdio>
#include <cstring>

#include "config_fields.h"
#include "fields.h"

// Runs the program from its first screen to its exit: the settings are loaded into the block, then
// a loop alternates between the menu bar and the action chosen on it. The options and font screens
// edit the block in place, so a change counts at once for later screens but reaches the disk only
// through Save. The item number 0 to 4 ties the parts together: it indexes the labels, help texts
// and columns and selects the case in config_main. Row 24 is shared by the edit hint and the
// message a Save leaves.
const char* const menu_labels[menu_count] = {"Tessolo", "Laserjet+", "Postcript", "Save", "Quit"};
const char* const help_texts[menu_count] = {
    "Select the hardware options for The Tessolo",
    "Select the fonts for the Laserjet+ printer driver",
    "Select the fonts for the Postcript printer driver",
    "Save the hardware options and fonts for The Tessolo",
    "Exit to DOS",
};
const uint8_t menu_columns[menu_count] = {0, 16, 32, 48, 64};

// The stored word is the index into its pair, so for color and mouse 0 is "Yes" and 1 is "No";
// swapping the texts would reverse the meaning of settings already saved.
const char* const option_names[4][2] = {
    {"Standard (Epson)", "HP Inkjet"},
    {"IBM Color/Graphics", "Hercules"},
    {"Yes", "No"},
    {"Yes", "No"},
};

namespace {

constexpr int option_field_count = 6;
constexpr const char* option_labels[option_field_count] = {
    "Printer:",         "Graphics Adapter:", "Color:",
    "Mouse Installed:", "Work Directory:",   "Program Directory:",
};
constexpr int option_rows[option_field_count] = {8, 10, 12, 14, 16, 18};
constexpr int label_column = 23;
constexpr int value_column = 46;
constexpr int16_t choice_width = 20;
// A longer directory shows only its first 14 characters; typing over it replaces the whole stored
// text with what the field then holds.
constexpr int16_t directory_width = 14;
constexpr int directory_size = sizeof(HardwareSettings::work_directory);

// Returns a reference so that edit_choice can store straight into the block. The cases must keep
// the order of option_names and of the first four labels and rows.
uint16_t& option_word(HardwareSettings& h, int option) {
    switch (option) {
        case 0:
            return h.printer_option;
        case 1:
            return h.adapter_option;
        case 2:
            return h.color_option;
        default:
            return h.mouse_option;
    }
}

// The hot keys of an item are the first letter of its label, in either case.
bool is_hot_key(uint16_t key, int item) {
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'T' is 0x54 and becomes 0x74,
    // 't'. The first letters must stay distinct, because run_menu takes the first match.
    char letter = menu_labels[item][0];
    return key == static_cast<uint8_t>(letter) || key == static_cast<uint8_t>(letter | 0x20);
}

}  // namespace

void draw_menu_bar(Config& c, int16_t item) {
    Screen& s = c.screen;
    for (int i = 0; i < menu_count; ++i) {
        move_cursor(s, menu_columns[i], 0);
        if (i == item) reverse_colours(s);
        print_text(s, menu_labels[i]);
        if (i == item) reverse_colours(s);
    }
    // The help texts differ in length, so the row is cleared first; otherwise the end of a longer
    // text would remain after a shorter one.
    move_cursor(s, 0, 1);
    clear_to_eol(s);
    move_cursor(s, 0, 1);
    print_text(s, help_texts[item]);
}

int16_t run_menu(Config& c, uint16_t* key, int16_t item) {
    if (item < 0 || item >= menu_count) item = 0;
    set_colour(c.screen, 1);
    *key = 0;
    while (*key != Enter) {
        draw_menu_bar(c, item);
        *key = read_key(c.screen);
        if (*key == Left) {
            item = static_cast<int16_t>(item == 0 ? menu_count - 1 : item - 1);
        } else if (*key == Right) {
            item = static_cast<int16_t>(item == menu_count - 1 ? 0 : item + 1);
        } else {
            for (int16_t i = 0; i < menu_count; ++i) {
                if (is_hot_key(*key, i)) {
                    // The loop draws the bar only before it reads a key, so the item picked by hot
                    // key has to be highlighted here before returning.
                    draw_menu_bar(c, i);
                    return i;
                }
            }
        }
    }
    return item;
}

void draw_options(Config& c) {
    Screen& s = c.screen;
    HardwareSettings& h = c.block.hardware;
    clear_screen(s);
    move_cursor(s, 36, 6);
    print_text(s, "Options");
    for (int f = 0; f < option_field_count; ++f) {
        move_cursor(s, label_column, option_rows[f]);
        print_text(s, option_labels[f]);
    }
    for (int o = 0; o < 4; ++o) {
        print_choice(s, option_names[o], 1, option_word(h, o), value_column, option_rows[o]);
    }
    print_clipped(s, h.work_directory, directory_size, directory_width, value_column,
                  option_rows[4]);
    print_clipped(s, h.program_directory, directory_size, directory_width, value_column,
                  option_rows[5]);
}

// Each field call returns the key that ended it; a key other than Up, Down or Esc runs the same
// field again. Up from the printer (0) wraps to the program directory (5), and Down from there
// wraps back. Esc only leaves the screen: values already stored in the block stay.
uint16_t edit_options(Config& c) {
    Screen& s = c.screen;
    HardwareSettings& h = c.block.hardware;
    draw_options(c);
    move_cursor(s, 0, 24);
    print_text(s, edit_hint);
    int field = 0;
    for (;;) {
        int row = option_rows[field];
        uint16_t key;
        if (field < 4) {
            key = edit_choice(s, option_names[field], 1, choice_width, value_column, row,
                              option_word(h, field));
        } else {
            char* text = field == 4 ? h.work_directory : h.program_directory;
            key = edit_text(s, text, directory_size, directory_width, value_column, row);
        }
        if (key == Up) {
            field = field == 0 ? option_field_count - 1 : field - 1;
        } else if (key == Down) {
            field = field == option_field_count - 1 ? 0 : field + 1;
        } else if (key == Esc) {
            move_cursor(s, 0, 24);
            clear_to_eol(s);
            return Esc;
        }
    }
}

void save_message(const SaveOutcome& outcome, char* line, int size) {
    static constexpr char opening[] = "Cannot write the settings into ";
    line[0] = '\0';
    if (outcome.failed_count <= 0) return;
    int length = 0;
    auto append = [&](const char* text) {
        const int n = static_cast<int>(std::strlen(text));
        std::memcpy(line + length, text, static_cast<size_t>(n) + 1);
        length += n;
    };
    append(opening);
    for (int i = 0; i < outcome.failed_count; ++i) {
        const char* name = outcome.failed[i];
        const int left = outcome.failed_count - i - 1;
        // Room for this name and, when more follow, for " and NN more" after it.
        const int needed =
            (i > 0 ? 2 : 0) + static_cast<int>(std::strlen(name)) + (left > 0 ? 12 : 0);
        if (length + needed >= size) {
            char more[16];
            // The current name was not printed, so it is counted too. With size 80 and all 19
            // files failed, the opening (31) and three names bring the line to 65 characters;
            // "vamdo.exe" would need 2 + 9 + 12 = 23 more, so the line ends with " and 16 more".
            std::snprintf(more, sizeof more, " and %d more", left + 1);
            append(more);
            return;
        }
        if (i > 0) append(left == 0 ? " and " : ", ");
        append(name);
    }
}

void show_save_outcome(Screen& s, const SaveOutcome& outcome) {
    char line[80];
    save_message(outcome, line, sizeof line);
    if (line[0] == '\0') return;
    // run_menu sets colour 1 again before it redraws the bar, so this colour is used for the
    // message alone.
    set_colour(s, 3);
    move_cursor(s, 0, 24);
    print_text(s, line);
}

void config_main(Config& c) {
    // The typeface texts must be built before the LaserJet+ screen lists them, and the settings
    // loaded before the first draw shows them. The result of the load is not checked: if it fails,
    // the block keeps the values it had.
    build_typeface_names(c.typefaces);
    load_own_settings(c.block, "zenset.exe");
    screen_open_mode(c.screen, 'c');
    draw_options(c);
    int16_t item = 0;
    uint16_t key = 0;
    while (item != menu_quit) {
        item = run_menu(c, &key, item);
        // The line a Save left goes with the next choice.
        move_cursor(c.screen, 0, 24);
        clear_to_eol(c.screen);
        switch (item) {
            case 0:
                edit_options(c);
                break;
            case 1:
                edit_laserjet_fonts(c);
                break;
            case 2:
                edit_postscript_fonts(c);
                break;
            case 3:
                show_save_outcome(c.screen, save_settings(c.block));
                break;
            default:
                break;
        }
    }
    screen_exit(c.screen);
}
