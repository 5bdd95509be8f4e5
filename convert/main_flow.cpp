// The converter's main loop: the screen of each pass, the two name fields, the messages of
// row 0 and the questions of row 24.
#include "main_flow.h"

#include <cstdio>
#include <cstring>

#include "converter.h"
#include "dos.h"
#include "fields.h"
#include "input_reader.h"
#include "settings_screen.h"
#include "stream_file.h"

// Runs the converter as an endless series of passes, each of which asks for an input and a stream
// name, lets the settings be edited and writes the stream file on a yes. Converter carries the
// state between the steps: its flow holds the names, the input handle and whether settings were
// loaded, and its conversion holds the kind, which picks the row of this table that supplies all
// the wording. The order matters: the input header must be accepted before track records are made,
// the stream name must be settled before the input's defaults are offered, and the input stays
// open until the stream file has been written.
const InputVariant input_variants[input_kind_count] = {
    {"Texture Pattern File:", 22, ".ptn", "Cannot open Texture pattern file",
     "Incorrect pattern version number", 40, "Convert another Texture pattern file? (y/n)", "PTN"},
    {"Texture Song File:", 22, ".sng", "Cannot open Texture song file",
     "Incorrect song version number", 40, "Convert another Texture song file? (y/n)", "SNG"},
    {"Sequencer+ Track File:", 23, ".trk", "Cannot open Sequencer+ track file",
     "Incorrect track version number", 40, "Convert another Sequencer+ track file? (y/n)", "TRK"},
    {"Sequencer+ Song File:", 22, ".sng", "Cannot open Sequencer+ song file",
     "Incorrect song version number", 40, "Convert another Sequencer+ song file? (y/n)", "SNG"},
    {"MasterTracks Pattern File:", 27, ".ptn", "Cannot open MasterTracks pattern file",
     "Incorrect pattern version number", 42, "Convert another MasterTracks pattern file? (y/n)",
     "PTN"},
    {"MasterTracks Song File:", 27, ".sng", "Cannot open MasterTracks song file",
     "Incorrect song version number", 42, "Convert another MasterTracks song file? (y/n)", "SNG"},
    {"Standard MIDI File:", 22, ".mid", "Cannot open MIDI file", "Not a Standard MIDI File", 40,
     "Convert another MIDI file? (y/n)", "MID"},
};

namespace {

constexpr const char* name_hint = "(Enter file name without extension)";
// Longer than the 35-character hint, so printing it from the same column removes the whole hint.
constexpr const char* forty_blanks = "                                        ";

bool is_yes(uint16_t key) {
    return key == 'y' || key == 'Y';
}

// A name field takes a name without extension; an empty one is asked again.
bool name_is_usable(const char* name) {
    // A dot is refused because finish_name appends the extension itself; a finished name therefore
    // no longer passes this test.
    return name[0] != '\0' && !std::strchr(name, '.');
}

// Cuts `name` after the width of its field and appends `extension`.
void finish_name(char* name, const char* extension) {
    // At most 14 characters remain, so with a four-character extension and the terminator the
    // result takes 19 bytes of the 80-byte name buffers.
    name[name_width] = '\0';
    std::memcpy(name + std::strlen(name), extension, std::strlen(extension) + 1);
}

// A directory of the settings block ends in a backslash, unless it is empty.
void end_with_backslash(char* directory, size_t size) {
    const size_t n = strnlen(directory, size);
    if (n == size) {
        directory[size - 1] = '\0';  // an unterminated text is cut to the field
        return;
    }
    // Adding the backslash needs two free bytes, one for it and one for the terminator; a text
    // that leaves only its own terminator free stays as it is.
    if (n == 0 || directory[n - 1] == '\\' || n + 1 >= size) return;
    directory[n] = '\\';
    directory[n + 1] = '\0';
}

// The name field on row 0 with the hint below it, blanked again afterwards.
uint16_t name_field(Screen& s, char* name, int column) {
    move_cursor(s, 0, 2);
    set_colour(s, 2);
    print_text(s, name_hint);
    set_colour(s, 7);
    const uint16_t key = text_field(s, name, name_width, column, 0);
    move_cursor(s, 0, 2);
    print_text(s, forty_blanks);
    return key;
}

// A red message on row 0 from `column`, after blanking the right half of the row.
void row0_message(Screen& s, int column, const char* text) {
    move_cursor(s, 40, 0);
    clear_to_eol(s);
    set_colour(s, 4);
    // The column comes from the kind's row so that the message clears the name field: a field at
    // 27 is 14 wide and ends at column 40, hence 42 there, while fields at 22 or 23 end by 36 and
    // use 40.
    move_cursor(s, column, 0);
    print_text(s, text);
}

// Blanks row 24 and prints `text` there in cyan.
void row24_line(Screen& s, const char* text) {
    set_colour(s, 3);
    move_cursor(s, 0, 24);
    clear_to_eol(s);
    move_cursor(s, 0, 24);
    print_text(s, text);
}

}  // namespace

