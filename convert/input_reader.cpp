// The reader table: each input kind's reading step, chosen by the conversion's kind.
#include "input_reader.h"

#include <cstring>

#include "midi_file.h"
#include "note_lists.h"
#include "texture_file.h"

namespace {

// The kinds that are not read here accept no file.
bool accept_nothing(Conversion&, int16_t) {
    // False makes convert_file show the version message, close the handle and ask for a name
    // again.
    return false;
}
void no_tables(Conversion& c, int16_t) {
    // The conversion is reused from pass to pass, so the offers are zeroed to keep an earlier
    // file's values out.
    std::memset(&c.offers, 0, sizeof c.offers);
}
void no_start(Conversion&, int16_t) {}
void no_notes(Conversion&, int16_t, int) {}
int no_rows(const Conversion&) {
    return 0;
}

// The initialisers are positional and must follow the member order of InputReader.
const InputReader unread_kind = {accept_nothing, no_tables, no_start, no_notes, no_rows};

}  // namespace

const InputReader& input_reader(InputKind kind) {
    switch (kind) {
        case InputKind::texture_song:
            return texture_song_reader;
        case InputKind::texture_pattern:
            return texture_pattern_reader;
        case InputKind::midi_file:
            return midi_file_reader;
        // The Sequencer+ and MasterTracks kinds end here, as would a new kind without its own
        // case.
        default:
            return unread_kind;
    }
}

bool accept_input_header(Conversion& c, int16_t handle) {
    return input_reader(c.kind).accept_header(c, handle);
}

void make_track_records(Conversion& c, int16_t handle) {
    input_reader(c.kind).make_track_records(c, handle);
}

void collect_track_notes(Conversion& c, int16_t handle, int track) {
    // Both resets precede the reader, so notes of the previous row are not carried over.
    clear_note_list(c.notes);
    c.notes.node_count = 0;
    input_reader(c.kind).collect_row_notes(c, handle, track);
}
