// The top level of the converter: one pass (conversion_pass.h) from the file list through
// the two name fields and the settings screen to the stream file.
#pragma once
#include <cstdint>

struct Converter;

inline constexpr int name_width = 14;
inline constexpr int stream_field_column = 53;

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
// Closes the input file (the stream file is closed by its writer).
void close_files(Converter& c);
