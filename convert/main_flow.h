// The top level of the converter: one pass (conversion_pass.h) from the file list through
// the two name fields and the settings screen to the stream file, and the message lines and
// questions of row 0 and row 24.
#pragma once
#include <cstdint>

#include "input_kind.h"
#include "stream_file.h"

struct Converter;

inline constexpr int name_width = 14;
inline constexpr int stream_field_column = 53;

struct MainFlow {
    char input_name[80] = {};   // as typed, then with the kind's extension
    char stream_name[80] = {};  // as typed, then with ".str"
    int16_t input_handle = -1;  // -1 while no input file is open
    // The stream file is created, written and closed within write_stream_file, which
    // keeps its handle in the conversion's output; none stays open between passes.
    int16_t stream_handle = -1;
    // The start of an existing stream file of the stream name, read when the name is
    // given: its settings take precedence over what the input file offers.
    uint8_t stored_header[stream_header_size] = {};
    uint16_t stored_count = 0;
};

// The main routine after start-up; ends the program through screen_exit.
[[noreturn]] void run_converter(Converter& c);
// Settles the directories of the settings block, blanks the screen and opens it in colour
// or plain mode as the settings block says.
void prepare_screen(Converter& c);
// One pass up to the save question; returns the key that answered it. Esc in a name
// field ends the program.
uint16_t convert_file(Converter& c);
// The input name field on row 0; returns Enter (name with extension) or Esc.
uint16_t ask_input_name(Converter& c);
// The stream name field; reads the start of an existing stream file of that name, whose
// settings the pass takes over. Returns Enter or Esc.
uint16_t ask_stream_name(Converter& c);
void show_open_error(Converter& c);
void show_version_error(Converter& c);
// "Cannot write stream file" in red at (40, 0).
void show_write_error(Converter& c);
// The hint line on row 24.
void show_esc_hint(Converter& c);
// The save question on row 24; returns the key pressed.
uint16_t ask_save(Converter& c);
// The closing question; 1 for y or Y, otherwise 0.
int ask_convert_another(Converter& c);
// Tells the rows the reader left out and the notes it dropped, a key press each.
void show_reader_notices(Converter& c);
// Blanks rows 2 to 24.
void clear_body(Converter& c);
// Closes the input file (the stream file is closed by its writer).
void close_files(Converter& c);
