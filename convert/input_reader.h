// The reading step of each input kind, as a module with the same few operations. The main
// flow, the settings screen, the note lists and the stream writer call them through the
// table of the conversion's kind and know nothing else of the input.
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

// The reader of `kind`; kinds without a reader of their own get one that accepts nothing.
const InputReader& input_reader(InputKind kind);

// The operations through the reader of the conversion's kind.
bool accept_input_header(Conversion& c, int16_t handle);
void make_track_records(Conversion& c, int16_t handle);
