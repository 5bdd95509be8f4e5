// The steps of one conversion pass, in their order: input, clefs, stream header, notes.
#include "conversion_pass.h"

#include "dos.h"
#include "input_reader.h"
#include "note_lists.h"

bool take_input(Conversion& c, int16_t input_handle, NotationSettings& n,
                const uint8_t* stored_header, int stored_count) {
    const bool loaded = load_settings(n, stored_header, stored_count);
    make_track_records(c, input_handle);
    if (!loaded) offer_settings(n, c.offers);
    // The settings a stream file lends win over the file's own key for a score too.
    if (loaded) c.offers.file_key_given = false;
    return loaded;
}

void offer_clefs(TrackTable& t, const Conversion& c) {
    reset_clefs(t);
    default_clefs(t, c.track_records, &c.offers);
    copy_track_names(t, c.track_records);
}

bool settle_stream_header(const NotationSettings& n, const TrackTable& t, Conversion& c) {
    fill_stream_header(n, t, c.stream_header, c.track_staves);
    const StreamHeader& h = c.stream_header;
    return time_signature_is_legal(h.beat, h.time_numerator, h.time_denominator);
}

bool run_notes(Conversion& c, int16_t input_handle, NoteSink& sink) {
    if (!sink.begin(c.stream_header, c.track_staves)) return false;
    const InputReader& reader = input_reader(c.kind);
    reader.start_notes(c, input_handle);
    int rows = reader.row_count(c);
    if (rows > max_tracks) rows = max_tracks;
    for (int r = 0; r < rows; ++r) {
        collect_track_notes(c, input_handle, r);
        sink.row(r, c.notes);
    }
    // Rows beyond the file's keep their place with empty lists.
    clear_note_list(c.notes);
    for (int r = rows; r < max_tracks; ++r) sink.row(r, c.notes);
    // Data cut short by a read error is not the input's.
    return sink.end(!dos_read_failed(input_handle));
}
