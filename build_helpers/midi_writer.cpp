// Standard MIDI File writer for fixtures.
#include "midi_writer.h"

#include <cstdio>
#include <cstring>
#include <vector>

// A full buffer keeps `length` at `capacity`, so what is stored stays a prefix of the events. The
// loss shows only in `overflow`, which no method here clears.
MidiEvents& MidiEvents::byte(uint8_t b) {
    if (length < capacity) {
        data[length++] = b;
    } else {
        overflow = true;
    }
    return *this;
}

MidiEvents& MidiEvents::bytes(const void* b, uint32_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(b);
    for (uint32_t i = 0; i < count; ++i) byte(p[i]);
    return *this;
}

// Splits the value into 7-bit groups, lowest first, then writes them in reverse with the top bit
// set on all but the last. 200 gives the groups 0x48, 0x01 and so the bytes 81 48; zero still
// gives one byte, thanks to the do-while.
MidiEvents& MidiEvents::number(uint32_t value) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 1) byte(static_cast<uint8_t>(groups[--n] | 0x80));
    return byte(groups[0]);
}

MidiEvents& MidiEvents::note_on(uint32_t delta, uint8_t channel, uint8_t note, uint8_t velocity) {
    return message(delta, static_cast<uint8_t>(0x90 | channel), note, velocity);
}

MidiEvents& MidiEvents::note_off(uint32_t delta, uint8_t channel, uint8_t note, uint8_t velocity) {
    return message(delta, static_cast<uint8_t>(0x80 | channel), note, velocity);
}

MidiEvents& MidiEvents::message(uint32_t delta, uint8_t status, uint8_t data1, uint8_t data2,
                                int data_count) {
    number(delta).byte(status);
    return running_bytes(data1, data2, data_count);
}

// A reader reuses the last channel status here, so the previous event must be a channel message; a
// meta or sysex event in between cancels running status.
MidiEvents& MidiEvents::running(uint32_t delta, uint8_t data1, uint8_t data2, int data_count) {
    number(delta);
    return running_bytes(data1, data2, data_count);
}

MidiEvents& MidiEvents::running_bytes(uint8_t data1, uint8_t data2, int data_count) {
    byte(data1);
    if (data_count == 2) byte(data2);
    return *this;
}

MidiEvents& MidiEvents::meta(uint32_t delta, uint8_t type, const void* b, uint32_t count) {
    number(delta).byte(0xFF).byte(type).number(count);
    return bytes(b, count);
}

MidiEvents& MidiEvents::track_name(uint32_t delta, const char* name) {
    return meta(delta, 0x03, name, static_cast<uint32_t>(std::strlen(name)));
}

// The tempo is three bytes, high byte first: 500000 is 0x07A120 and becomes 07 A1 20. Bits above
// the 24th are lost.
MidiEvents& MidiEvents::tempo(uint32_t delta, uint32_t microseconds_per_quarter) {
    const uint8_t b[3] = {static_cast<uint8_t>(microseconds_per_quarter >> 16),
                          static_cast<uint8_t>(microseconds_per_quarter >> 8),
                          static_cast<uint8_t>(microseconds_per_quarter)};
    return meta(delta, 0x51, b, 3);
}

MidiEvents& MidiEvents::time_signature(uint32_t delta, uint8_t numerator,
                                       uint8_t denominator_power) {
    const uint8_t b[4] = {numerator, denominator_power, 24, 8};
    return meta(delta, 0x58, b, 4);
}

MidiEvents& MidiEvents::key_signature(uint32_t delta, int8_t sharps, uint8_t minor) {
    // Flats are negative and go out in two's complement: -3 becomes 0xFD.
    const uint8_t b[2] = {static_cast<uint8_t>(sharps), minor};
    return meta(delta, 0x59, b, 2);
}

