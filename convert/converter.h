// All program-wide state of a converter program, owned by main and handed to every
// operation of the screens.
#pragma once
#include "conversion.h"
#include "converter_image.h"
#include "input_file_list.h"
#include "main_flow.h"
#include "screen.h"
#include "settings_screen.h"
#include "track_table.h"

struct Converter {
    Screen screen;
    MainFlow flow;              // names and handles of the pass
    FileList files;             // the listed input files
    Conversion conversion;      // file tables, reader, notes, stream header, track_staves
    NotationSettings settings;  // the six notation settings
    TrackTable tracks;          // clef1, clef2, track_names
    // The settings block in the program's initial data; null stands for the built-in
    // block (colour screen).
    HardwareSettings* hardware = nullptr;
};
