// The stream file: header, then the note lists of every track's staves; the sink of the
// programs' passes.
#include "stream_file.h"

#include <cstring>

#include "dos.h"

namespace {

// Writes a conversion as a stream file and reads the header of an existing one.
// StreamFileSink::begin creates the file and must succeed before row and end are called, since it
// sets the handle and the staff counts they use. Header and notes collect in the conversion's
// shared output buffer, which flush_output empties when it is full and once more at the end. A
// failed write is only remembered in the output's failed flag, and end reports it.
uint8_t* put16(uint8_t* p, int16_t v) {
    const uint16_t u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
    return p + 2;
}

// Shifting the unsigned copy keeps negative values well defined; 1000 becomes E8 03 00 00.
uint8_t* put32(uint8_t* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
    return p + 4;
}

void flush_output(StreamOutput& out) {
    if (out.length == 0) return;
    // A short write counts as a failure. The length is reset all the same, so put_bytes finds room
    // again and its loop ends.
    if (dos_write(out.handle, out.bytes, out.length) != out.length) out.failed = true;
    out.length = 0;
}

// Splits data across the buffer's end: with 4 bytes free, a 10-byte record puts in 4, flushes, and
// places the other 6 at the front.
void put_bytes(StreamOutput& out, const uint8_t* bytes, uint16_t count) {
    while (count > 0) {
        if (out.length == sizeof out.bytes) flush_output(out);
        uint16_t n = static_cast<uint16_t>(sizeof out.bytes - out.length);
        if (n > count) n = count;
        std::memcpy(out.bytes + out.length, bytes, n);
        out.length = static_cast<uint16_t>(out.length + n);
        bytes += n;
        count = static_cast<uint16_t>(count - n);
    }
}

void put_note(StreamOutput& out, const NoteNode& note) {
    if (sizeof out.bytes - out.length >= note_record_size) {
        // Straight into the buffer: most notes go this way.
        put32(put32(put16(out.bytes + out.length, note.pitch), note.start), note.duration);
        out.length = static_cast<uint16_t>(out.length + note_record_size);
        return;
    }
    // Too little room for a whole record, so it is built aside and put_bytes splits it.
    uint8_t record[note_record_size];
    put32(put32(put16(record, note.pitch), note.start), note.duration);
    put_bytes(out, record, sizeof record);
}

// As long as a note record, so a list can be read in steps of ten bytes. Pitch -1 alone does not
// mark the end, as note number 59 has it too.
void put_terminator(StreamOutput& out) {
    uint8_t record[note_record_size];
    std::memset(record, 0xFF, sizeof record);
    put_bytes(out, record, sizeof record);
}

}  // namespace

// The seven words must keep the order that decode_stream_header and load_settings read them in.
void encode_stream_header(const StreamHeader& header, uint8_t out[stream_header_size]) {
    uint8_t* p = out;
    p = put16(p, header.staff_count);
    p = put16(p, header.staves_per_page);
    p = put16(p, header.bars_per_line);
    p = put16(p, header.beat);
    p = put16(p, header.key_signature);
    p = put16(p, header.time_numerator);
    p = put16(p, header.time_denominator);
    std::memcpy(p, header.staff_clefs, sizeof header.staff_clefs);
    p += sizeof header.staff_clefs;
    std::memcpy(p, header.staff_names, sizeof header.staff_names);
    p += sizeof header.staff_names;
    // The header's own unused bytes are not copied; zeros go out in their place.
    std::memset(p, 0, sizeof header.unused);
}

void decode_stream_header(const uint8_t in[stream_header_size], StreamHeader& header) {
    auto word = [in](int offset) { return static_cast<int16_t>(in[offset] | in[offset + 1] << 8); };
    header.staff_count = word(0);
    header.staves_per_page = word(2);
    header.bars_per_line = word(4);
    header.beat = word(6);
    header.key_signature = word(8);
    header.time_numerator = word(10);
    header.time_denominator = word(12);
    // 14 bytes of words and 24 of clefs put the names at 38; their 192 bytes put the unused part
    // at 230.
    std::memcpy(header.staff_clefs, in + 14, sizeof header.staff_clefs);
    std::memcpy(header.staff_names, in + 38, sizeof header.staff_names);
    std::memcpy(header.unused, in + 230, sizeof header.unused);
}

uint16_t read_stored_header(const char* stream_name, uint8_t bytes[stream_header_size],
                            int16_t (*open)(const char*)) {
    const int16_t handle = open(stream_name);
    if (handle < 0) return 0;
    // The count can fall short of the full header, so callers must check it before using the
    // bytes.
    const uint16_t count = dos_read(handle, bytes, stream_header_size);
    dos_close(handle);
    return count;
}

bool StreamFileSink::begin(const StreamHeader& header, const int16_t* staves) {
    const int16_t handle = create(stream_name);
    if (handle < 0) return false;
    // Only the pointer is kept, so the array must stay valid until the last row is written.
    track_staves = staves;
    output.handle = handle;
    // The buffer outlives the sink, so traces of an earlier run are cleared here.
    output.failed = false;
    output.length = 0;
    uint8_t bytes[stream_header_size];
    encode_stream_header(header, bytes);
    put_bytes(output, bytes, sizeof bytes);
    return true;
}

void StreamFileSink::row(int row, const NoteLists& notes) {
    if (row < 0 || row >= max_tracks) return;
    const NoteNode* first = notes.list_head.next;
    switch (track_staves[row]) {
        case 1:
            for (const NoteNode* n = first; n != nullptr; n = n->next) put_note(output, *n);
            put_terminator(output);
            break;
        case 2:
            // Two passes over the one ordered list keep each staff in order: pitch 4 goes to the
            // first list, -5 to the second. An empty list still gets its terminator, which keeps
            // the lists in step with the staves.
            for (const NoteNode* n = first; n != nullptr; n = n->next) {
                if (n->pitch >= 0) put_note(output, *n);
            }
            put_terminator(output);
            for (const NoteNode* n = first; n != nullptr; n = n->next) {
                if (n->pitch < 0) put_note(output, *n);
            }
            put_terminator(output);
            break;
        // A row without staves writes nothing, not even a terminator.
        default:
            break;
    }
}

bool StreamFileSink::end(bool input_complete) {
    flush_output(output);
    if (!input_complete) {
        dos_discard(output.handle);
        return false;
    }
    // Closing comes before the failed flag is looked at, so the handle is given up even after a
    // failed write.
    const bool closed = dos_close(output.handle);
    return closed && !output.failed;
}

bool write_stream_file(Conversion& c, int16_t input_handle, const char* stream_name,
                       int16_t (*create)(const char*)) {
    // The sink borrows the conversion's buffer and lives only for this call.
    StreamFileSink sink(c.output, stream_name, create);
    return run_notes(c, input_handle, sink);
}
