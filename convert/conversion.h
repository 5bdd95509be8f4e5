// The state of one conversion: the input's kind, the track records of the table's rows,
// the Texture file's header and tables, the MIDI file's, the event reader, the note lists
// and the stream header. One instance lives for the whole run;
// tests build a fresh one.
#pragma once
#include <cstdint>

#include "converter_limits.h"
#include "input_kind.h"

struct FileHeader {
    uint8_t bytes[32];
    uint8_t version() const { return bytes[0]; }
    uint8_t resolution() const { return bytes[2]; }
    uint8_t track_count() const { return bytes[4]; }
    uint8_t play_count() const { return bytes[5]; }
};

// One row of the track table as the input names it, whatever the input's kind: a
// Texture file's track record as stored, or the name a MIDI track chunk gives its row.
struct TrackRecord {
    uint8_t bytes[16];  // begins with the NUL-terminated track name
};

struct TextureFile {
    FileHeader header;
    uint8_t play_list[max_play_entries][16];
    // File offset of each present pattern's first track block; the start of the pattern
    // data for an empty pattern.
    uint32_t pattern_offset[pattern_numbers];
    // Distance from a present pattern's first track block to each track's block. Kept in
    // 32 bits: the blocks of one pattern may reach well beyond 32 KB.
    uint32_t track_offset[pattern_numbers][max_tracks];
    // Play-list entries whose bytes the file delivered (a truncated file has fewer than
    // play_count).
    uint8_t play_length;
    // File position where the tables end: the pattern data (song file) or the pattern
    // record (pattern file).
    uint32_t data_start;
    // The byte count of each present pattern's track blocks, as the index found them.
    uint16_t block_bytes[pattern_numbers][max_tracks];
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
    uint8_t staff_clefs[staff_slots];
    uint8_t staff_names[staff_slots][8];
    uint8_t unused[24];
};
static_assert(sizeof(StreamHeader) == 254);

inline constexpr uint32_t max_block_bytes = 65535;

struct EventReader {
    uint32_t track_clock;
    uint16_t bytes_left;
    uint16_t running_status;
    uint8_t event[4];         // the last event read: timing byte, status or data, data
    uint8_t event_length;     // bytes of that event: 3 under running status, 4 with status
    uint16_t block_position;  // next byte of `block` to consume
    // The event data of the current track block, as far as the file delivered it.
    uint8_t block[max_block_bytes];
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
    NoteNode note_pool[note_pool_size];
    int16_t node_count;
    NoteNode list_head;
    PendingNote pending_notes[128];
    NoteNode* list_tail;     // last node of the list; &list_head when it is empty
    bool note_on_seen[128];  // a note-on of the number has come in the current track
    // The notes at the end of the list that share the latest start: the first of them,
    // and the last of each pitch (valid where run_stamp holds run_generation). Lets a
    // note join them without a walk through the notes of higher pitch.
    NoteNode* run_first;
    NoteNode* run_last[128];
    uint32_t run_stamp[128];
    uint32_t run_generation;
};

// The stream file being written, with the bytes not yet handed to DOS.
struct StreamOutput {
    int16_t handle;
    bool failed;  // a write delivered fewer bytes than asked
    uint16_t length;
    uint8_t bytes[32768];  // a full track's list goes out in about one write
};

// A Standard MIDI File: where its tracks lie, its time base and tempo map, and the
// tables of the reading passes.
inline constexpr int pending_depth = 32;  // sounding notes of one number in one row
inline constexpr int tempo_slots = 256;   // the earliest tempo changes of an SMPTE time base
inline constexpr uint32_t midi_window_size = 65024;

// Where a track chunk's events lie: from `start` up to `end`. Until `settled`, `end` is
// the chunk's declared end and it is not yet known whether "MTrk" follows there (then the
// events stop there) or not (then they go on to the end of the data); the track scan
// looks when it comes near it.
struct TrackSpan {
    uint32_t start;
    uint32_t end;
    bool settled;
};

// One row of the track table: a track chunk's events, the channel whose notes the row
// holds, and the table of kept notes it uses.
struct MidiRow {
    TrackSpan span;
    uint8_t channel;
    uint8_t slot;  // its RowKeep
    // SMPTE time with more notes than are kept: which come first is known only with the
    // whole tempo map, so the row's track is scanned again for them.
    bool scan_again;
    // More notes than are kept; and the time units a quarter under which the kept ones
    // were chosen (0: by tick). A row chosen under another beat is scanned again when the
    // notes of one time unit may differ.
    bool many;
    uint16_t kept_units;
};

struct TempoChange {
    uint64_t tick;
    uint32_t tempo;          // microseconds per quarter note
    unsigned __int128 time;  // time units at `tick`, with 64 bits of fraction
};

