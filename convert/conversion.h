// The state of one conversion: the Texture file's header and tables, the event reader,
// the note lists and the stream header. One instance lives for the whole run; tests
// build a fresh one.
#pragma once
#include <cstdint>

#include "input_kind.h"

struct FileHeader {
    uint8_t bytes[32];
    uint8_t version() const { return bytes[0]; }
    uint8_t resolution() const { return bytes[2]; }
    uint8_t track_count() const { return bytes[4]; }
    uint8_t play_count() const { return bytes[5]; }
};

struct TrackRecord {
    uint8_t bytes[16];  // begins with the NUL-terminated track name
};

struct TextureFile {
    FileHeader header;
    TrackRecord track_records[24];
    uint8_t play_list[99][16];
    int32_t pattern_offset[96];
    int16_t track_offset[96][24];
};

// The 254-byte header at the start of a stream file, kept in file order.
struct StreamHeader {
    int16_t staff_count;
    int16_t staves_per_page;
    int16_t bars_per_line;
    int16_t beat;
    int16_t key_signature;
    int16_t time_numerator;
    int16_t time_denominator;
    uint8_t staff_clefs[24];
    uint8_t staff_names[24][8];
    uint8_t unused[24];
};
static_assert(sizeof(StreamHeader) == 254);

struct EventReader {
    uint32_t track_clock;
    uint16_t bytes_left;
    uint16_t running_status;
};

struct NoteNode {
    int16_t pitch;
    int32_t start;
    int32_t duration;
    NoteNode* next;
    NoteNode* prev;
};

struct PendingNote {
    int32_t start;
    int32_t duration;
};

struct NoteLists {
    NoteNode note_pool[3000];
    int16_t node_count;
    NoteNode list_head;
    PendingNote pending_notes[128];
};

struct Conversion {
    TextureFile file;
    EventReader reader;
    NoteLists notes;
    StreamHeader stream_header;
    int16_t track_staves[24];
};