void run_converter(Converter& c) {
    for (;;) {
        prepare_screen(c);
        const uint16_t key = convert_file(c);
        // The write comes before close_files because it is given the input handle. A write error
        // goes to row 0 and the closing question to row 24, so both are visible together until the
        // next pass clears the screen.
        if (is_yes(key) &&
            !write_stream_file(c.conversion, c.flow.input_handle, c.flow.stream_name))
            show_write_error(c);
        close_files(c);
        if (!ask_convert_another(c)) screen_exit(c.screen);
    }
}

void prepare_screen(Converter& c) {
    // Stays false when there is no settings block, so the screen then opens in colour; either
    // option being nonzero selects plain mode.
    bool plain = false;
    if (c.hardware != nullptr) {
        end_with_backslash(c.hardware->work_directory, sizeof c.hardware->work_directory);
        end_with_backslash(c.hardware->program_directory, sizeof c.hardware->program_directory);
        plain = c.hardware->adapter_option != 0 || c.hardware->color_option != 0;
    }
    clear_screen(c.screen);
    screen_open(c.screen, plain);
}

uint16_t convert_file(Converter& c) {
    MainFlow& f = c.flow;
    const InputVariant& variant = input_variant(c.conversion.kind);
    list_input_files(c, variant.list_extension);
    f.input_handle = -1;
    for (;;) {
        // A retry after an error starts with an empty field instead of the finished name of the
        // failed attempt.
        f.input_name[0] = '\0';
        if (ask_input_name(c) == Esc) screen_exit(c.screen);
        f.input_handle = dos_open(f.input_name);
        if (f.input_handle < 0) {
            show_open_error(c);
            continue;
        }
        if (accept_input_header(c.conversion, f.input_handle)) break;
        show_version_error(c);
        // A rejected file is closed before the next name is asked, so each turn of the loop starts
        // with no input open.
        dos_close(f.input_handle);
        f.input_handle = -1;
    }

    // The input name without its extension is offered as the stream name.
    size_t n = 0;
    // Typed names hold no dot, so the first one found belongs to the appended extension:
    // "TUNE.mid" gives "TUNE".
    while (n < sizeof f.stream_name - 1 && f.input_name[n] != '\0' && f.input_name[n] != '.') {
        f.stream_name[n] = f.input_name[n];
        ++n;
    }
    f.stream_name[n] = '\0';

    if (ask_stream_name(c) == Esc) screen_exit(c.screen);
    make_track_records(c.conversion, f.input_handle);
    clear_body(c);
    // Runs after ask_stream_name, which decides settings_loaded, and after clear_body, which would
    // otherwise wipe row 24 where the notices appear.
    offer_input_defaults(c);
    return edit_settings(c);
}

uint16_t ask_input_name(Converter& c) {
    const InputVariant& variant = input_variant(c.conversion.kind);
    Screen& s = c.screen;
    char* name = c.flow.input_name;
    uint16_t key = Enter;
    while (!name_is_usable(name)) {
        set_colour(s, 3);
        move_cursor(s, 0, 0);
        print_text(s, variant.prompt);
        key = name_field(s, name, variant.field_column);
        if (key == Esc) return key;
    }
    finish_name(name, variant.extension);
    return key;
}

uint16_t ask_stream_name(Converter& c) {
    Screen& s = c.screen;
    char* name = c.flow.stream_name;
    uint16_t key;
    // Asks at least once, unlike the input name loop, because the name already holds a usable
    // suggestion that the user must be able to change.
    do {
        set_colour(s, 3);
        // Clearing from column 40 also removes an open or version error left by an earlier
        // attempt. The 12-character label ends at column 51, one blank before the field at 53.
        move_cursor(s, 40, 0);
        clear_to_eol(s);
        move_cursor(s, 40, 0);
        print_text(s, "Stream File:");
        key = name_field(s, name, stream_field_column);
        if (key == Esc) return key;
    } while (!name_is_usable(name));
    finish_name(name, ".str");

    // An existing stream file lends its notation settings.
    c.flow.settings_loaded = false;
    const int16_t handle = dos_open(name);
    if (handle >= 0) {
        uint8_t header[stream_header_size];
        const uint16_t count = dos_read(handle, header, sizeof header);
        // The count goes along because an existing file may be shorter than the header buffer.
        c.flow.settings_loaded = load_settings(c.settings, header, count);
        // Closed again at once, so the file is not held open when write_stream_file later creates
        // it under the same name.
        dos_close(handle);
    }
    return key;
}

