// The meta events for a score: every kind from every track at its tick and time, whole
// names, values out of range left out, and damaged or SMPTE files.
#include "midi_meta.h"

#include <cstring>
#include <functional>
#include <string>

#include "convert_fixture.h"
#include "dos_calls.h"
#include "input_reader.h"
#include "midi_file.h"
#include "midi_writer.h"

namespace convert_test {
namespace {

struct Track {
    std::unique_ptr<uint8_t[]> storage{new uint8_t[1 << 16]};
    MidiEvents w{storage.get(), 1 << 16};
};

class MidiMetaTest : public ConvertTest {
  protected:
    // The file of `tracks` read as the score route reads it: header, track table, meta.
    MidiMeta read(std::initializer_list<const Track*> tracks, uint16_t division,
                  const std::function<void(MidiPlan&)>& adjust = {}) {
        std::vector<MidiChunk> chunks;
        for (const Track* t : tracks) chunks.push_back(midi_track(t->w));
        MidiPlan plan;
        plan.division = division;
        plan.chunks = chunks.data();
        plan.chunk_count = static_cast<int>(chunks.size());
        if (adjust) adjust(plan);
        Bytes data(midi_file_size(plan));
        data.resize(write_midi(plan, data.data(), static_cast<uint32_t>(data.size())));
        if (input_ >= 0) dos_close(input_);
        write_bytes("in.mid", data);
        input_ = dos_open("in.mid");
        c().kind = InputKind::midi_file;
        MidiMeta meta;
        if (!accept_input_header(c(), input_)) {
            ADD_FAILURE() << "not accepted";
            return meta;
        }
        make_track_records(c(), input_);
        read_midi_meta(c(), input_, meta);
        return meta;
    }
};

void text(Track& t, uint32_t delta, uint8_t type, const std::string& s) {
    t.w.meta(delta, type, s.data(), static_cast<uint32_t>(s.size()));
}

TEST_F(MidiMetaTest, EveryKindFromEveryTrackInTimeOrder) {
    // Division 480: a tick is 5.25 units, cut to the unit below as the notes' times are.
    Track conductor, piano, strings;
    text(conductor, 0, 0x03, "Sonata in C minor, first movement");
    text(conductor, 0, 0x02, "(c) 1799");
    conductor.w.time_signature(0, 1, 3).key_signature(0, -3, 1).tempo(0, 500000);
    conductor.w.time_signature(240, 2, 2);  // a pickup of an eighth, then 2/4
    text(conductor, 0, 0x06, "A");
    conductor.w.tempo(481, 600000).key_signature(0, 0, 0);
    conductor.w.time_signature(0, 9, 9);     // a denominator past 1/32: left out
    conductor.w.key_signature(0, 8, 0);      // past seven: left out
    conductor.w.tempo(0, 0).end_of_track();  // none: left out
    text(piano, 0, 0x03, "Piano right hand");
    piano.w.message(0, 0xC2, 41, 0, 1).note_on(0, 2, 60, 90);
    text(piano, 0, 0x05, "Hal-");
    piano.w.note_off(240, 2, 60);
    text(piano, 0, 0x05, "le-");
    piano.w.message(100, 0xC2, 5, 0, 1).end_of_track();
    text(strings, 10, 0x01, "dolce");
    text(strings, 0, 0x07, "cue");
    text(strings, 0, 0x04, "Violins");
    strings.w.message(0, 0xC0, 48, 0, 1).end_of_track();

    const MidiMeta m = read({&conductor, &piano, &strings}, 480);
    EXPECT_EQ(m.format, 1);
    EXPECT_EQ(m.ticks_per_quarter, 480);
    ASSERT_EQ(m.time_signatures.size(), 2u);
    EXPECT_EQ(m.time_signatures[0].numerator, 1);
    EXPECT_EQ(m.time_signatures[0].denominator, 8);
    EXPECT_EQ(m.time_signatures[1].tick, 240u);
    EXPECT_EQ(m.time_signatures[1].time, 1260);
    EXPECT_EQ(m.time_signatures[1].denominator, 4);
    ASSERT_EQ(m.key_signatures.size(), 2u);
    EXPECT_EQ(m.key_signatures[0].fifths, -3);
    EXPECT_TRUE(m.key_signatures[0].minor);
    EXPECT_EQ(m.key_signatures[1].fifths, 0);
    EXPECT_FALSE(m.key_signatures[1].minor);
    EXPECT_EQ(m.key_signatures[1].tick, 721u);
    EXPECT_EQ(m.key_signatures[1].time, 3785);  // 721 x 5.25 = 3785.25
    ASSERT_EQ(m.tempi.size(), 2u);
    EXPECT_EQ(m.tempi[1].microseconds, 600000u);

    // Texts of all tracks by time, those at one tick in track order.
    struct Expected {
        uint64_t tick;
        int track, type;
        const char* bytes;
    };
    const Expected texts[] = {
        {0, 0, 3, "Sonata in C minor, first movement"},
        {0, 0, 2, "(c) 1799"},
        {0, 1, 3, "Piano right hand"},
        {0, 1, 5, "Hal-"},
        {10, 2, 1, "dolce"},
        {10, 2, 7, "cue"},
        {10, 2, 4, "Violins"},
        {240, 0, 6, "A"},
        {240, 1, 5, "le-"},
    };
    ASSERT_EQ(m.texts.size(), std::size(texts));
    for (size_t i = 0; i < m.texts.size(); ++i) {
        EXPECT_EQ(m.texts[i].tick, texts[i].tick) << i;
        EXPECT_EQ(m.texts[i].track, texts[i].track) << i;
        EXPECT_EQ(m.texts[i].type, texts[i].type) << i;
        EXPECT_EQ(m.texts[i].bytes, texts[i].bytes) << i;
    }
    ASSERT_EQ(m.tracks.size(), 3u);
    EXPECT_EQ(m.tracks[0].name, "Sonata in C minor, first movement");
    EXPECT_EQ(m.tracks[0].notes, 0);
    EXPECT_EQ(m.tracks[1].notes, 1);
    EXPECT_FALSE(m.tracks[2].named);
    // Programs: the first of each channel counts.
    EXPECT_EQ(m.first_program(2), 41);
    EXPECT_EQ(m.first_program(0), 48);
    EXPECT_EQ(m.first_program(1), -1);
    ASSERT_EQ(m.programs.size(), 3u);
    EXPECT_EQ(m.programs[2].tick, 340u);
    EXPECT_EQ(m.programs[2].program, 5);
    // The rows point at their tracks.
    ASSERT_GE(c().midi.row_total, 1);
    EXPECT_EQ(m.track_at(c().midi.rows[0].span.start), 1);
}

TEST_F(MidiMetaTest, LongNamesWholeAndDamageEndsTheTrack) {
    const std::string long_name(300, 'x');
    Track t;
    text(t, 0, 0x03, long_name);
    t.w.time_signature(0, 3, 2).note_on(0, 0, 60, 9).note_off(96, 0, 60);
    // A marker whose length runs past the file: the track ends there.
    t.w.number(0).byte(0xFF).byte(0x06).number(5000).bytes("abc", 3);
    const MidiMeta m = read({&t}, 96);
    ASSERT_EQ(m.tracks.size(), 1u);
    EXPECT_EQ(m.tracks[0].name, long_name);
    EXPECT_EQ(m.time_signatures.size(), 1u);
    ASSERT_EQ(m.texts.size(), 1u);  // the name only

    // Running status carries a program change; a format 0 file's track.
    Track z;
    z.w.message(0, 0xC3, 10, 0, 1).running(0, 11, 0, 1).end_of_track();
    const MidiMeta zero = read({&z}, 96, [](MidiPlan& p) { p.format = 0; });
    EXPECT_EQ(zero.format, 0);
    ASSERT_EQ(zero.programs.size(), 2u);
    EXPECT_EQ(zero.programs[1].program, 11);
}

TEST_F(MidiMetaTest, SmpteTimesGoThroughTheTempoMap) {
    // 25 frames of 40 ticks: 1000 ticks a second; a quarter of 500000 us, then 250000.
    Track conductor, notes;
    conductor.w.tempo(500, 250000);
    text(conductor, 500, 0x06, "B");
    conductor.w.end_of_track();
    notes.w.note_on(0, 0, 60, 9).note_off(10, 0, 60).end_of_track();
    const MidiMeta m = read({&conductor, &notes}, static_cast<uint16_t>((256 - 25) << 8 | 40));
    EXPECT_EQ(m.ticks_per_quarter, 0);
    ASSERT_EQ(m.texts.size(), 1u);
    // Half a second at 120 (a quarter), half a second at 240 (two quarters).
    EXPECT_EQ(m.texts[0].time, 3 * 2520);
    ASSERT_EQ(m.tempi.size(), 1u);
    EXPECT_EQ(m.tempi[0].time, 2520);
}

}  // namespace
}  // namespace convert_test