// `count` leaves out the kind byte but includes a closing F7, which the caller puts in `b`.
MidiEvents& MidiEvents::sysex(uint32_t delta, uint8_t kind, const uint8_t* b, uint32_t count) {
    number(delta).byte(kind).number(count);
    return bytes(b, count);
}

MidiEvents& MidiEvents::end_of_track(uint32_t delta) {
    return meta(delta, 0x2F, nullptr, 0);
}

// The chunk borrows the event buffer, which must outlive it, and fixes the length now: events
// added later are not in it.
MidiChunk midi_track(const MidiEvents& events) {
    MidiChunk chunk;
    chunk.data = events.data;
    chunk.length = events.length;
    return chunk;
}

namespace {

struct Out {
    uint8_t* data;
    uint32_t capacity;
    uint32_t length = 0;
    void byte(uint8_t b) {
        // Unlike MidiEvents::byte, this counts bytes that are not stored, so `length` ends as the
        // size the whole file needs.
        if (length < capacity) data[length] = b;
        ++length;
    }
    void be32(uint32_t v) {
        for (int i = 3; i >= 0; --i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void be16(uint16_t v) {
        byte(static_cast<uint8_t>(v >> 8));
        byte(static_cast<uint8_t>(v));
    }
    void le32(uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void id(const char* text) {
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(text[i]));
    }
};

uint32_t smf_size(const MidiPlan& plan) {
    // Each chunk has 8 bytes of id and length field before its data. The real length counts here,
    // even where a chunk declares another.
    uint32_t size = 8 + plan.header_length;
    for (int i = 0; i < plan.chunk_count; ++i) size += 8 + plan.chunks[i].length;
    return size;
}

}  // namespace

uint32_t midi_file_size(const MidiPlan& plan) {
    const uint32_t smf = smf_size(plan);
    // RIFF pads an odd data chunk to an even size: 35 bytes of MIDI give 12 + 8 + 35 + 1 = 56.
    return plan.rmid ? 12 + 8 + smf + (smf & 1) : smf;
}

uint32_t write_midi(const MidiPlan& plan, uint8_t* out, uint32_t capacity) {
    Out o{out, capacity};
    const uint32_t smf = smf_size(plan);
    if (plan.rmid) {
        o.id("RIFF");
        // The RIFF size leaves out its own id and size field, so 35 bytes of MIDI give 48; the
        // data size below also leaves out the pad byte.
        o.le32(4 + 8 + smf + (smf & 1));
        o.id("RMID");
        o.id("data");
        o.le32(smf);
    }
    uint16_t tracks = 0;
    for (int i = 0; i < plan.chunk_count; ++i)
        tracks += std::memcmp(plan.chunks[i].id, "MTrk", 4) == 0;
    o.id("MThd");
    o.be32(plan.header_length);
    o.be16(plan.format);
    o.be16(plan.track_count_given ? plan.track_count : tracks);
    o.be16(plan.division);
    for (uint32_t i = 6; i < plan.header_length; ++i) o.byte(0);
    for (int i = 0; i < plan.chunk_count; ++i) {
        const MidiChunk& chunk = plan.chunks[i];
        o.id(chunk.id);
        o.be32(chunk.length_given ? chunk.declared_length : chunk.length);
        for (uint32_t k = 0; k < chunk.length; ++k) o.byte(chunk.data[k]);
    }
    if (plan.rmid && (smf & 1)) o.byte(0);
    // Truncation only lowers the returned count; the bytes beyond it are still in `out`, and the
    // caller must cut there.
    return o.length < plan.truncate_at ? o.length : plan.truncate_at;
}

bool write_midi_file(const MidiPlan& plan, const char* path) {
    const uint32_t size = midi_file_size(plan);
    std::vector<uint8_t> buffer(size);
    const uint32_t length = write_midi(plan, buffer.data(), size);
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(buffer.data(), 1, length, f) == length;
    // Closing comes first in the test so that the file is closed even after a short write, and a
    // failed final flush also counts as failure.
    return std::fclose(f) == 0 && written;
}