void show_open_error(Converter& c) {
    const InputVariant& variant = input_variant(c.conversion.kind);
    row0_message(c.screen, variant.message_column, variant.open_message);
}

void show_version_error(Converter& c) {
    const InputVariant& variant = input_variant(c.conversion.kind);
    row0_message(c.screen, variant.message_column, variant.version_message);
}

void show_write_error(Converter& c) {
    row0_message(c.screen, 40, "Cannot write stream file");
}

void show_esc_hint(Converter& c) {
    Screen& s = c.screen;
    move_cursor(s, 0, 24);
    clear_to_eol(s);
    set_colour(s, 3);
    move_cursor(s, 0, 24);
    print_text(s, "Press <Esc> to save or continue");
}

uint16_t ask_save(Converter& c) {
    Screen& s = c.screen;
    row24_line(s, "Save information to stream file? (y/n)");
    const uint16_t key = read_key(s);
    // Only the line on the screen changes here; the key goes back to the caller and no file is
    // touched.
    if (is_yes(key)) {
        move_cursor(s, 0, 24);
        clear_to_eol(s);
        move_cursor(s, 0, 24);
        print_text(s, "Writing to stream file");
    }
    return key;
}

int ask_convert_another(Converter& c) {
    row24_line(c.screen, input_variant(c.conversion.kind).closing_question);
    return is_yes(read_key(c.screen)) ? 1 : 0;
}

namespace {

// A notice on row 24 in cyan, acknowledged by any key.
void notice(Converter& c, const char* text) {
    row24_line(c.screen, text);
    read_key(c.screen);
}

// Appends `text` to the line at `length`, within its 80 columns.
void append(char* line, size_t& length, const char* text) {
    const size_t n = std::strlen(text);
    // A text that does not fit is dropped whole, not cut: the line holds 80 characters and a
    // terminator.
    if (length + n >= 81) return;
    std::memcpy(line + length, text, n + 1);
    length += n;
}

}  // namespace

void offer_input_defaults(Converter& c) {
    const ReaderOffers& o = c.conversion.offers;
    // Settings taken from an existing stream file win over those the input offers.
    if (!c.flow.settings_loaded) offer_settings(c.settings, o);

    char line[81];
    if (o.rows_left_out > 0) {
        std::snprintf(line, sizeof line, "%lu row%s left out: the table holds 24. Press any key.",
                      static_cast<unsigned long>(o.rows_left_out), o.rows_left_out == 1 ? "" : "s");
        notice(c, line);
    }
    // Every row that loses notes is named; a line that fills up is shown and another
    // follows.
    constexpr const char* lead = "Notes past 3000 dropped:";
    constexpr const char* tail = ". Press any key.";
    size_t length = 0;
    bool listed = false;
    for (int row = 0; row < max_tracks; ++row) {
        if (o.notes_dropped[row] == 0) continue;
        char item[32];
        std::snprintf(item, sizeof item, "%s row %d -%lu", listed ? "," : "", row + 1,
                      static_cast<unsigned long>(o.notes_dropped[row]));
        if (length == 0) {
            line[0] = '\0';
            append(line, length, lead);
        } else if (length + std::strlen(item) + std::strlen(tail) > 79) {
            // Reserving room for the tail keeps a finished line within 79 characters. With
            // one-digit rows and counts, the lead takes 24, the first item 9 and the next three 10
            // each, giving 63, and the tail's 16 make 79; a fifth row starts a new line.
            append(line, length, tail);
            notice(c, line);
            length = 0;
            line[0] = '\0';
            append(line, length, lead);
            // The item was formatted with a leading comma, which must not follow the lead of a
            // fresh line.
            std::snprintf(item, sizeof item, " row %d -%lu", row + 1,
                          static_cast<unsigned long>(o.notes_dropped[row]));
        }
        append(line, length, item);
        listed = true;
    }
    // Length is zero only if no row lost notes; otherwise the last line is still waiting to be
    // shown.
    if (length > 0) {
        append(line, length, tail);
        notice(c, line);
    }
}

void clear_body(Converter& c) {
    // Starts at row 2 so that the names on row 0 stay visible.
    for (int row = 2; row <= 24; ++row) {
        move_cursor(c.screen, 0, row);
        clear_to_eol(c.screen);
    }
}

void close_files(Converter& c) {
    if (c.flow.input_handle >= 0) dos_close(c.flow.input_handle);
    // Marks the input as closed, so a second call does nothing.
    c.flow.input_handle = -1;
}
