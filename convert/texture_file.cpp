// Texture song and pattern files: header test, track records, play list, pattern index.
#include "texture_file.h"

#include <cstring>

#include "dos.h"
#include "event_decoder.h"
#include "note_lists.h"
#include "reader_operations.h"

namespace {

constexpr uint8_t format_mark = 0x54;
constexpr uint32_t max_position = 0x7FFFFFFF;

int track_count(const Conversion& c) {
    const int n = c.file.header.track_count();
    return n < max_tracks ? n : max_tracks;
}

// Reads the track records; slots the file does not fill stay zero. A Texture file offers
// nothing beyond its names.
void read_records(Conversion& c, int16_t handle) {
    std::memset(&c.offers, 0, sizeof c.offers);
    std::memset(c.track_records, 0, sizeof c.track_records);
    for (int t = 0; t < track_count(c); ++t) {
        if (dos_read(handle, c.track_records[t].bytes, 16) < 16) break;
    }
}

uint32_t file_position(int16_t handle) {
    const int32_t position = dos_seek(handle, 0, from_current);
    return position < 0 ? 0 : static_cast<uint32_t>(position);
}

// A block at least this long leaves the next count beyond what the file layer's buffer
// held of the count before it.
constexpr uint16_t long_block = 4096;

// Reads a 16-bit byte count at `position`; 0 when the file does not hold it. After a long
// block (`after_long`) the two bytes are read on their own rather than through the buffer.
uint16_t read_count_at(int16_t handle, uint32_t position, bool after_long) {
    if (position > max_position) return 0;
    if (dos_seek(handle, static_cast<int32_t>(position), from_start) !=
        static_cast<int32_t>(position)) {
        return 0;
    }
    uint8_t bytes[2];
    const uint16_t got =
        after_long ? dos_read_unbuffered(handle, bytes, 2) : dos_read(handle, bytes, 2);
    if (got < 2) return 0;
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

bool read_file_header(Conversion& c, int16_t handle) {
    uint8_t* bytes = c.file.header.bytes;
    std::memset(bytes, 0, sizeof c.file.header.bytes);
    if (dos_seek(handle, 0, from_start) != 0) return false;
    if (dos_read(handle, bytes, 32) < 32) return false;
    const FileHeader& h = c.file.header;
    if (bytes[30] != format_mark && h.version() != 1) return false;
    if (h.resolution() == 0 || h.track_count() > max_tracks) return false;
    if (c.kind == InputKind::texture_song && h.play_count() > max_play_entries) return false;
    return true;
}

void read_song_tables(Conversion& c, int16_t handle) {
    read_records(c, handle);

    std::memset(c.file.play_list, 0, sizeof c.file.play_list);
    c.file.play_length = 0;
    const int entries = c.file.header.play_count() < max_play_entries ? c.file.header.play_count()
                                                                      : max_play_entries;
    const uint16_t entry_size = c.file.header.version() == 1 ? 8 : 16;
    for (int j = 0; j < entries; ++j) {
        if (dos_read(handle, c.file.play_list[j], entry_size) < entry_size) break;
        c.file.play_length = static_cast<uint8_t>(j + 1);
    }

    uint8_t record[16];
    for (int n = 0; n < pattern_numbers; ++n) {
        if (pattern_is_present(c, n)) dos_read(handle, record, sizeof record);
    }
    c.file.data_start = file_position(handle);
}

void read_track_records(Conversion& c, int16_t handle) {
    read_records(c, handle);
    c.file.play_length = 0;
    c.file.data_start = file_position(handle);
}

bool pattern_is_present(const Conversion& c, int n) {
    if (n < 0 || n >= pattern_numbers) return false;
    return ((c.file.header.bytes[18 + n / 8] >> (n % 8)) & 1) == 0;
}

void build_pattern_index(Conversion& c, int16_t handle) {
    TextureFile& f = c.file;
    std::memset(f.track_offset, 0, sizeof f.track_offset);
    std::memset(f.block_bytes, 0, sizeof f.block_bytes);
    const uint32_t base = f.data_start;
    uint32_t total = 0;
    uint32_t size = 0;
    uint16_t before = 0;  // the count of the block before, in file order
    for (int n = 0; n < pattern_numbers; ++n) {
        f.pattern_offset[n] = base;
        if (!pattern_is_present(c, n)) continue;
        total += size;
        f.pattern_offset[n] = base + total;
        size = 0;
        for (int t = 0; t < track_count(c); ++t) {
            f.track_offset[n][t] = size;
            f.block_bytes[n][t] = read_count_at(handle, base + total + size, before >= long_block);
            before = f.block_bytes[n][t];
            size += f.block_bytes[n][t] + 2u;
        }
    }
    dos_seek(handle, static_cast<int32_t>(base <= max_position ? base : 0), from_start);
}

uint16_t seek_track_block(Conversion& c, int16_t handle, int track, int entry) {
    if (entry < 0 || entry >= c.file.play_length) return 0;
    if (track < 0 || track >= track_count(c)) return 0;
    const int n = c.file.play_list[entry][0];
    if (!pattern_is_present(c, n)) return 0;
    // The index has read every count already: go straight to the event data.
    const uint32_t data = c.file.pattern_offset[n] + c.file.track_offset[n][track] + 2;
    const uint16_t count = c.file.block_bytes[n][track];
    if (count == 0 || data > max_position) return 0;
    if (dos_seek(handle, static_cast<int32_t>(data), from_start) != static_cast<int32_t>(data)) {
        return 0;
    }
    return count;
}

namespace {

void start_song_notes(Conversion& c, int16_t handle) {
    build_pattern_index(c, handle);
}

// The pattern record comes before the track blocks and is not used.
void start_pattern_notes(Conversion& c, int16_t handle) {
    uint8_t record[16];
    dos_seek(handle, static_cast<int32_t>(c.file.data_start & 0x7FFFFFFF), from_start);
    dos_read(handle, record, sizeof record);
}

// A song track's blocks through the whole play list, its clock running on.
void collect_song_track(Conversion& c, int16_t handle, int track) {
    std::memset(c.notes.note_on_seen, 0, sizeof c.notes.note_on_seen);
    c.reader.track_clock = 0;
    for (int j = 0; j < c.file.play_length; ++j) {
        start_block(c, handle, seek_track_block(c, handle, track, j));
        collect_block_notes(c);
    }
}

// A pattern track's block follows the one before it.
void collect_pattern_track(Conversion& c, int16_t handle, int) {
    std::memset(c.notes.note_on_seen, 0, sizeof c.notes.note_on_seen);
    c.reader.track_clock = 0;
    uint8_t count[2];
    const uint16_t got = dos_read(handle, count, 2);
    start_block(c, handle, got == 2 ? static_cast<uint16_t>(count[0] | (count[1] << 8)) : 0);
    collect_block_notes(c);
}

int texture_row_count(const Conversion& c) {
    return track_count(c);
}

}  // namespace

const InputReader texture_song_reader = {read_file_header, read_song_tables, start_song_notes,
                                         collect_song_track, texture_row_count};
const InputReader texture_pattern_reader = {read_file_header, read_track_records,
                                            start_pattern_notes, collect_pattern_track,
                                            texture_row_count};
