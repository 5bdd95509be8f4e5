// Builds Standard MIDI Files from a short description in code, for tests, fuzz seeds,
// benchmarks and the demo files. Plain structs and caller-owned buffers; no dependency on
// the converter.
//
//   uint8_t data[64];
//   MidiEvents ev{data, sizeof data};
//   ev.track_name(0, "Piano").note_on(0, 0, 60, 100).note_off(96, 0, 60).end_of_track();
//   MidiChunk track{ev.bytes_written()};
//   MidiPlan plan;                 // format 1, 96 ticks per quarter note
//   plan.chunks = &track; plan.chunk_count = 1;
//   write_midi_file(plan, "song.mid");
#pragma once
#include <cstdint>

// Event bytes of one track chunk, written into a caller-provided buffer. Every event
// starts with its delta time as a variable-length number. Bytes that do not fit set
// `overflow` and are dropped.
struct MidiEvents {
    uint8_t* data;
    uint32_t capacity;
    uint32_t length = 0;
    bool overflow = false;

    MidiEvents(uint8_t* buffer, uint32_t size) : data(buffer), capacity(size) {}

    MidiEvents& byte(uint8_t b);
    MidiEvents& bytes(const void* b, uint32_t count);
    // A variable-length number in its shortest form.
    MidiEvents& number(uint32_t value);

    MidiEvents& note_on(uint32_t delta, uint8_t channel, uint8_t note, uint8_t velocity);
    MidiEvents& note_off(uint32_t delta, uint8_t channel, uint8_t note, uint8_t velocity = 64);
    // Any channel message with its status byte; `data_count` is 1 or 2.
    MidiEvents& message(uint32_t delta, uint8_t status, uint8_t data1, uint8_t data2 = 0,
                        int data_count = 2);
    // The data bytes only, under running status.
    MidiEvents& running(uint32_t delta, uint8_t data1, uint8_t data2 = 0, int data_count = 2);
    MidiEvents& meta(uint32_t delta, uint8_t type, const void* bytes, uint32_t count);
    MidiEvents& track_name(uint32_t delta, const char* name);
    MidiEvents& tempo(uint32_t delta, uint32_t microseconds_per_quarter);
    // `denominator_power`: 2 for a quarter note.
    MidiEvents& time_signature(uint32_t delta, uint8_t numerator, uint8_t denominator_power);
    MidiEvents& key_signature(uint32_t delta, int8_t sharps, uint8_t minor = 0);
    // An F0 (or F7) event with its length and bytes.
    MidiEvents& sysex(uint32_t delta, uint8_t kind, const uint8_t* bytes, uint32_t count);
    MidiEvents& end_of_track(uint32_t delta = 0);

  private:
    MidiEvents& running_bytes(uint8_t data1, uint8_t data2, int data_count);
};

// One chunk: "MTrk" unless another id is given; its length field is the data's length
// unless `length_given`.
struct MidiChunk {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    const char* id = "MTrk";
    bool length_given = false;
    uint32_t declared_length = 0;
};

struct MidiPlan {
    uint16_t format = 1;
    // The header's track count: the number of "MTrk" chunks unless given.
    bool track_count_given = false;
    uint16_t track_count = 0;
    uint16_t division = 96;
    uint32_t header_length = 6;  // beyond 6: zero bytes follow the three fields
    const MidiChunk* chunks = nullptr;
    int chunk_count = 0;
    bool rmid = false;                   // wrapped in a RIFF "RMID" file's "data" chunk
    uint32_t truncate_at = 0xFFFFFFFFu;  // the file ends after this many bytes
};

// The chunk of `events` as written so far.
MidiChunk midi_track(const MidiEvents& events);

// The file size the description gives (before truncation).
uint32_t midi_file_size(const MidiPlan& plan);

// Writes the file into `out`; returns the number of bytes of the file after truncation
// (possibly more than `capacity`, of which only `capacity` are stored).
uint32_t write_midi(const MidiPlan& plan, uint8_t* out, uint32_t capacity);

// Writes the file to `path`; true when it was written completely.
bool write_midi_file(const MidiPlan& plan, const char* path);
