// The converter's main loop: the screen of each pass, the two name fields, the messages of
// row 0 and the questions of row 24.
#include "main_flow.h"

#include <cstdio>
#include <cstring>

#include "conversion_pass.h"
#include "converter_state.h"
#include "dos.h"
#include "fields.h"
#include "input_file_list.h"
#include "input_reader.h"
#include "settings_screen.h"
#include "status_lines.h"
#include "stream_file.h"

namespace {

constexpr const char* name_hint = "(Enter file name without extension)";
constexpr const char* forty_blanks = "                                        ";

// A name field takes a name without extension; an empty one is asked again.
bool name_is_usable(const char* name) {
    return name[0] != '\0' && !std::strchr(name, '.');
}

// Cuts `name` after the width of its field and appends `extension`.
void finish_name(char* name, const char* extension) {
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

}  // namespace

void run_converter(Converter& c) {
    for (;;) {
        prepare_screen(c);
        const uint16_t key = convert_file(c);
        if (is_yes(key) &&
            !write_stream_file(c.conversion, c.flow.input_handle, c.flow.stream_name))
            show_write_error(c);
        close_files(c);
        if (!ask_convert_another(c)) screen_exit(c.screen);
    }
}

void prepare_screen(Converter& c) {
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
        f.input_name[0] = '\0';
        if (ask_input_name(c) == Esc) screen_exit(c.screen);
        f.input_handle = dos_open(f.input_name);
        if (f.input_handle < 0) {
            show_open_error(c);
            continue;
        }
        if (accept_input_header(c.conversion, f.input_handle)) break;
        show_version_error(c);
        dos_close(f.input_handle);
        f.input_handle = -1;
    }

    // The input name without its extension is offered as the stream name.
    size_t n = 0;
    while (n < sizeof f.stream_name - 1 && f.input_name[n] != '\0' && f.input_name[n] != '.') {
        f.stream_name[n] = f.input_name[n];
        ++n;
    }
    f.stream_name[n] = '\0';

    if (ask_stream_name(c) == Esc) screen_exit(c.screen);
    take_input(c.conversion, f.input_handle, c.settings, f.stored_header, f.stored_count);
    clear_body(c);
    show_reader_notices(c);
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
    do {
        set_colour(s, 3);
        move_cursor(s, 40, 0);
        clear_to_eol(s);
        move_cursor(s, 40, 0);
        print_text(s, "Stream File:");
        key = name_field(s, name, stream_field_column);
        if (key == Esc) return key;
    } while (!name_is_usable(name));
    finish_name(name, ".str");

    // An existing stream file lends its notation settings.
    c.flow.stored_count = read_stored_header(name, c.flow.stored_header);
    return key;
}

void close_files(Converter& c) {
    if (c.flow.input_handle >= 0) dos_close(c.flow.input_handle);
    c.flow.input_handle = -1;
}
