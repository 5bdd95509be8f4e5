// The LaserJet+ and PostScript font screens and their value lists.
#include "font_screens.h"

#include "config_fields.h"
#include "fields.h"

// Shows and edits the printer fonts of the settings block as two grids, one row per font and one
// column per property. Each editor clears the screen, has its draw function paint the values, then
// runs one field at a time and lets the key that ended it choose the next cell. The fields write
// directly into the block, so Esc ends the editing without undoing anything. The typeface column
// takes its texts from the Config, so build_typeface_names must have run before the LaserJet+
// screen is drawn.
const char* const spacing_names[spacing_last + 1] = {"Fixed", "Proportional"};
// The block stores the position in this list, not the size itself: word 6 shows "12" and word 11
// shows "18". Inserting or reordering entries would change the meaning of fonts already saved.
const char* const height_names[height_last + 1] = {"6",  "7",  "8",  "9",  "10", "11",
                                                   "12", "13", "14", "15", "16", "18",
                                                   "20", "22", "24", "26", "32", "40"};
const char* const style_names[style_last + 1] = {"Upright", "Italic"};
const char* const weight_names[weight_last + 1] = {"Ultra Thin", "Thin",  "Light",      "Medium",
                                                   "Bold",       "Black", "Ultra Black"};

namespace {

// build_typeface_names uses the number unchecked as an array index, so it must lie in 0..99.
struct NamedTypeface {
    uint8_t number;
    const char* name;
};

// Typeface numbers of the LaserJet printers' command language.
constexpr NamedTypeface named_typefaces[15] = {
    {0, "0  Line Printer"},
    {3, "3  Courier"},
    {4, "4  Helv"},
    {5, "5  Tms Rmn"},
    {6, "6  Letter Gothic"},
    {8, "8  Prestige"},
    {11, "11 Presentations"},
    {17, "17 Optima"},
    {18, "18 Garamond"},
    {19, "19 Cooper Black"},
    {20, "20 Coronet Bold"},
    {21, "21 Broadway"},
    {22, "22 Bauer Bodoni Bl Cd"},
    {23, "23 Century Schoolbook"},
    {24, "24 University Roman"},
};

// The block carries eight fonts, but only the first six can be reached here; the last two keep
// their values and are saved with the others.
constexpr int font_rows_shown = 6;
constexpr int first_font_row = 8;  // Font 1; each further font two rows down

int font_row(int font) {
    return first_font_row + 2 * font;
}

// "Font %d" for fonts 1 to 6.
void print_font_label(Screen& s, int font, int column) {
    char label[] = "Font 0";
    // Index 5 is the digit, and `font` counts from 0, so font 2 gives "Font 3". Only one character
    // is replaced, which limits the label to nine fonts.
    label[5] = static_cast<char>('1' + font);
    move_cursor(s, column, font_row(font));
    print_text(s, label);
}

// The LaserJet+ screen's columns.
constexpr int laserjet_columns = 5;
// These arrays and the switches in laserjet_list and laserjet_word share one column index, in the
// order spacing, height, style, weight, typeface. A change of order or a new column has to be made
// in each of them.
constexpr int16_t laserjet_last[laserjet_columns] = {spacing_last, height_last, style_last,
                                                     weight_last, typeface_last};
constexpr int laserjet_screen_column[laserjet_columns] = {10, 26, 35, 45, 58};
// The typeface field is 32 cells from column 58; its blanking stops at the row's end.
constexpr int16_t typeface_width = 32 < 80 - 58 ? 32 : 80 - 58;
// The fields fill the row without overlapping: 10 + 14 = 24 leaves two cells before column 26,
// while 26 + 9 = 35, 35 + 10 = 45 and 45 + 13 = 58 end exactly where the next begins. A wider
// field would blank part of its neighbour.
constexpr int16_t laserjet_width[laserjet_columns] = {14, 9, 10, 13, typeface_width};

const char* const* laserjet_list(const Config& c, int column) {
    switch (column) {
        case 0:
            return spacing_names;
        case 1:
            return height_names;
        case 2:
            return style_names;
        case 3:
            return weight_names;
        default:
            return c.typefaces.entries;
    }
}

uint16_t& laserjet_word(LaserJetFont& f, int column) {
    switch (column) {
        case 0:
            return f.spacing;
        case 1:
            return f.height;
        case 2:
            return f.style;
        case 3:
            return f.weight;
        default:
            return f.typeface;
    }
}

constexpr int size_column = 23;
constexpr int16_t size_width = 11;
constexpr int name_column = 36;
// A name field has 40 bytes including the NUL, so a name of 39 characters is one too long for this
// width and is edited through edit_text's clipped copy.
constexpr int16_t name_width = 38;

// Clears the hint from row 24, where the menu may later print the result of a Save.
uint16_t finish_editing(Screen& s) {
    move_cursor(s, 0, 24);
    clear_to_eol(s);
    return Esc;
}

}  // namespace

