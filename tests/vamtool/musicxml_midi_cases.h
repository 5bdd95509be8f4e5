// MIDI files for the scores' time and identity: metre changes (at a bar and inside one), a
// pickup, key changes and a minor key, a ritardando, triplets beside plain sixteenths,
// swung eighths, notes a tick short on a 32nd grid and in triplet sixteenths, programs
// and names, a title and copyright, lyrics, a karaoke file, texts and markers. Shared by
// the score's checks and the tool that writes them for the notation programs.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "midi_writer.h"

namespace tool_test {

struct MidiCase {
    std::string file;  // its name, with the extension
    std::vector<uint8_t> bytes;
};

// Event bytes of one track being written.
struct MidiTrack {
    std::unique_ptr<uint8_t[]> storage{new uint8_t[1 << 16]};
    MidiEvents w{storage.get(), 1 << 16};
    uint32_t pending = 0;  // delta ticks before the next event
    uint32_t now = 0;      // ticks of the next event
    // Events go in time order: `tick` is not before the last one's.
    MidiTrack& at(uint32_t tick) {
        pending += tick - now;
        now = tick;
        return *this;
    }
    uint32_t take() {
        const uint32_t d = pending;
        pending = 0;
        return d;
    }
    // A note at `tick` of `length` ticks (events in time order: a note ends before the
    // next event of the track is written).
    MidiTrack& note(uint32_t tick, uint32_t length, uint8_t pitch, uint8_t channel = 0) {
        at(tick);
        w.note_on(take(), channel, pitch, 90);
        at(tick + length);
        w.note_off(take(), channel, pitch);
        return *this;
    }
    MidiTrack& text(uint32_t tick, uint8_t type, const std::string& s) {
        at(tick);
        w.meta(take(), type, s.data(), static_cast<uint32_t>(s.size()));
        return *this;
    }
};

inline std::vector<uint8_t> midi_bytes(std::vector<MidiTrack*> tracks, uint16_t division = 480,
                                       uint16_t format = 1) {
    std::vector<MidiChunk> chunks;
    for (MidiTrack* t : tracks) {
        t->w.end_of_track(t->take());
        chunks.push_back(midi_track(t->w));
    }
    MidiPlan plan;
    plan.format = format;
    plan.division = division;
    plan.chunks = chunks.data();
    plan.chunk_count = static_cast<int>(chunks.size());
    std::vector<uint8_t> data(midi_file_size(plan));
    data.resize(write_midi(plan, data.data(), static_cast<uint32_t>(data.size())));
    return data;
}

inline std::vector<MidiCase> midi_cases() {
    constexpr uint32_t q = 480;  // a quarter
    std::vector<MidiCase> cases;
    // Two bars of 4/4, one of 3/4, then 2/4 from the second beat of a 3/4 bar (that bar
    // ends short), two bars of 2/4.
    {
        MidiTrack c, n;
        c.w.time_signature(0, 4, 2);
        c.at(8 * q);
        c.w.time_signature(c.take(), 3, 2);
        c.at(12 * q);
        c.w.time_signature(c.take(), 2, 2);
        for (uint32_t i = 0; i < 16; ++i) n.note(i * q, q, static_cast<uint8_t>(60 + i % 8));
        cases.push_back({"metre_changes.mid", midi_bytes({&c, &n})});
    }
    // A pickup of an eighth (1/8, then 2/4), as score exports encode it.
    {
        MidiTrack c, n;
        c.w.time_signature(0, 1, 3);
        c.at(q / 2);
        c.w.time_signature(c.take(), 2, 2);
        n.note(0, q / 2, 67);
        for (uint32_t i = 0; i < 8; ++i) n.note(q / 2 + i * q, q, static_cast<uint8_t>(72 - i));
        cases.push_back({"pickup.mid", midi_bytes({&c, &n})});
    }
    // Three flats, then C major from bar 3; and E minor.
    {
        MidiTrack c, n;
        c.w.time_signature(0, 4, 2).key_signature(0, -3, 0);
        c.at(8 * q);
        c.w.key_signature(c.take(), 0, 0);
        for (uint32_t i = 0; i < 12; ++i) n.note(i * q, q, static_cast<uint8_t>(i < 8 ? 63 : 64));
        cases.push_back({"key_change.mid", midi_bytes({&c, &n})});
        MidiTrack m, e;
        m.w.time_signature(0, 3, 2).key_signature(0, 1, 1);
        for (uint32_t i = 0; i < 6; ++i) e.note(i * q, q, static_cast<uint8_t>(64 + (i % 3) * 3));
        cases.push_back({"minor_key.mid", midi_bytes({&m, &e})});
    }
    // 100 a minute for two bars, a ritardando of a step each beat over bar 3, then 60
    // held to the end.
    {
        MidiTrack c, n;
        c.w.time_signature(0, 4, 2).tempo(0, 600000);
        const uint32_t steps[] = {652174, 714286, 789474, 882353};
        for (uint32_t i = 0; i < 4; ++i) {
            c.at(8 * q + i * q);
            c.w.tempo(c.take(), steps[i]);
        }
        c.at(12 * q);
        c.w.tempo(c.take(), 1000000);
        for (uint32_t i = 0; i < 20; ++i) n.note(i * q, q, 60);
        cases.push_back({"ritardando.mid", midi_bytes({&c, &n})});
    }
    // A bar of triplet eighths, a bar of triplet sixteenths beside plain sixteenths, and
    // a bar of swung eighths (two thirds and a third of each beat).
    {
        MidiTrack c, n;
        c.w.time_signature(0, 4, 2);
        for (uint32_t i = 0; i < 12; ++i)
            n.note(i * q / 3, q / 3, static_cast<uint8_t>(60 + i % 5));
        for (uint32_t i = 0; i < 12; ++i)
            n.note(4 * q + i * q / 6, q / 6, static_cast<uint8_t>(62 + i % 4));
        for (uint32_t i = 0; i < 8; ++i)
            n.note(6 * q + i * q / 4, q / 4, static_cast<uint8_t>(67 - i % 3));
        for (uint32_t i = 0; i < 4; ++i) {
            n.note(8 * q + i * q, 2 * q / 3, 65);
            n.note(8 * q + i * q + 2 * q / 3, q / 3, 69);
        }
        cases.push_back({"triplets.mid", midi_bytes({&c, &n})});
    }
    // Ends a tick early, as score exports write them: a bar of 32nds and one of triplet
    // sixteenths.
    {
        MidiTrack c, n;
        c.w.time_signature(0, 2, 2);
        for (uint32_t i = 0; i < 16; ++i)
            n.note(i * q / 8, q / 8 - 1, static_cast<uint8_t>(60 + i % 7));
        for (uint32_t i = 0; i < 12; ++i)
            n.note(2 * q + i * q / 6, q / 6 - 1, static_cast<uint8_t>(72 - i % 5));
        cases.push_back({"early_ends.mid", midi_bytes({&c, &n})});
    }
    // Grace notes: a 64th (a sixteenth of the beat) before the notes of beats 2 and 4,
    // ending where they start.
    {
        MidiTrack c, n;
        c.w.time_signature(0, 4, 2);
        for (uint32_t i = 0; i < 8; ++i) {
            if (i % 2 == 1) n.note(i * q - q / 16, q / 16, static_cast<uint8_t>(74 + i % 4));
            n.note(i * q, i % 2 == 1 ? q : q - q / 16, static_cast<uint8_t>(72 + i % 4));
        }
        cases.push_back({"grace_notes.mid", midi_bytes({&c, &n})});
    }
    // Programs and names: a named violin track, an unnamed flute, two unnamed pianos and
    // drums; the title and copyright in the first track, which has no notes; a text and a
    // marker.
    {
        MidiTrack c, violin, flute, piano1, piano2, drums;
        c.text(0, 0x03, "Suite for Friends, First Movement");
        c.text(0, 0x02, "(c) 2026 The Players");
        c.w.time_signature(c.take(), 4, 2);
        c.text(0, 0x01, "dolce");
        c.text(4 * q, 0x06, "A");
        violin.text(0, 0x03, "Solo Violin in A, with a name past fifteen bytes");
        violin.w.message(0, 0xC0, 40, 0, 1);
        flute.w.message(0, 0xC1, 73, 0, 1);
        piano1.w.message(0, 0xC2, 0, 0, 1);
        for (uint32_t i = 0; i < 8; ++i) {
            violin.note(i * q, q, static_cast<uint8_t>(76 + i % 3), 0);
            flute.note(i * q, q, static_cast<uint8_t>(79 - i % 3), 1);
            piano1.note(i * q, q, static_cast<uint8_t>(64 + i % 4), 2);
            piano2.note(i * q, 2 * q, 48, 2);
            drums.note(i * q, q / 2, i % 2 ? 38 : 36, 9);
        }
        cases.push_back(
            {"instruments.mid", midi_bytes({&c, &violin, &flute, &piano1, &piano2, &drums})});
    }
    // Lyric events with hyphens; a karaoke file: its header, the words in their own track.
    {
        MidiTrack c, n;
        c.w.time_signature(0, 4, 2);
        const char* syllables[] = {"Hal-", "le-", "lu-", "jah", "sing", "on"};
        for (uint32_t i = 0; i < 6; ++i) {
            n.text(i * q, 0x05, syllables[i]);
            n.note(i * q, q, static_cast<uint8_t>(67 + i % 2));
        }
        n.note(6 * q, 2 * q, 72);
        cases.push_back({"lyrics.mid", midi_bytes({&c, &n})});
        MidiTrack k, words, melody;
        k.w.time_signature(0, 4, 2);
        words.text(0, 0x03, "Words");
        words.text(0, 0x01, "@KMIDI KARAOKE FILE");
        words.text(0, 0x01, "@TMorning Song");
        words.text(0, 0x01, "@TThe Early Birds");
        const char* text[] = {"\\Hap", "py ", "birth", "day", "/to ", "you"};
        for (uint32_t i = 0; i < 6; ++i) {
            words.text(i * q, 0x01, text[i]);
            melody.note(i * q, q, static_cast<uint8_t>(60 + i), 0);
        }
        cases.push_back({"song.kar", midi_bytes({&k, &words, &melody})});
    }
    return cases;
}

}  // namespace tool_test
