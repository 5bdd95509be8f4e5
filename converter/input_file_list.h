// The list of input files shown before the input name is asked: the files of the current
// directory with the build's extension, five to a row, and the free space below them.
#pragma once
#include <cstdint>

#include "converter_state.h"

// Finds the files with `extension` and draws them with the free space.
void list_input_files(Converter& c, const char* extension);
// Fills file_table in directory order; returns the count, at most 85.
int16_t find_input_files(FileList& list, const char* extension);
// Draws the first `count` names from row 6 and the free-space line below them.
void draw_file_list(Converter& c, int16_t count);
// Free bytes of the file system holding the current directory; -1 when unknown.
int64_t free_space();