// A kept note of a row: its note number and the ticks where it starts and ends.
struct MidiNote {
    uint64_t start;
    uint64_t end;
    uint8_t note;
};

// The sounding notes of one row, first in first out per note number: their start ticks,
// with `not_kept` set for a note that is paired like the others but not kept.
struct NotePairing {
    static constexpr uint64_t not_kept = uint64_t{1} << 63;
    uint64_t start[128][pending_depth];
    uint8_t first[128];
    uint8_t count[128];
};

// The notes of one row as the table pass keeps them: the first 3000 in the row's order
// (by start, then pitch), in the order they ended.
struct RowKeep {
    NotePairing sounding;
    uint16_t started;  // notes kept so far, sounding or ended
    uint16_t count;    // of them ended, in `notes`
    // The latest start among the kept notes (time units; ticks for an SMPTE time base),
    // and of each note number how many kept notes start there (valid where latest_stamp
    // holds latest_generation).
    uint64_t latest_start;
    uint32_t latest_generation;
    uint32_t latest_stamp[128];
    uint16_t latest_count[128];
    MidiNote notes[note_pool_size];
};

struct MidiFile {
    uint32_t data_end;      // end of the MIDI data: the file's end, or the RMID data chunk's
    uint32_t tracks_start;  // the first chunk after the header
    uint16_t format;
    uint16_t track_count;        // "MTrk" chunks the header announces
    uint16_t ticks_per_quarter;  // 0 for an SMPTE time base
    // Time units a quarter note: 2520 x 8 / the beat's length in 32nd notes (2520 for a
    // quarter beat), so that a unit stays 1/2520 of the stream header's beat.
    uint16_t units_per_quarter;
    uint64_t quarter_scale;         // 2^60 / ticks_per_quarter rounded up (see midi_tick_time)
    uint32_t ticks_per_second_num;  // SMPTE: ticks per second as a fraction
    uint32_t ticks_per_second_den;
    MidiRow rows[max_tracks];
    uint8_t row_total;
    TempoChange tempo[tempo_slots];
    uint16_t tempo_count;
    uint16_t tempo_cursor;   // the change in effect at the last converted tick
    uint32_t tempo_at_zero;  // the file's first tempo at tick 0 (microseconds a quarter), or 0
    // The table pass has met the file's first key or time signature at time 0.
    bool key_seen;
    bool time_seen;
    // The table pass over one track: note-ons and their numbers per channel, and the
    // RowKeep of each channel that will have a row (-1: none).
    uint32_t note_ons[16];
    uint32_t pitches[16][128];
    int8_t channel_slot[16];
    // The kept notes of every row, filled by the table pass.
    RowKeep kept[max_tracks];
    // The sounding notes of a row scanned on its own.
    NotePairing again;
    // The file's bytes from window_start on, as far as the last read delivered them.
    uint32_t window_start;
    uint32_t window_length;
    uint8_t window[midi_window_size];
};

// What the reader offers before the settings screen, besides the track records.
struct ReaderOffers {
    // Default clefs of each row; when not given, each named row gets one Treble staff.
    bool clefs_given;
    int16_t clef1[max_tracks];
    int16_t clef2[max_tracks];
    // Offered key signature (-5 to 5) and time signature with its beat (indexes of the
    // notation settings' tables); taken when no stream file lends its settings.
    bool key_given;
    int16_t key_signature;
    // The file's key signature as it is, -7 to 7 (six and seven sharps or flats too, which
    // the stream header's table has not), for a score made from the input; not given when
    // a stream file lends its settings.
    bool file_key_given;
    int16_t file_key;
    bool time_given;
    int16_t beat_index;
    int16_t numerator;
    int16_t denominator;
    // Rows the file has beyond the table's 24, and the notes each row loses past the
    // 3000th; both are told before the settings screen.
    uint32_t rows_left_out;
    uint32_t notes_dropped[max_tracks];
};

// Takes the notes of a row beyond the note pool. The programs have none and drop them;
// vamtool's scores, which have no such limit, keep them.
struct NoteOverflow {
    virtual void note(int16_t pitch, int32_t start, int32_t duration) = 0;

  protected:
    ~NoteOverflow() = default;
};

struct Conversion {
    InputKind kind = InputKind::texture_song;
    NoteOverflow* overflow = nullptr;
    // The rows of the track table, made by the reader of any kind (make_track_records).
    TrackRecord track_records[max_tracks];
    TextureFile file;
    MidiFile midi;
    EventReader reader;
    NoteLists notes;
    StreamHeader stream_header;
    int16_t track_staves[max_tracks];
    StreamOutput output;
    ReaderOffers offers;
};
