// The stream file: header, then the note lists of every track's staves.
#include "stream_file.h"

#include <cstring>

#include "dos.h"
#include "input_reader.h"
#include "note_lists.h"

namespace {

uint8_t* put16(uint8_t* p, int16_t v) {
    const uint16_t u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
    return p + 2;
}

uint8_t* put32(uint8_t* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
    return p + 4;
}

void flush_output(StreamOutput& out) {
    if (out.length == 0) return;
    if (dos_write(out.handle, out.bytes, out.length) != out.length) out.failed = true;
    out.length = 0;
}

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
    uint8_t record[note_record_size];
    put32(put32(put16(record, note.pitch), note.start), note.duration);
    put_bytes(out, record, sizeof record);
}

void put_terminator(StreamOutput& out) {
    uint8_t record[note_record_size];
    std::memset(record, 0xFF, sizeof record);
    put_bytes(out, record, sizeof record);
}

}  // namespace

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
    std::memcpy(header.staff_clefs, in + 14, sizeof header.staff_clefs);
    std::memcpy(header.staff_names, in + 38, sizeof header.staff_names);
    std::memcpy(header.unused, in + 230, sizeof header.unused);
}

void write_track_lists(Conversion& c, int track) {
    if (track < 0 || track >= max_tracks) return;
    StreamOutput& out = c.output;
    const NoteNode* first = c.notes.list_head.next;
    switch (c.track_staves[track]) {
        case 1:
            for (const NoteNode* n = first; n != nullptr; n = n->next) put_note(out, *n);
            put_terminator(out);
            break;
        case 2:
            for (const NoteNode* n = first; n != nullptr; n = n->next) {
                if (n->pitch >= 0) put_note(out, *n);
            }
            put_terminator(out);
            for (const NoteNode* n = first; n != nullptr; n = n->next) {
                if (n->pitch < 0) put_note(out, *n);
            }
            put_terminator(out);
            break;
        default:
            break;
    }
}

bool write_stream_file(Conversion& c, int16_t input_handle, const char* stream_name,
                       int16_t (*create)(const char*)) {
    const int16_t handle = create(stream_name);
    if (handle < 0) return false;
    StreamOutput& out = c.output;
    out.handle = handle;
    out.failed = false;
    out.length = 0;

    uint8_t header[stream_header_size];
    encode_stream_header(c.stream_header, header);
    put_bytes(out, header, sizeof header);

    const InputReader& reader = input_reader(c.kind);
    reader.start_notes(c, input_handle);
    int tracks = reader.row_count(c);
    if (tracks > max_tracks) tracks = max_tracks;
    for (int t = 0; t < tracks; ++t) {
        collect_track_notes(c, input_handle, t);
        write_track_lists(c, t);
    }
    // Staves on rows beyond the file's tracks keep their place with empty lists.
    clear_note_list(c.notes);
    for (int t = tracks; t < max_tracks; ++t) write_track_lists(c, t);

    flush_output(out);
    // Data cut short by a read error is not the song: the earlier stream file stays.
    if (dos_read_failed(input_handle)) {
        dos_discard(handle);
        return false;
    }
    const bool closed = dos_close(handle);
    return closed && !out.failed;
}
