// Builds Texture song and pattern files from a short description in code, for tests,
// fuzz seeds, benchmarks and the demo files. Plain structs and caller-owned buffers; no
// dependency on the converter.
//
//   uint8_t data[64];
//   TextureEvents ev{data, sizeof data};
//   ev.note_on(0, 0, 60, 100).note_off_running(120, 60, 0);
//   TexturePlan plan = texture_song(120, 1);   // resolution 120, one track
//   set_track_name(plan, 0, "Piano");
//   TexturePattern p{};                         // pattern 0
//   p.blocks[0] = ev.block();
//   plan.patterns = &p; plan.pattern_count = 1;
//   plan.play_count = 1; plan.play_list[0] = 0;
//   write_texture_file(plan, "song.sng");
#pragma once
#include <cstdint>

// One track block: its event bytes and the byte count written before them (normally the
// length; set `count` apart from it to write a count that does not match the data).
struct TextureBlock {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    bool count_given = false;
    uint16_t count = 0;
};

// Event data of one track block, written into a caller-provided buffer. Every message
// is preceded by its timing: `delta` ticks become one 0xF8 spacer per 240 ticks and a
// timing byte for the rest. Bytes that do not fit set `overflow` and are dropped.
struct TextureEvents {
    uint8_t* data;
    uint32_t capacity;
    uint32_t length = 0;
    uint32_t clock = 0;  // ticks written so far
    bool overflow = false;

    TextureEvents(uint8_t* buffer, uint32_t size) : data(buffer), capacity(size) {}

    TextureEvents& byte(uint8_t b);
    TextureEvents& bytes(const uint8_t* b, uint32_t count);
    // The timing of the next message: spacers and a timing byte for `delta` ticks.
    TextureEvents& timing(uint32_t delta);
    // Timing to reach the absolute tick `at` (a timing byte 0 when `at` has passed).
    TextureEvents& timing_to(uint32_t at);
    TextureEvents& spacer();              // 0xF8: 240 ticks without an event
    TextureEvents& system(uint8_t code);  // a byte 0xF0-0xFF in the timing position

    TextureEvents& note_on(uint32_t delta, uint8_t channel, uint8_t note, uint8_t velocity);
    TextureEvents& note_off(uint32_t delta, uint8_t channel, uint8_t note, uint8_t velocity = 64);
    // Under running status: timing byte, then the data bytes only.
    TextureEvents& note_on_running(uint32_t delta, uint8_t note, uint8_t velocity);
    TextureEvents& note_off_running(uint32_t delta, uint8_t note, uint8_t velocity = 64);
    // Any channel message with its status byte; `data_count` is 1 or 2.
    TextureEvents& message(uint32_t delta, uint8_t status, uint8_t data1, uint8_t data2 = 0,
                           int data_count = 2);
    // A timing byte followed by bare data bytes (running status).
    TextureEvents& running(uint32_t delta, uint8_t data1);
    TextureEvents& running(uint32_t delta, uint8_t data1, uint8_t data2);

    TextureBlock block() const { return TextureBlock{data, length}; }
};

struct TexturePattern {
    uint8_t number = 0;       // song file: the pattern number 0-95
    TextureBlock blocks[24];  // track 0 first; the first track_count are written
    uint8_t record[16] = {};  // the pattern record
};

struct TexturePlan {
    bool song = true;  // song file; false: pattern file
    // Header fields.
    uint8_t version = 0;
    uint8_t resolution = 120;
    uint8_t track_count = 0;
    uint8_t play_count = 0;
    uint8_t format_mark = 0x54;
    // The empty-pattern map: derived from `patterns` unless given.
    bool empty_map_given = false;
    uint8_t empty_patterns[12] = {};
    uint8_t header[32] = {};  // the other header bytes; the fields above are set on top

    uint8_t track_records[24][16] = {};
    // Song file: byte 0 of each play-list entry (entries of 8 bytes when version is 1,
    // 16 otherwise; the other bytes 0).
    uint8_t play_list[99] = {};
    // Song file: the present patterns, written in the order given (ascending number for a
    // well-formed file); unless `empty_map_given`, the map marks exactly these present.
    // Pattern file: patterns[0] is the pattern.
    const TexturePattern* patterns = nullptr;
    uint8_t pattern_count = 0;

    uint32_t truncate_at = 0xFFFFFFFFu;  // the file ends after this many bytes
};

TexturePlan texture_song(uint8_t resolution, uint8_t track_count);
TexturePlan texture_pattern(uint8_t resolution, uint8_t track_count);
void set_track_name(TexturePlan& plan, int track, const char* name);

// The file size the description gives (before truncation).
uint32_t texture_file_size(const TexturePlan& plan);

// Writes the file into `out`; returns the number of bytes of the file after truncation
// (possibly more than `capacity`, of which only `capacity` are stored).
uint32_t write_texture(const TexturePlan& plan, uint8_t* out, uint32_t capacity);

// Writes the file to `path`; true when it was written completely.
bool write_texture_file(const TexturePlan& plan, const char* path);
