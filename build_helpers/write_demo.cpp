// Writes the suite's demo files into the folder given: DEMO.SNG, eight bars in C major
// for flute, piano (both hands, so two staves) and bass, played from three two-bar
// patterns (A B A C), DEMO.PTN, the opening pattern on its own, and DEMO.MID, the song as a
// Standard MIDI File of format 1 with a conductor track (key and time signature, tempo)
// and the three named tracks.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "midi_writer.h"
#include "texture_writer.h"

namespace {

constexpr uint8_t resolution = 120;  // ticks per quarter note
constexpr uint32_t q = resolution;   // quarter
constexpr uint32_t e = q / 2;        // eighth
constexpr uint32_t h = 2 * q;        // half
constexpr uint32_t w = 4 * q;        // whole
constexpr uint32_t pattern_length = 2 * w;

struct Note {
    uint32_t start;  // ticks from the start of the pattern
    uint32_t length;
    uint8_t number;  // MIDI note number: 60 is middle C
};

struct Part {
    const Note* notes;
    int count;
};

// Flute: the tune.
constexpr Note flute_a[] = {
    {0, q, 76},     {q, q, 79}, {2 * q, e, 81}, {2 * q + e, e, 79},
    {3 * q, q, 76}, {w, q, 77}, {w + q, q, 81}, {w + h, h, 79},
};
constexpr Note flute_b[] = {
    {0, q, 84},     {q, e, 83}, {q + e, e, 81}, {h, q, 79},
    {3 * q, q, 76}, {w, q, 77}, {w + q, q, 76}, {w + h, h, 74},
};
constexpr Note flute_c[] = {
    {0, q, 81}, {q, q, 79}, {h, e, 77}, {h + e, e, 76}, {3 * q, q, 74}, {w, w, 72},
};

// Piano: the left hand below middle C, chords of the right hand from middle C up.
constexpr Note piano_a[] = {
    {0, h, 48},     {0, h, 60},     {0, h, 64},     {0, h, 67},      // C
    {h, h, 43},     {h, h, 60},     {h, h, 64},     {h, h, 67},      //
    {w, h, 41},     {w, h, 60},     {w, h, 65},     {w, h, 69},      // F
    {w + h, h, 43}, {w + h, h, 62}, {w + h, h, 67}, {w + h, h, 71},  // G
};
constexpr Note piano_b[] = {
    {0, h, 45},     {0, h, 60},     {0, h, 64},     {0, h, 69},      // Am
    {h, h, 40},     {h, h, 64},     {h, h, 67},     {h, h, 71},      // Em
    {w, h, 50},     {w, h, 62},     {w, h, 65},     {w, h, 69},      // Dm
    {w + h, h, 43}, {w + h, h, 62}, {w + h, h, 67}, {w + h, h, 71},  // G
};
constexpr Note piano_c[] = {
    {0, h, 41}, {0, h, 60}, {0, h, 65}, {0, h, 69},              // F
    {h, h, 43}, {h, h, 62}, {h, h, 65}, {h, h, 67}, {h, h, 71},  // G7
    {w, w, 36}, {w, w, 48}, {w, w, 60}, {w, w, 64}, {w, w, 67},  // C
    {w, w, 72},
};

// Bass: a walking line in quarters.
constexpr Note bass_a[] = {
    {0, q, 36}, {q, q, 40},     {h, q, 43},     {3 * q, q, 40},
    {w, q, 41}, {w + q, q, 45}, {w + h, q, 43}, {w + 3 * q, q, 35},
};
constexpr Note bass_b[] = {
    {0, q, 33}, {q, q, 36},     {h, q, 40},     {3 * q, q, 35},
    {w, q, 38}, {w + q, q, 41}, {w + h, q, 43}, {w + 3 * q, q, 31},
};
constexpr Note bass_c[] = {
    {0, q, 29}, {q, q, 33}, {h, q, 31}, {3 * q, q, 35}, {w, w, 36},
};

template <int N>
constexpr Part part(const Note (&notes)[N]) {
    return Part{notes, N};
}

constexpr int track_count = 3;
const char* const track_names[track_count] = {"Flute", "Piano", "Bass"};
constexpr uint8_t velocities[track_count] = {96, 72, 88};
const Part patterns[3][track_count] = {
    {part(flute_a), part(piano_a), part(bass_a)},
    {part(flute_b), part(piano_b), part(bass_b)},
    {part(flute_c), part(piano_c), part(bass_c)},
};

struct Event {
    uint32_t at;
    bool on;
    uint8_t number;
};

// One track block: the notes as note-ons under running status, each ended by a note-on
// of velocity 0, and the end mark at the end of the pattern so that the clock of the
// next pattern starts there.
TextureBlock encode(const Part& part, uint8_t channel, uint8_t velocity, uint8_t* buffer,
                    uint32_t size) {
    Event events[64];
    int count = 0;
    for (int i = 0; i < part.count && count + 2 <= 64; ++i) {
        const Note& n = part.notes[i];
        events[count++] = {n.start, true, n.number};
        events[count++] = {n.start + n.length, false, n.number};
    }
    // In time order; at the same tick, notes end before new ones begin.
    std::stable_sort(events, events + count, [](const Event& a, const Event& b) {
        return a.at != b.at ? a.at < b.at : (!a.on && b.on);
    });
    TextureEvents out(buffer, size);
    for (int i = 0; i < count; ++i) {
        const uint32_t delta = events[i].at - out.clock;
        const uint8_t v = events[i].on ? velocity : 0;
        if (i == 0) {
            out.note_on(delta, channel, events[i].number, v);
        } else {
            out.note_on_running(delta, events[i].number, v);
        }
    }
    out.timing_to(pattern_length).byte(0xFC);
    if (out.overflow) std::fprintf(stderr, "write_demo: a block does not fit\n");
    return out.block();
}

// The events of `part` moved by `offset` ticks, appended to `events`.
int add_events(const Part& part, uint32_t offset, Event* events, int count, int capacity) {
    for (int i = 0; i < part.count && count + 2 <= capacity; ++i) {
        const Note& n = part.notes[i];
        events[count++] = {offset + n.start, true, n.number};
        events[count++] = {offset + n.start + n.length, false, n.number};
    }
    return count;
}

// One MIDI track of the song: its name, then the notes of the play list as note-ons
// under running status, each ended by a note-on of velocity 0.
MidiChunk midi_track_of(int track, const uint8_t* play_list, int plays, uint8_t* buffer,
                        uint32_t size) {
    static Event events[512];
    int count = 0;
    for (int j = 0; j < plays; ++j) {
        count = add_events(patterns[play_list[j]][track], j * pattern_length, events, count, 512);
    }
    std::stable_sort(events, events + count, [](const Event& a, const Event& b) {
        return a.at != b.at ? a.at < b.at : (!a.on && b.on);
    });
    MidiEvents out(buffer, size);
    out.track_name(0, track_names[track]);
    const uint8_t channel = static_cast<uint8_t>(track);
    uint32_t clock = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t delta = events[i].at - clock;
        const uint8_t v = events[i].on ? velocities[track] : 0;
        if (i == 0) {
            out.note_on(delta, channel, events[i].number, v);
        } else {
            out.running(delta, events[i].number, v);
        }
        clock = events[i].at;
    }
    out.end_of_track(plays * pattern_length - clock);
    if (out.overflow) std::fprintf(stderr, "write_demo: a MIDI track does not fit\n");
    return midi_track(out);
}

