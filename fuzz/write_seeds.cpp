// Writes the seed corpus of the conversion fuzz targets: small Texture songs and
// patterns and Standard MIDI Files that reach the paths of the readers, the event
// decoder and the note lists.
//   fuzz_seeds CORPUS_FOLDER   (writes CORPUS_FOLDER/song/*.sng, pattern/*.ptn, midi/*.mid)
#include <cstdio>
#include <cstring>

#include "midi_writer.h"
#include "texture_writer.h"

namespace {

// Fills buffers with events, wraps them in plans and saves each plan as one file. A group starts
// from a well-formed plan; most of its other files come from copies with a few fields changed,
// which still point to the same patterns or chunks. The output folder has to be set before the
// first save, because both save functions build their paths from it. A failed write is counted and
// the remaining files are still tried.
const char* folder = ".";
int failures = 0;

// The plan's own song flag picks the subfolder, so a caller passes only the file name. A failure
// is reported here and reaches the caller of the program through main's exit code.
void save(const TexturePlan& plan, const char* name) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%s/%s", folder, plan.song ? "song" : "pattern", name);
    if (!write_texture_file(plan, path)) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path);
        ++failures;
    }
}

// The staves of each track, a nibble per track in header bytes 6 to 17 (see the harness):
// 0 none, 1 one staff, 2 two staves.
void set_staves(TexturePlan& plan, const uint8_t* staves, int count) {
    for (int t = 0; t < count; ++t) {
        // Two tracks share a byte, the even one in the low nibble, as choose_staves in the harness
        // reads them: staves {1, 2, 0} make byte 6 0x21 and leave byte 7 as it was. The OR keeps
        // the neighbour's nibble, so the nibbles must be 0 beforehand.
        plan.header[6 + t / 2] |= static_cast<uint8_t>((staves[t] & 0x0F) << (t % 2 * 4));
    }
}

// A phrase of notes on every kind of message the decoder knows.
TextureBlock phrase(uint8_t* buffer, uint32_t size, uint8_t base, uint8_t channel) {
    TextureEvents ev(buffer, size);
    // Notes base and base - 13 overlap, so that a track with two staves can get notes on both:
    // base 67 gives 67 and 54, on either side of middle C at 60. Later base + 4 sounds on two
    // channels at once, and each needs its own note-off.
    ev.message(0, static_cast<uint8_t>(0xC0 | channel), 5, 0, 1)  // program change
        .running(10, 6)                                           // and one more, running
        .note_on(0, channel, base, 100)
        .note_on_running(0, static_cast<uint8_t>(base - 13), 90)  // below middle C
        .note_off_running(60, base, 0)
        .note_off(30, channel, static_cast<uint8_t>(base - 13))
        .message(5, static_cast<uint8_t>(0xB0 | channel), 7, 100)  // controller
        .message(5, static_cast<uint8_t>(0xE0 | channel), 0, 64)   // pitch bend
        .running(5, 1, 70)
        .system(0xF9)
        .timing(16)
        .byte(0xFC)
        .spacer()
        .note_on(0, channel, static_cast<uint8_t>(base + 4), 80)
        .note_on(0, static_cast<uint8_t>(channel + 1), static_cast<uint8_t>(base + 4), 80)
        .note_off(240, channel, static_cast<uint8_t>(base + 4))
        .note_off(0, static_cast<uint8_t>(channel + 1), static_cast<uint8_t>(base + 4))
        .note_off(10, channel, 72)      // no note-on before it
        .note_on(10, channel, 74, 64);  // never ended
    ev.timing_to(960).byte(0xFC);
    return ev.block();
}

// Indexed by track, then by slot. songs() keeps its three patterns in slots 0 to 2 and the
// 24-track song in slot 3, so no block overwrites another that is still to be saved. patterns_()
// writes slot 0 again, which works because main calls it after songs() has saved its files.
uint8_t buffers[24][4][256];