// The entries of unnamed numbers point into `digits` of the same object, so a copied TypefaceNames
// would still refer to the original's digits. Number 7 becomes "7" and 42 becomes "42", each
// closed by a NUL within its three bytes.
void build_typeface_names(TypefaceNames& names) {
    for (int n = 0; n <= typeface_last; ++n) {
        char* d = names.digits[n];
        if (n < 10) {
            d[0] = static_cast<char>('0' + n);
            d[1] = '\0';
        } else {
            d[0] = static_cast<char>('0' + n / 10);
            d[1] = static_cast<char>('0' + n % 10);
        }
        d[2] = '\0';
        names.entries[n] = d;
    }
    // This must follow the loop above, which gives every number its digits first; here the named
    // ones are pointed at their names instead.
    for (const NamedTypeface& t : named_typefaces) names.entries[t.number] = t.name;
}

void draw_laserjet_fonts(Config& c) {
    Screen& s = c.screen;
    move_cursor(s, 10, 6);
    print_text(s, "Spacing       Height     Style     Weight       Typeface");
    for (int font = 0; font < font_rows_shown; ++font) {
        print_font_label(s, font, 0);
        LaserJetFont& f = c.block.laserjet_fonts[font];
        for (int col = 0; col < laserjet_columns; ++col) {
            // A word beyond its list prints nothing, so a typeface number of 100 or more leaves
            // its cell blank.
            print_choice(s, laserjet_list(c, col), laserjet_last[col], laserjet_word(f, col),
                         laserjet_screen_column[col], font_row(font));
        }
    }
}

uint16_t edit_laserjet_fonts(Config& c) {
    Screen& s = c.screen;
    clear_screen(s);
    draw_laserjet_fonts(c);
    move_cursor(s, 0, 24);
    print_text(s, edit_hint);
    int font = 0;
    int col = 0;
    for (;;) {
        // The font and column are looked up anew on each pass, so the field always works on the
        // word of the current cell. Movement wraps within the row or column: Right from typeface
        // returns to spacing of the same font.
        uint16_t key = edit_choice(s, laserjet_list(c, col), laserjet_last[col],
                                   laserjet_width[col], laserjet_screen_column[col], font_row(font),
                                   laserjet_word(c.block.laserjet_fonts[font], col));
        if (key == Left) {
            col = col == 0 ? laserjet_columns - 1 : col - 1;
        } else if (key == Right) {
            col = col == laserjet_columns - 1 ? 0 : col + 1;
        } else if (key == Up) {
            font = font == 0 ? font_rows_shown - 1 : font - 1;
        } else if (key == Down) {
            font = font == font_rows_shown - 1 ? 0 : font + 1;
        } else if (key == Esc) {
            return finish_editing(s);
        }
    }
}

void draw_postscript_fonts(Config& c) {
    Screen& s = c.screen;
    move_cursor(s, 20, 6);
    print_text(s, "Font Size       Font Name");
    for (int font = 0; font < font_rows_shown; ++font) {
        print_font_label(s, font, 10);
        // The sizes are positions in the same list as the LaserJet+ heights, so a change to
        // height_names affects both screens.
        print_choice(s, height_names, height_last, c.block.postscript_sizes[font], size_column,
                     font_row(font));
        print_clipped(s, c.block.postscript_names[font], postscript_name_size, name_width,
                      name_column, font_row(font));
    }
}

uint16_t edit_postscript_fonts(Config& c) {
    Screen& s = c.screen;
    clear_screen(s);
    draw_postscript_fonts(c);
    move_cursor(s, 0, 24);
    print_text(s, edit_hint);
    int font = 0;
    int col = 0;
    for (;;) {
        uint16_t key;
        if (col == 0) {
            key = edit_choice(s, height_names, height_last, size_width, size_column, font_row(font),
                              c.block.postscript_sizes[font]);
        } else {
            key = edit_text(s, c.block.postscript_names[font], postscript_name_size, name_width,
                            name_column, font_row(font));
        }
        // With only two columns, Left and Right both switch to the other one: 1 - 0 = 1 and 1 - 1
        // = 0.
        if (key == Left || key == Right) {
            col = 1 - col;
        } else if (key == Up) {
            font = font == 0 ? font_rows_shown - 1 : font - 1;
        } else if (key == Down) {
            font = font == font_rows_shown - 1 ? 0 : font + 1;
        } else if (key == Esc) {
            return finish_editing(s);
        }
    }
}
