// The few operations that the reader of every input kind provides, as a table of
// functions. Each reader module defines its table; the reader table (input_reader.h)
// picks the conversion's.
#pragma once
#include <cstdint>

#include "conversion.h"

struct InputReader {
    // Reads the header from the start of the open file; true when it is accepted.
    bool (*accept_header)(Conversion& c, int16_t handle);
    // Makes the track records (one per row of the track table) and the offers shown before
    // the settings screen.
    void (*make_track_records)(Conversion& c, int16_t handle);
    // Prepares the file for collecting the rows' notes, once per conversion.
    void (*start_notes)(Conversion& c, int16_t handle);
    // Collects one row's notes into the (cleared) note list.
    void (*collect_row_notes)(Conversion& c, int16_t handle, int row);
    // The rows that have notes to collect (the rest get empty lists).
    int (*row_count)(const Conversion& c);
};