void songs() {
    TexturePattern patterns[3];
    for (int p = 0; p < 3; ++p) {
        patterns[p].number = static_cast<uint8_t>(p * 2);  // 0, 2, 4; the rest empty
        for (int t = 0; t < 3; ++t) {
            // The bases are 60 to 62 on the first track, 67 to 69 on the second and 74 to 76 on
            // the third, so no two blocks hold the same notes.
            patterns[p].blocks[t] = phrase(buffers[t][p], sizeof buffers[t][p],
                                           static_cast<uint8_t>(60 + 7 * t + p), 0);
        }
    }
    const uint8_t staves[3] = {1, 2, 0};

    TexturePlan s = texture_song(120, 3);
    set_track_name(s, 0, "Melody");
    set_track_name(s, 1, "Piano");
    set_track_name(s, 2, "Bass");
    set_staves(s, staves, 3);
    s.play_count = 5;
    const uint8_t play[5] = {0, 2, 0, 4, 2};
    std::memcpy(s.play_list, play, sizeof play);
    s.patterns = patterns;
    s.pattern_count = 3;
    save(s, "three_tracks.sng");

    TexturePlan v1 = s;  // 8-byte play-list entries, accepted without the format mark
    v1.version = 1;
    v1.format_mark = 0;
    save(v1, "version1.sng");

    TexturePlan odd = s;  // entries naming an empty pattern and one beyond 95
    odd.play_list[1] = 3;
    odd.play_list[3] = 120;
    save(odd, "empty_entries.sng");

    TexturePlan cut = s;
    cut.truncate_at = texture_file_size(s) - 200;
    save(cut, "truncated.sng");

    TexturePlan tables_cut = s;
    // Comes to byte 117, counted from the start of the file, so this cut stays put when the
    // phrases change length; the one above is counted from the end.
    tables_cut.truncate_at = 32 + 16 * 3 + 16 * 2 + 5;
    save(tables_cut, "truncated_tables.sng");

    TexturePattern last = patterns[0];
    last.number = 95;
    TexturePlan only95 = s;
    only95.patterns = &last;
    only95.pattern_count = 1;
    // Only the first two entries count now; the 0, 4 and 2 copied from s remain behind them.
    only95.play_count = 2;
    only95.play_list[0] = 95;
    only95.play_list[1] = 95;
    save(only95, "pattern95.sng");

    TexturePlan none = s;  // every pattern empty
    none.patterns = nullptr;
    none.pattern_count = 0;
    save(none, "no_patterns.sng");

    TexturePlan no_tracks = texture_song(96, 0);
    no_tracks.play_count = 1;
    save(no_tracks, "no_tracks.sng");

    TexturePattern long_count = patterns[0];  // a byte count beyond the data
    long_count.blocks[2].count_given = true;
    // The block's buffer has only 256 bytes, so a count of 65535 reaches far past its data.
    long_count.blocks[2].count = 0xFFFF;
    TexturePlan longer = s;
    longer.patterns = &long_count;
    longer.pattern_count = 1;
    // The copied list is 0, 2, 0, 4, 2, but this plan holds pattern 0 alone. Pointing the other
    // entries at it makes all five play the block with the false count.
    longer.play_list[1] = 0;
    longer.play_list[3] = 0;
    longer.play_list[4] = 0;
    save(longer, "count_beyond_data.sng");

    TexturePlan refused = s;
    // A missing mark alone does not refuse a file, as version1.sng shows, so the version is
    // changed too. The harness counts a refused header as no fault.
    refused.format_mark = 0;
    refused.version = 2;
    save(refused, "refused.sng");

    // 24 tracks, some with two staves; resolution 1 makes long times.
    TexturePattern wide;
    wide.number = 0;
    for (int t = 0; t < 24; ++t) {
        // phrase also uses channel + 1, so the channel stops at 14: with 15 the sum would be 16
        // and spill out of the status byte's channel nibble.
        wide.blocks[t] = phrase(buffers[t][3], sizeof buffers[t][3],
                                static_cast<uint8_t>(40 + t * 2), static_cast<uint8_t>(t % 15));
    }
    TexturePlan full = texture_song(1, 24);
    uint8_t all_staves[24];
    for (int t = 0; t < 24; ++t) {
        char name[24];
        std::snprintf(name, sizeof name, "Track %d", t + 1);
        set_track_name(full, t, name);
        // Tracks 0, 3, 6 and so on up to 21 get two staves, which makes 8 * 2 + 16 = 32 staves in
        // all.
        all_staves[t] = static_cast<uint8_t>(t % 3 == 0 ? 2 : 1);
    }
    set_staves(full, all_staves, 24);
    full.play_count = 3;
    full.patterns = &wide;
    full.pattern_count = 1;
    save(full, "wide.sng");
}

void patterns_() {
    TexturePattern pattern;
    for (int t = 0; t < 3; ++t) {
        // The bases are 55, 64 and 73. The first track has two staves and gets notes on both: 55
        // and 42 lie below middle C, the fixed notes 72 and 74 above it.
        pattern.blocks[t] =
            phrase(buffers[t][0], sizeof buffers[t][0], static_cast<uint8_t>(55 + 9 * t), 1);
    }
    const uint8_t staves[3] = {2, 1, 1};

    TexturePlan p = texture_pattern(120, 3);
    set_track_name(p, 0, "Piano");
    set_track_name(p, 1, "Strings");
    set_track_name(p, 2, "Drums");
    set_staves(p, staves, 3);
    p.patterns = &pattern;
    p.pattern_count = 1;
    save(p, "three_tracks.ptn");

    TexturePlan v1 = p;
    v1.version = 1;
    v1.format_mark = 0;
    save(v1, "version1.ptn");

    TexturePlan cut = p;
    cut.truncate_at = texture_file_size(p) - 50;
    save(cut, "truncated.ptn");

    TexturePattern long_count = pattern;
    long_count.blocks[0].count_given = true;
    long_count.blocks[0].count = 40;  // fewer than the data: the rest reads as a count
    TexturePlan shorter = p;
    shorter.patterns = &long_count;
    save(shorter, "count_short.ptn");

    TexturePlan no_tracks = texture_pattern(120, 0);
    save(no_tracks, "no_tracks.ptn");

    TexturePlan refused = p;
    // Here the mark is wrong rather than 0, and the version stays that of the accepted file.
    refused.format_mark = 0x53;
    save(refused, "refused.ptn");
}