bool write_demo_midi(const char* folder, const uint8_t* play_list, int plays) {
    static uint8_t conductor_bytes[64];
    static uint8_t track_bytes[track_count][4096];
    MidiEvents conductor(conductor_bytes, sizeof conductor_bytes);
    conductor.track_name(0, "Demo").time_signature(0, 4, 2).key_signature(0, 0).tempo(0, 500000);
    conductor.end_of_track(plays * pattern_length);
    MidiChunk chunks[1 + track_count] = {midi_track(conductor)};
    for (int t = 0; t < track_count; ++t) {
        chunks[1 + t] = midi_track_of(t, play_list, plays, track_bytes[t], sizeof track_bytes[t]);
    }
    MidiPlan plan;
    plan.division = resolution;
    plan.chunks = chunks;
    plan.chunk_count = 1 + track_count;
    char path[4096];
    std::snprintf(path, sizeof path, "%s/DEMO.MID", folder);
    return write_midi_file(plan, path);
}

bool write_demo(const char* folder) {
    static uint8_t buffers[3][track_count][512];
    TexturePattern texture_patterns[3];
    for (int p = 0; p < 3; ++p) {
        texture_patterns[p].number = static_cast<uint8_t>(p);
        for (int t = 0; t < track_count; ++t) {
            texture_patterns[p].blocks[t] =
                encode(patterns[p][t], static_cast<uint8_t>(t), velocities[t], buffers[p][t],
                       sizeof buffers[p][t]);
        }
    }

    char path[4096];
    TexturePlan song = texture_song(resolution, track_count);
    for (int t = 0; t < track_count; ++t) set_track_name(song, t, track_names[t]);
    const uint8_t play_list[] = {0, 1, 0, 2};
    song.play_count = sizeof play_list;
    std::memcpy(song.play_list, play_list, sizeof play_list);
    song.patterns = texture_patterns;
    song.pattern_count = 3;
    std::snprintf(path, sizeof path, "%s/DEMO.SNG", folder);
    if (!write_texture_file(song, path)) return false;

    TexturePlan pattern = texture_pattern(resolution, track_count);
    for (int t = 0; t < track_count; ++t) set_track_name(pattern, t, track_names[t]);
    pattern.patterns = &texture_patterns[0];
    pattern.pattern_count = 1;
    std::snprintf(path, sizeof path, "%s/DEMO.PTN", folder);
    if (!write_texture_file(pattern, path)) return false;
    return write_demo_midi(folder, play_list, sizeof play_list);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_demo FOLDER\n");
        return 2;
    }
    if (!write_demo(argv[1])) {
        std::fprintf(stderr, "write_demo: cannot write the demo files into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
