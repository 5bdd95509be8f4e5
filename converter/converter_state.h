// All program-wide state of a converter program, owned by main and handed to every
// operation of the screens: the screen, the names and handles of the pass, the listed
// input files, the conversion, the notation settings and the track table.
#pragma once
#include <cstdint>

#include "conversion.h"
#include "converter_image.h"
#include "dos.h"
#include "notation_settings.h"
#include "screen.h"
#include "staff_list.h"
#include "stream_file.h"

inline constexpr int16_t file_table_size = 85;

// A copy of a search result from its attribute on.
#pragma pack(push, 1)
struct FileEntry {
    uint8_t attribute;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[16];
};
#pragma pack(pop)
static_assert(sizeof(FileEntry) == sizeof(DosSearchArea) - 21);

// The input files of the current directory that the first screen lists.
struct FileList {
    DosSearchArea search_area = {};
    FileEntry file_table[file_table_size] = {};
};

// The names and handles of one pass of the screens.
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