void save(const MidiPlan& plan, const char* name) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/midi/%s", folder, name);
    if (!write_midi_file(plan, path)) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path);
        ++failures;
    }
}

// A track with a name, meta and system events and notes on two channels.
MidiEvents midi_phrase(uint8_t* buffer, uint32_t size, const char* name, uint8_t base) {
    MidiEvents ev(buffer, size);
    static const uint8_t sysex[3] = {0x7E, 0x01, 0xF7};
    // In Standard MIDI File terms 6 and 3 mean 6/8, the denominator being a power of two, and
    // 400000 microseconds per quarter note is 150 beats a minute. The running message after the
    // sysex ends base only if the decoder carries the note-on status across it. Channel 1 starts
    // base twice and ends it once, and the last running message has 0xC0, a status value, where a
    // data byte belongs.
    ev.track_name(0, name)
        .time_signature(0, 6, 3)
        .key_signature(0, -2)
        .tempo(0, 400000)
        .message(0, 0xC0, 5, 0, 1)
        .note_on(0, 0, base, 100)
        .running(0, static_cast<uint8_t>(base - 13), 90)
        .sysex(10, 0xF0, sysex, 3)
        .running(50, base, 0)
        .byte(0)
        .byte(0xF2)
        .byte(1)
        .byte(2)
        .note_off(30, 0, static_cast<uint8_t>(base - 13))
        .note_on(0, 9, 36, 80)
        .note_on(0, 1, base, 80)
        .note_on(5, 1, base, 80)
        .note_off(5, 1, base)
        .message(5, 0xB1, 7, 100)
        .running(1, 8, 0xC0)
        .end_of_track(20);
    return ev;
}

void midi_files() {
    static uint8_t a[512], b[512];
    const MidiEvents one = midi_phrase(a, sizeof a, "Piano", 64);
    const MidiEvents two = midi_phrase(b, sizeof b, " Strings ", 48);
    MidiChunk chunks[3] = {midi_track(one), {}, midi_track(two)};
    static const uint8_t other[4] = {1, 2, 3, 4};
    chunks[1].data = other;
    chunks[1].length = 4;
    chunks[1].id = "XFIH";
    MidiPlan plan;
    plan.chunks = chunks;
    plan.chunk_count = 3;
    save(plan, "two_tracks.mid");

    MidiPlan riff = plan;
    riff.rmid = true;
    riff.header_length = 10;
    save(riff, "rmid.mid");

    MidiPlan smpte = plan;
    smpte.division = static_cast<uint16_t>(0xE3 << 8 | 40);  // 29.97 frames, 40 ticks each
    smpte.format = 0;
    smpte.chunk_count = 1;
    save(smpte, "smpte.mid");

    MidiChunk lying[2] = {midi_track(one), midi_track(two)};
    lying[0].length_given = true;
    lying[0].declared_length = 20;  // shorter than the events
    lying[1].length_given = true;
    lying[1].declared_length = 100000;  // beyond the file
    MidiPlan lies = plan;
    lies.chunks = lying;
    lies.chunk_count = 2;
    save(lies, "lying_lengths.mid");

    MidiPlan cut = plan;
    cut.truncate_at = midi_file_size(plan) - 30;
    save(cut, "truncated.mid");

    MidiPlan refused = plan;
    refused.division = 0;
    save(refused, "refused.mid");

    // What a score cannot hold as it is: notes below C0, a tempo of one microsecond a
    // quarter, seven sharps; and a file without a note, which gives no score. Twelve
    // tracks and a division of 0x181 ticks, so that the header's bytes give rows 8, 10 and
    // 11 staves in the harness.
    static uint8_t c[12][128], d[64];
    static const uint8_t notes[] = {0, 11, 12, 60, 127};
    MidiChunk edge_tracks[12];
    for (int t = 0; t < 12; ++t) {
        MidiEvents edge(c[t], sizeof c[t]);
        if (t == 0) {
            edge.tempo(0, 1).key_signature(0, 7);
        } else {
            edge.track_name(0, "Edge");
            for (const uint8_t note : notes) edge.note_on(0, 0, note, 90).note_off(48, 0, note);
        }
        edge.end_of_track();
        edge_tracks[t] = midi_track(edge);
    }
    MidiPlan edges;
    edges.division = 0x181;
    edges.chunks = edge_tracks;
    edges.chunk_count = 12;
    save(edges, "score_edges.mid");
    MidiEvents silent(d, sizeof d);
    silent.track_name(0, "Silent").end_of_track();
    const MidiChunk silent_track = midi_track(silent);
    MidiPlan none;
    none.format = 0;
    none.chunks = &silent_track;
    none.chunk_count = 1;
    save(none, "no_notes.mid");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds CORPUS_FOLDER\n");
        return 2;
    }
    folder = argv[1];
    songs();
    patterns_();
    midi_files();
    return failures == 0 ? 0 : 1;
}
