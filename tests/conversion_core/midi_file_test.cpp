// Standard MIDI Files: the header, chunks and lying lengths, events, time base, pairing,
// and the rows with their names, clefs and the offered key and time signature.
#include "midi_file.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "conversion_pass.h"
#include "convert_fixture.h"
#include "dos_calls.h"
#include "input_reader.h"
#include "midi_writer.h"
#include "notation_settings.h"

namespace convert_test {
namespace {

// Event bytes of one track chunk, kept alive with the test.
struct Track {
    // The buffer must be declared before w, because members are initialised in declaration order
    // and w's initialiser takes its address. It lives on the heap, so its address stays the same
    // when a Track is moved. Its 1 MiB has to hold the largest run built here, 40000 messages of
    // three bytes.
    std::unique_ptr<uint8_t[]> storage{new uint8_t[1 << 20]};
    MidiEvents w{storage.get(), 1 << 20};
};

// What one call of read() saw. When the header is refused only accepted is set, so names and lists
// stay empty and offers stays zeroed.
struct Outcome {
    bool accepted = false;
    std::vector<std::string> names;  // the rows' track records
    std::vector<NoteList> lists;     // one staff per row
    ReaderOffers offers{};
};

// Division 2520: one tick is one time unit.
constexpr uint16_t unit_ticks = 2520;

// Each test builds event bytes in Track objects, turns them into file bytes with file(), and
// passes those to read(), which runs the reader and the stream writer and hands back what came
// out. The input stays open after read(), so a test can go on asking the reader about the same
// file.
class MidiTest : public ConvertTest {
  protected:
    // Takes the same path as a conversion: header check, track records, row count, then the stream
    // file, which is parsed back into note lists. A refused header returns early, before steps
    // that need an accepted input.
    Outcome read(const Bytes& data) {
        Outcome out;
        // Tests call read() in a loop on one fixture, so the handle of the previous file is closed
        // before in.mid is written anew.
        if (input_ >= 0) dos_close(input_);
        write_bytes("in.mid", data);
        input_ = dos_open("in.mid");
        EXPECT_GE(input_, 0);
        c().kind = InputKind::midi_file;
        out.accepted = accept_input_header(c(), input_);
        if (!out.accepted) return out;
        make_track_records(c(), input_);
        // The offers are copied before the stream is written, so the row and drop counts that
        // tests compare are those known once the track records are made.
        out.offers = c().offers;
        const int rows = input_reader(c().kind).row_count(c());
        // Every staff count is cleared first, because an earlier read() on the same fixture may
        // have had more rows, and its counts would otherwise still be set.
        std::memset(c().track_staves, 0, sizeof c().track_staves);
        for (int r = 0; r < rows; ++r) {
            // The record is taken as a C string, so it must hold a terminating NUL, and names
            // compare only up to it.
            out.names.emplace_back(reinterpret_cast<const char*>(c().track_records[r].bytes));
            // One staff for each row makes lists[r] belong to row r, which the tests rely on when
            // they compare the two by index.
            c().track_staves[r] = 1;
        }
        // EXPECT is used and not ASSERT, since a fatal googletest assertion can stand only in a
        // function returning void.
        EXPECT_TRUE(write_stream_file(c(), input_, "out.str"));
        out.lists = stream_lists(read_bytes("out.str"));
        return out;
    }

    // A file of the given tracks.
    Bytes file(std::initializer_list<const Track*> tracks, uint16_t division = unit_ticks,
               const std::function<void(MidiPlan&)>& adjust = {}) {
        // The chunks are rebuilt on each call, so changes an earlier adjust made to chunks_ do not
        // carry over.
        chunks_.clear();
        for (const Track* t : tracks) chunks_.push_back(midi_track(t->w));
        MidiPlan plan;
        plan.division = division;
        plan.chunks = chunks_.data();
        plan.chunk_count = static_cast<int>(chunks_.size());
        // adjust runs last, after the plan has been filled and before its size is taken, so
        // whatever it sets is what gets measured and written. If it adds or removes chunks it must
        // set plan.chunks and plan.chunk_count again, because the vector may have moved its
        // storage and its size has changed.
        if (adjust) adjust(plan);
        // The buffer is allocated at the computed size, and data is then resized to the count that
        // write_midi returns.
        Bytes data(midi_file_size(plan));
        data.resize(write_midi(plan, data.data(), static_cast<uint32_t>(data.size())));
        return data;
    }

    // A member and not a local, so that the adjust lambdas of the tests can reach the chunks, and
    // so that the pointer held by the plan stays valid while the file is written.
    std::vector<MidiChunk> chunks_;
};

// A named one-channel track with one note from `at` for `length` ticks.
void one_note(Track& t, uint32_t at = 0, uint32_t length = 100, uint8_t note = 60) {
    // Times are deltas, so the note-off's delta is the length itself. With the defaults the row is
    // "Piano" with the single note {0, 0, 100}: note number 60 is pitch 0.
    t.w.track_name(0, "Piano").note_on(at, 0, note, 90).note_off(length, 0, note).end_of_track();
}

// The accepted variants must all give the same row and note, which shows that the odd header
// changed nothing behind it. For the refused ones only the refusal is checked.
TEST_F(MidiTest, HeaderAndWrapping) {
    Track t;
    one_note(t);
    struct Case {
        const char* what;
        std::function<void(MidiPlan&)> adjust;
        bool accepted;
    };
    // In 0xE700 the high byte 0xE7 is -25 as a signed byte, the SMPTE form for 25 frames, and the
    // low byte gives 0 ticks per frame. A cut at 13 leaves one byte less than the 14 that the
    // chunk head and the six header bytes need.
    const Case cases[] = {
        {"plain file", {}, true},
        {"in a RIFF RMID data chunk", [](MidiPlan& p) { p.rmid = true; }, true},
        {"header length 10: the extra bytes are skipped", [](MidiPlan& p) { p.header_length = 10; },
         true},
        {"format 0", [](MidiPlan& p) { p.format = 0; }, true},
        {"format 2", [](MidiPlan& p) { p.format = 2; }, true},
        {"header length 5", [](MidiPlan& p) { p.header_length = 5; }, false},
        {"format 3", [](MidiPlan& p) { p.format = 3; }, false},
        {"division 0", [](MidiPlan& p) { p.division = 0; }, false},
        {"SMPTE with 0 ticks per frame", [](MidiPlan& p) { p.division = 0xE700; }, false},
        {"cut inside the header", [](MidiPlan& p) { p.truncate_at = 13; }, false},
    };
    for (const Case& tc : cases) {
        const Outcome o = read(file({&t}, unit_ticks, tc.adjust));
        EXPECT_EQ(o.accepted, tc.accepted) << tc.what;
        if (tc.accepted) {
            EXPECT_EQ(o.names, std::vector<std::string>{"Piano"}) << tc.what;
            EXPECT_EQ(o.lists, (std::vector<NoteList>{{{0, 0, 100}}})) << tc.what;
        }
    }
    // An RMID file whose "data" chunk follows a chunk of odd length (and its pad byte); the
    // data ends with its chunk, though the header counts two tracks and a whole track
    // follows.
    {
        // The header promises two tracks while only one follows, so a reader that went by the
        // count alone would run on into the track appended behind the data chunk.
        const Bytes inner = file({&t}, unit_ticks, [](MidiPlan& p) {
            p.track_count_given = true;
            p.track_count = 2;
        });
        // The chunk "INFO" has length 3, its bytes "abc" and one pad byte. Without stepping over
        // the pad the next chunk id would be read one byte early, as a NUL and "dat", and the data
        // chunk would be missed.
        Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0,   0,   'R', 'M', 'I', 'D', 'I', 'N',
                      'F', 'O', 3,   0,   0, 0, 'a', 'b', 'c', 0,   'd', 'a', 't', 'a'};
        // RIFF lengths are little-endian, lowest byte first, unlike the big-endian lengths inside
        // a MIDI file.
        for (int k = 0; k < 4; ++k) riff.push_back(static_cast<uint8_t>(inner.size() >> (8 * k)));
        riff.insert(riff.end(), inner.begin(), inner.end());
        Track other;
        other.w.track_name(0, "Other").note_on(0, 0, 70, 9).note_off(5, 0, 70).end_of_track();
        const Bytes after = file({&other});
        // Skipping 14 bytes drops the second file's header chunk, 8 bytes of chunk head and 6 of
        // data, so what lands behind the data chunk is a well-formed MTrk chunk. Its row "Other"
        // must not show up.
        riff.insert(riff.end(), after.begin() + 14, after.end());  // its MTrk chunk
        const Outcome o = read(riff);
        ASSERT_TRUE(o.accepted) << "RMID with another chunk first";
        EXPECT_EQ(o.names, std::vector<std::string>{"Piano"});
        EXPECT_EQ(o.lists, (std::vector<NoteList>{{{0, 0, 100}}}));
    }
    Bytes text = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'R', 'M', 'I', 'D', 'x', 'x', 'x', 'x'};
    EXPECT_FALSE(read(text).accepted) << "RMID without data chunk";
    EXPECT_FALSE(read(Bytes(40, 'M')).accepted) << "no MThd";
}

// Start and end are each turned into units and cut down, and the length is their difference; a
// quarter note is 2520 units. The notes are in the second track, so that tempo changes can come
// from a different track than the notes they time.
TEST_F(MidiTest, TimeBase) {
    struct Case {
        const char* what;
        uint16_t division;
        std::function<void(Track&, Track&)> fill;  // conductor, notes
        NoteList expected;
    };
    // At 96 ticks a quarter, ticks 1 and 3 are 26.25 and 78.75 units, cut to 26 and 78, hence
    // length 52. In the 29.97 case the exact rate is 30000/1001 frames, so 2997 ticks fall just
    // short of a second: 5039.99 units, cut to 5039.
    const Case cases[] = {
        {"96 ticks per quarter",
         96,
         [](Track&, Track& n) { n.w.note_on(1, 0, 60, 9).note_off(2, 0, 60).end_of_track(); },
         {{0, 26, 52}}},
        {"SMPTE 25 x 40: 1000 ticks a second, 500000 us per quarter at first",
         static_cast<uint16_t>((256 - 25) << 8 | 40),
         [](Track&, Track& n) { n.w.note_on(0, 0, 60, 9).note_off(1000, 0, 60).end_of_track(); },
         {{0, 0, 5040}}},
        {"SMPTE through the tempo map",
         static_cast<uint16_t>((256 - 25) << 8 | 40),
         [](Track& c, Track& n) {
             // The first 500 ticks are half a second at 500000 us, one quarter or 2520 units. The
             // other 500 at 250000 us are two quarters, 5040 units, and the sum is 7560.
             c.w.tempo(500, 250000).end_of_track();
             n.w.note_on(0, 0, 60, 9).note_off(1000, 0, 60).end_of_track();
         },
         {{0, 0, 7560}}},
        {"SMPTE: the tempo changes of all tracks in time order",
         static_cast<uint16_t>((256 - 25) << 8 | 40),
         [](Track& c, Track& n) {
             // The later change is in the earlier track, so changes have to be ordered by time and
             // not by track. Ticks 0 to 500 give 2520 units, 500 to 1000 give 5040, and 1000 to
             // 1500 at a second per quarter give 1260: 8820 together.
             c.w.tempo(1000, 1000000).end_of_track();
             n.w.note_on(0, 0, 60, 9).tempo(500, 250000).note_off(1000, 0, 60).end_of_track();
         },
         {{0, 0, 8820}}},
        {"SMPTE: a full tempo map keeps the earliest changes",
         static_cast<uint16_t>((256 - 25) << 8 | 40),
         [](Track& c, Track& n) {
             // These changes fill every slot from tick 2000 on before the second track is read.
             // Its change at tick 0 must still find a place: one second at 250000 us is four
             // quarters, 10080 units, where the starting tempo would give 5040.
             for (int k = 0; k < tempo_slots; ++k) c.w.tempo(k == 0 ? 2000 : 1, 1000000);
             c.w.end_of_track();
             n.w.tempo(0, 250000).note_on(0, 0, 60, 9).note_off(1000, 0, 60).end_of_track();
         },
         {{0, 0, 10080}}},
        // 95 ticks at 5.04 units and one at 4.2 make exactly 483 units; with each piece
        // cut short the sum would fall to 482.
        {"SMPTE: a time that is whole across a tempo change stays whole",
         static_cast<uint16_t>((256 - 25) << 8 | 40),
         [](Track& c, Track& n) {
             c.w.tempo(95, 600000).end_of_track();
             n.w.note_on(0, 0, 60, 9).note_off(96, 0, 60).end_of_track();
         },
         {{0, 0, 483}}},
        {"SMPTE: a time between units across a tempo change is cut to the unit below",
         static_cast<uint16_t>((256 - 25) << 8 | 40),
         [](Track& c, Track& n) {
             // 95 ticks are 478.8 units and the two after the change are 8.4. Cutting each piece
             // on its own would give 478 + 8 = 486, so only the sum may be cut.
             c.w.tempo(95, 600000).end_of_track();
             n.w.note_on(0, 0, 60, 9).note_off(97, 0, 60).end_of_track();  // 487.2
         },
         {{0, 0, 487}}},
        {"SMPTE 29 means 29.97 frames",
         static_cast<uint16_t>((256 - 29) << 8 | 100),
         [](Track&, Track& n) { n.w.note_on(0, 0, 60, 9).note_off(2997, 0, 60).end_of_track(); },
         {{0, 0, 5039}}},
        {"ticks beyond 32 bits",
         32767,
         [](Track&, Track& n) {
             // 0x0FFFFFFF is the largest delta time four bytes can hold. Sixteen of them add up to
             // 16 ticks less than 2 to the 32nd, so it takes the seventeenth to pass 32 bits.
             for (int i = 0; i < 17; ++i) n.w.message(0x0FFFFFFF, 0xB0, 1, 1);
             n.w.note_on(0, 0, 60, 9).note_off(32767, 0, 60).end_of_track();
         },
         {{0, 350955989, 2520}}},
        {"times held at 2147483647",
         1,
         [](Track&, Track& n) {
             // One tick is 2520 units here. Tick 852176 gives 2147483520, and the next tick would
             // pass the limit and is held at 2147483647, so the first note lasts 127. The second
             // note starts and ends at the limit and gets the least length, 1.
             n.w.note_on(852176, 0, 60, 9).note_off(1, 0, 60).note_on(0, 0, 61, 9);
             n.w.note_off(1, 0, 61).end_of_track();
         },
         {{0, 2147483520, 127}, {1, 2147483647, 1}}},
    };
    for (const Case& tc : cases) {
        Track conductor, notes;
        tc.fill(conductor, notes);
        // Cases that leave the conductor empty still need a proper end-of-track in it. Having no
        // notes, the conductor makes no row, so one list is expected in every case.
        if (conductor.w.length == 0) conductor.w.end_of_track();
        const Outcome o = read(file({&conductor, &notes}, tc.division));
        ASSERT_TRUE(o.accepted) << tc.what;
        EXPECT_EQ(o.lists, std::vector<NoteList>{tc.expected}) << tc.what;
    }
}

// Each case bends the same two-track file, and B must come out whole unless the file itself is cut
// or its track is not counted. Where A is damaged, the expected notes show how far A was read and
// where the search for B began.
TEST_F(MidiTest, ChunksAndLyingLengths) {
    Track a, b, garbage, a_then_garbage, a_cut;
    a.w.track_name(0, "A").note_on(0, 0, 60, 9).note_off(10, 0, 60).end_of_track();
    b.w.track_name(0, "B").note_on(0, 0, 62, 9).note_off(20, 0, 62).end_of_track();
    // Bytes that would read as a note if taken for events.
    garbage.w.note_on(0, 0, 70, 9).note_off(5, 0, 70);
    // The declared length covers the garbage too, so the chunk ends later than its end-of-track
    // event and the note on 70 must not be heard.
    a_then_garbage.w.bytes(a.storage.get(), a.w.length)
        .bytes(garbage.storage.get(), garbage.w.length);
    // The name and the note-on, without end-of-track: the note ends at the declared end.
    a_cut.w.track_name(0, "A").note_on(0, 0, 60, 9);
    // Events cut by the declared end ("MTrk" follows): a system-exclusive event whose length
    // reaches B's events, a note-on without its velocity, a song position pointer with
    // one of its two data bytes. Each ends the track there; the clock has the cut
    // event's delta time.
    Track sysex_long, message_cut, system_cut;
    // The eight bytes this event claims are just the id and length of B's chunk. Skipping them by
    // the event's own length would land on B's first event, and B's notes would end up in row A.
    // The delta of 10 still counts, so A's note lasts 10.
    sysex_long.w.track_name(0, "A").note_on(0, 0, 60, 9).byte(10).byte(0xF0).byte(8);
    message_cut.w.track_name(0, "A").note_on(0, 0, 60, 9).note_off(10, 0, 60);
    // The note-on for 62 lacks its velocity. Had the reader taken the next byte, the "M" of
    // "MTrk", for it, A would have gained a second note.
    message_cut.w.byte(0).byte(0x90).byte(62);
    system_cut.w.track_name(0, "A").note_on(0, 0, 60, 9).note_on(10, 0, 60, 0);
    // The pointer event takes two data bytes and has one. A's note is already closed by the
    // note-on of velocity 0 before it, so only the track's end is at stake here.
    system_cut.w.byte(0).byte(0xF2).byte(1);
    // A, then zeros up to where "MTrk" crosses the search's 4096-byte steps.
    Track a_padded;
    a_padded.w.bytes(a.storage.get(), a.w.length);
    // Counted from A's end-of-track, 4094 zeros put "MT" at the end of the first 4096 bytes and
    // "rk" at the start of the next, so a search that looked at each step alone would miss the id.
    for (int k = 0; k < 4094; ++k) a_padded.w.byte(0);
    const NoteList na = {{0, 0, 10}}, nb = {{2, 0, 20}};
    struct Case {
        const char* what;
        std::function<void(std::vector<MidiChunk>&, MidiPlan&)> adjust;
        std::vector<std::string> names;
        std::vector<NoteList> lists;
    };
    const Case cases[] = {
        {"two tracks", {}, {"A", "B"}, {na, nb}},
        {"another chunk type is skipped and not counted",
         [&](std::vector<MidiChunk>& c, MidiPlan&) {
             MidiChunk other = midi_track(garbage.w);
             other.id = "XYZW";
             // Inserting may move the vector's storage. The loop below points the plan at the
             // chunks again after every adjust.
             c.insert(c.begin() + 1, other);
         },
         {"A", "B"},
         {na, nb}},
        {"only the header's count of tracks",
         [](std::vector<MidiChunk>&, MidiPlan& p) {
             p.track_count_given = true;
             p.track_count = 1;
         },
         {"A"},
         {na}},
        {"the file ends inside the second track's header",
         [&](std::vector<MidiChunk>&, MidiPlan& p) { p.truncate_at = 14 + 8 + a.w.length + 5; },
         {"A"},
         {na}},
        {"the file ends inside a note: what was read is kept, the note ends there",
         [&](std::vector<MidiChunk>&, MidiPlan& p) {
             // The sum is the header, A's chunk head and events, B's chunk head, then 9 bytes of
             // B: five for the name event and four for the note-on. The note has no time left to
             // sound and gets the least length, 1.
             p.truncate_at = 14 + 8 + a.w.length + 8 + 9;  // name and note-on of B
         },
         {"A", "B"},
         {na, {{2, 0, 1}}}},
        {"declared end after the end-of-track: skipped to",
         [&](std::vector<MidiChunk>& c, MidiPlan&) { c[0] = midi_track(a_then_garbage.w); },
         {"A", "B"},
         {na, nb}},
        {"declared end before the end-of-track, MTrk follows: the events stop there",
         [&](std::vector<MidiChunk>& c, MidiPlan&) { c[0] = midi_track(a_cut.w); },
         {"A", "B"},
         {{{0, 0, 1}}, nb}},
        {"declared end inside the events, no MTrk there: on to the end-of-track, then the "
         "next MTrk",
         [&](std::vector<MidiChunk>& c, MidiPlan&) {
             c[0].length_given = true;
             // Six bytes cover A's name event and the delta time of its note-on, so the declared
             // end falls in the middle of an event. All of A's bytes are still written; only the
             // stated length is wrong.
             c[0].declared_length = 6;
         },
         {"A", "B"},
         {na, nb}},
        {"declared end inside the events, the next MTrk far after the end-of-track",
         [&](std::vector<MidiChunk>& c, MidiPlan&) {
             c[0] = midi_track(a_padded.w);
             c[0].length_given = true;
             c[0].declared_length = 6;
         },
         {"A", "B"},
         {na, nb}},
        {"a system-exclusive event longer than the track",
         [&](std::vector<MidiChunk>& c, MidiPlan&) {
             c[0] = midi_track(sysex_long.w);
             // With B as the last chunk, a read past its events would meet the end of the file.
             // The extra chunk puts bytes there that could be taken for a note, and its foreign id
             // keeps it from being a track.
             MidiChunk after = midi_track(garbage.w);  // more file beyond B's events
             after.id = "XYZW";
             c.push_back(after);
         },
         {"A", "B"},
         {na, nb}},
        {"a channel message cut by the track's end",
         [&](std::vector<MidiChunk>& c, MidiPlan&) { c[0] = midi_track(message_cut.w); },
         {"A", "B"},
         {na, nb}},
        {"a system message cut by the track's end",
         [&](std::vector<MidiChunk>& c, MidiPlan&) { c[0] = midi_track(system_cut.w); },
         {"A", "B"},
         {na, nb}},
        {"declared end beyond the file",
         [&](std::vector<MidiChunk>& c, MidiPlan&) {
             c[1].length_given = true;
             c[1].declared_length = 1000000;
         },
         {"A", "B"},
         {na, nb}},
    };
    for (const Case& tc : cases) {
        // The case's change is applied to chunks_, and pointer and count are then set afresh,
        // since a case may insert or append chunks. The first case has an empty function, and
        // calling that would throw, hence the test before the call.
        const Outcome o = read(file({&a, &b}, unit_ticks, [&](MidiPlan& p) {
            if (tc.adjust) tc.adjust(chunks_, p);
            p.chunks = chunks_.data();
            p.chunk_count = static_cast<int>(chunks_.size());
        }));
        ASSERT_TRUE(o.accepted) << tc.what;
        EXPECT_EQ(o.names, tc.names) << tc.what;
        EXPECT_EQ(o.lists, tc.lists) << tc.what;
    }
}

// A number of more than four bytes inside a track whose length is honest: the track ends
// there, and the reading goes on with the chunk after it, whether that is the next track
// or a chunk of another kind (skipped by its length).
TEST_F(MidiTest, DamageInsideATrackGoesOnWithTheNextChunk) {
    Track one, xfih, two;
    one.w.track_name(0, "One").note_on(0, 0, 60, 9).note_off(10, 0, 60);
    // Each of the first four bytes has its high bit set, so the number would need a fifth. The
    // length is given as 5 because the string holds a NUL. The well-formed note on 62 behind it
    // must not appear in the result.
    one.w.bytes("\x81\x80\x80\x80\x00", 5).byte(0x90).byte(62).byte(9);
    one.w.note_off(5, 0, 62).end_of_track();
    xfih.w.bytes("abc", 3);
    two.w.track_name(0, "Two").note_on(0, 0, 64, 9).note_off(20, 0, 64).end_of_track();
    for (const bool foreign : {true, false}) {
        const Outcome o = read(file({&one, &xfih, &two}, unit_ticks, [&](MidiPlan& p) {
            chunks_[1].id = "XFIH";
            // The id is set by index first, while the foreign chunk is still at position 1;
            // without it the second track moves up into that place.
            if (!foreign) chunks_.erase(chunks_.begin() + 1);
            p.chunks = chunks_.data();
            p.chunk_count = static_cast<int>(chunks_.size());
        }));
        ASSERT_TRUE(o.accepted);
        EXPECT_EQ(o.names, (std::vector<std::string>{"One", "Two"})) << foreign;
        EXPECT_EQ(o.lists, (std::vector<NoteList>{{{0, 0, 10}}, {{4, 0, 20}}})) << foreign;
    }
}

TEST_F(MidiTest, Events) {
    // Read as events, these payload bytes would start note 64, so a wrongly skipped
    // system-exclusive event shows up as a wrong note.
    static const uint8_t sysex[4] = {0x90, 0x40, 0x40, 0xF7};
    struct Case {
        const char* what;
        std::function<void(MidiEvents&)> fill;
        NoteList expected;
    };
    const Case cases[] = {
        {"running status goes on after meta and sysex events",
         [](MidiEvents& w) {
             // The note-on status set here must outlast the name event and both kinds of
             // system-exclusive event, 0xF0 and 0xF7. The last three running messages have
             // velocity 0 and so end all three notes at tick 10.
             w.note_on(0, 0, 60, 9).track_name(0, "x").running(0, 62, 9).sysex(0, 0xF0, sysex, 4);
             w.sysex(0, 0xF7, sysex, 4).running(0, 64, 9).running(10, 60, 0).running(0, 62, 0);
             w.running(0, 64, 0).end_of_track();
         },
         {{0, 0, 10}, {2, 0, 10}, {4, 0, 10}}},
        {"a data byte without running status is skipped",
         [](MidiEvents& w) {
             // The stray 60 stands where a status byte is due and is dropped alone. If more were
             // skipped with it, the note-on for 61 would be lost.
             w.byte(0).byte(60).note_on(0, 0, 61, 9).note_off(5, 0, 61).end_of_track();
         },
         {{1, 0, 5}}},
        {"system bytes with their data bytes; running status stays",
         [](MidiEvents& w) {
             // 0xF2 takes two data bytes, 0xF1 and 0xF3 one, 0xF6 and 0xFE none. The data bytes
             // look like note-on statuses, so a wrong count would turn them into events. The last
             // message leans on the first event's status: velocity 0 ends note 60 at tick 7.
             w.note_on(0, 0, 60, 9).byte(0).byte(0xF2).byte(0x90).byte(0x30);
             w.byte(0).byte(0xF1).byte(0x90).byte(0).byte(0xF3).byte(0x91).byte(0).byte(0xF6);
             w.byte(0).byte(0xFE).running(7, 60, 0).end_of_track();
         },
         {{0, 0, 7}}},
        {"data bytes with the high bit set count as their low seven bits",
         [](MidiEvents& w) {
             // With the high bit dropped these are note 60 with velocity 9, then the note-off for
             // 60 three ticks later.
             w.message(0, 0x90, 0x80 | 60, 0x80 | 9).message(3, 0x80, 0x80 | 60, 0xC0);
             w.end_of_track();
         },
         {{0, 0, 3}}},
        {"a delta time of five bytes ends the track",
         [](MidiEvents& w) {
             w.note_on(0, 0, 60, 9).note_off(4, 0, 60).note_on(0, 0, 62, 9);
             // The clock stays at 4, as the damaged delta adds nothing. Note 62 began at 4 and
             // ends there, so it gets length 1, and the note on 64 that follows must not be read.
             w.bytes("\x81\x80\x80\x80\x00", 5).byte(0x80).byte(62).byte(0);
             w.note_on(0, 0, 64, 9).note_off(1, 0, 64).end_of_track(10);
         },
         {{0, 0, 4}, {2, 4, 1}}},
        {"a delta time of four bytes",
         [](MidiEvents& w) { w.note_on(0x0FFFFFFF, 0, 60, 9).note_off(1, 0, 60).end_of_track(); },
         {{0, 0x0FFFFFFF, 1}}},
        {"a meta event longer than the track ends it",
         [](MidiEvents& w) {
             w.note_on(0, 0, 60, 9).note_off(2, 0, 60).note_on(0, 0, 61, 9);
             // The event claims 500 bytes and has three. Its delta of 3 still moves the clock from
             // 2 to 5, where note 61 ends: length 3.
             w.byte(3).byte(0xFF).byte(0x01).number(500).bytes("abc", 3);
         },
         {{0, 0, 2}, {1, 2, 3}}},
        {"two notes of one start: the lower pitch first",
         [](MidiEvents& w) {
             w.note_on(0, 0, 60, 9).note_on(0, 0, 61, 9).note_off(8, 0, 60).note_off(0, 0, 61);
             w.end_of_track();
         },
         {{0, 0, 8}, {1, 0, 8}}},
    };
    for (const Case& tc : cases) {
        Track t;
        tc.fill(t.w);
        // Events that did not fit the buffer would make a different file from the one the case
        // describes, so the test stops here.
        ASSERT_FALSE(t.w.overflow);
        const Outcome o = read(file({&t}));
        ASSERT_TRUE(o.accepted) << tc.what;
        EXPECT_EQ(o.lists, std::vector<NoteList>{tc.expected}) << tc.what;
    }

    // Running status starts afresh in every track: the second track's first data byte is
    // skipped, where the first track's note-off status would have swallowed what follows.
    Track first, second;
    first.w.note_on(0, 0, 60, 9).note_off(1, 0, 60).end_of_track();
    // A lone data byte, 62, with no status in this track. The next event brings its own note-on
    // status, which the last message then reuses with velocity 0, so note 64 lasts 2.
    second.w.running(0, 62, 0, 1).note_on(0, 0, 64, 9).running(2, 64, 0);
    second.w.end_of_track();
    const Outcome o = read(file({&first, &second}));
    EXPECT_EQ(o.lists, (std::vector<NoteList>{{{0, 0, 1}}, {{4, 0, 2}}}));
}

// Long runs of data under running status are passed over in one go: the clock must come
// out as if every message had been read, for two-byte and three-byte messages, across the
// reader's window and with a run ending at any place.
TEST_F(MidiTest, LongRunsKeepTheClock) {
    // The message after the run has a two-byte delta time (its first byte has the high bit)
    // or a one-byte one (the status byte is the first with it).
    for (uint8_t status : {0xD3, 0xB3, 0xC0, 0xE0}) {
        for (int count : {15, 16, 17, 33, 63, 40000}) {
            for (uint32_t close : {200u, 5u}) {
                Track t;
                // Statuses 0xC0 to 0xDF, program change and channel pressure, carry one data byte;
                // the controller and pitch bend statuses used here carry two.
                const int data = (status & 0xE0) == 0xC0 ? 1 : 2;
                t.w.message(0, status, 1, 2, data);
                uint32_t clock = 0;
                for (int k = 0; k < count; ++k) {
                    // The deltas vary from 0 to 127, so each stays one byte long. As 37 is odd,
                    // any 128 messages in a row use every value once, and a skipped or misread
                    // stretch shows up as a shifted clock.
                    const uint32_t delta = static_cast<uint32_t>(k * 37 % 128);
                    t.w.running(delta, static_cast<uint8_t>(k % 128), 127, data);
                    clock += delta;
                }
                t.w.message(close, static_cast<uint8_t>(status), 3, 4, data);
                // This message has no status byte of its own, so it checks that running status is
                // still right after the run has been left.
                t.w.running(5, 6, 7, data);
                t.w.note_on(1, 0, 60, 9).note_off(1, 0, 60).end_of_track();
                ASSERT_FALSE(t.w.overflow);
                const Outcome o = read(file({&t}));
                // The run's own sum, the delta after the run, then 5 and 1 for the two events
                // before the note sounds.
                const int32_t start = static_cast<int32_t>(clock + close + 6);
                EXPECT_EQ(o.lists, (std::vector<NoteList>{{{0, start, 1}}}))
                    << "status " << int{status} << ", " << count << " messages, then delta "
                    << close;
            }
        }
    }
}

// Both sides of each case are one row on channel 1 or less plainly numbered 0, so the single list
// shows which note-off closed which note-on.
TEST_F(MidiTest, Pairing) {
    struct Case {
        const char* what;
        std::function<void(MidiEvents&)> fill;
        NoteList expected;
    };
    const Case cases[] = {
        {"first in, first out: two overlapping notes of one pitch both survive",
         [](MidiEvents& w) {
             // The note-offs come at ticks 20 and 30. The first closes the note from 0 and the
             // second the one from 10, so both last 20; last in, first out would give lengths 30
             // and 10.
             w.note_on(0, 0, 60, 9).note_on(10, 0, 60, 9).note_off(10, 0, 60).note_off(10, 0, 60);
             w.end_of_track();
         },
         {{0, 0, 20}, {0, 10, 20}}},
        {"a note-off that closes nothing is ignored",
         [](MidiEvents& w) {
             // The first note-off comes before any note and the last one after the only note has
             // ended. Neither may leave a note behind or shorten the real one.
             w.note_off(0, 0, 60).note_on(5, 0, 60, 9).note_off(5, 0, 60).note_off(5, 0, 60);
             w.end_of_track();
         },
         {{0, 5, 5}}},
        {"a note of no length lasts one unit",
         [](MidiEvents& w) { w.note_on(3, 0, 60, 9).note_on(0, 0, 60, 0).end_of_track(); },
         {{0, 3, 1}}},
        {"velocity 0 is a note-off",
         [](MidiEvents& w) { w.note_on(0, 0, 72, 9).note_on(7, 0, 72, 0).end_of_track(); },
         {{12, 0, 7}}},
        {"a note still sounding ends with its track",
         [](MidiEvents& w) {
             // The end-of-track delta counts: note 60 sounds until 4 + 46 = 50.
             w.note_on(0, 0, 60, 9).note_on(0, 0, 48, 9).note_off(4, 0, 48).end_of_track(46);
         },
         {{-12, 0, 4}, {0, 0, 50}}},
        {"a note still sounding at a cut end ends at the last event",
         [](MidiEvents& w) { w.note_on(0, 0, 60, 9).message(30, 0xB0, 1, 1); },
         {{0, 0, 30}}},
        {"more of one number sounding than the table holds: the oldest ends at the next",
         [](MidiEvents& w) {
             // One note-on more than the table holds, at ticks 1 to pending_depth + 1. The last
             // one forces out the note from tick 1, which ends there and so lasts pending_depth.
             for (int i = 0; i <= pending_depth; ++i) w.note_on(1, 0, 60, 9);
             // All of these fall on one tick. The oldest note has already ended, so one note-off
             // finds nothing to close.
             for (int i = 0; i <= pending_depth; ++i) w.note_off(0, 0, 60);
             w.end_of_track();
         },
         [] {
             NoteList n;
             n.push_back({0, 1, static_cast<int32_t>(pending_depth)});
             // With a depth of 4, for example, the notes from ticks 2 to 5 would end at tick 5
             // with lengths 3, 2, 1 and 1, the last raised from 0.
             for (int i = 2; i <= pending_depth + 1; ++i)
                 n.push_back({0, i, std::max(pending_depth + 1 - i, 1)});
             return n;
         }()},
    };
    for (const Case& tc : cases) {
        Track t;
        tc.fill(t.w);
        const Outcome o = read(file({&t}));
        ASSERT_TRUE(o.accepted) << tc.what;
        EXPECT_EQ(o.lists, std::vector<NoteList>{tc.expected}) << tc.what;
    }
}

TEST_F(MidiTest, RowsNamesAndClefs) {
    Track conductor, split, unnamed, spaced, long_split, drums, middle;
    // A track without notes makes no row, so the name "Tempo" is not among the expected ones.
    conductor.w.track_name(0, "Tempo").tempo(0, 400000).end_of_track();
    // Channel 2 plays first in the file, yet the rows come in channel order. Two channels in one
    // track make the name ambiguous, so each row gets its channel number, counted from 1.
    split.w.track_name(0, "Piano").note_on(0, 2, 72, 9).note_on(0, 0, 40, 9).end_of_track(5);
    // With no name event the row is called after its channel: index 4 gives "Channel 5".
    for (uint8_t note : {62, 64, 67, 70, 50}) unnamed.w.note_on(0, 4, note, 9);
    unnamed.w.end_of_track(5);
    const char spaced_name[] = {' ', 0, 'L', 'e', 'a', 'd', ' ', 0, 0};
    // sizeof is used because the name holds NULs, which would end a C string early. Of two name
    // events in a track the first one counts.
    spaced.w.meta(0, 0x03, spaced_name, sizeof spaced_name).track_name(0, "Second name");
    // Two of eight notes lie below middle C, exactly a quarter, which is enough for a second staff
    // with a bass clef.
    for (int k = 0; k < 8; ++k) spaced.w.note_on(0, 1, static_cast<uint8_t>(k < 2 ? 50 : 70), 9);
    spaced.w.end_of_track(5);
    // A record holds 15 characters, and the channel number has to fit in them. The name gives way:
    // 13 characters before " 1", but 12 before " 12".
    long_split.w.track_name(0, "A rather long track name")
        .note_on(0, 0, 60, 9)
        .note_on(0, 11, 60, 9)
        .end_of_track(5);
    drums.w.note_on(0, 9, 36, 9).end_of_track(5);
    // Middle C lies above the split: one note of four below it is a quarter.
    middle.w.track_name(0, "Mid");
    for (uint8_t note : {60, 59, 60, 60}) middle.w.note_on(0, 0, note, 9);
    middle.w.end_of_track(5);
    const Outcome o =
        read(file({&conductor, &split, &unnamed, &spaced, &long_split, &drums, &middle}));
    ASSERT_TRUE(o.accepted);
    EXPECT_EQ(o.names, (std::vector<std::string>{"Piano 1", "Piano 3", "Channel 5", "Lead",
                                                 "A rather long 1", "A rather lon 12", "Channel 10",
                                                 "Mid"}));
    ASSERT_EQ(o.lists.size(), 8u);
    EXPECT_EQ(o.lists[0], (NoteList{{-20, 0, 5}}));
    EXPECT_EQ(o.lists[1], (NoteList{{12, 0, 5}}));
    // Bass and Treble by the median (one note of five below middle C is too few for two
    // staves), Treble and Bass with a quarter on each side, Drum on channel 10.
    const ReaderOffers& f = o.offers;
    ASSERT_TRUE(f.clefs_given);
    const int16_t treble = 0, bass = 1, drum = 3, none = 4;
    const int16_t clef1[8] = {bass, treble, treble, treble, treble, treble, drum, treble};
    const int16_t clef2[8] = {none, none, none, bass, none, none, none, bass};
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(f.clef1[r], clef1[r]) << "row " << r + 1;
        EXPECT_EQ(f.clef2[r], clef2[r]) << "row " << r + 1;
    }
    // The entry after the last row must say that there is no clef.
    EXPECT_EQ(f.clef1[8], none);
    EXPECT_EQ(f.rows_left_out, 0u);
}

// Blanks (spaces and NULs) are trimmed over the whole name event, however long, also
// where it crosses the reader's window.
TEST_F(MidiTest, TrackNamesTrimmedOverTheWholeEvent) {
    struct Case {
        const char* what;
        std::string name;
        const char* record;
    };
    // The 15 characters of a record are counted from the first character that is not blank. A name
    // of blanks alone counts as no name, so the row falls back to its channel.
    const Case cases[] = {
        {"64 blanks, then the name", std::string(64, ' ') + "Piano", "Piano"},
        {"NULs and spaces around the name",
         std::string(70, '\0') + "Bass  " + std::string(200, ' '), "Bass"},
        {"blanks inside the name stay", std::string(80, ' ') + "Lead  Synth   ", "Lead  Synth"},
        {"cut to the record after the blanks", std::string(100, ' ') + "A rather long track name",
         "A rather long t"},
        {"nothing but blanks", std::string(300, ' '), "Channel 1"},
        {"blanks beyond the window", std::string(70000, ' ') + "Far", "Far"},
    };
    for (const Case& tc : cases) {
        Track t;
        t.w.meta(0, 0x03, tc.name.data(), static_cast<uint32_t>(tc.name.size()));
        // A row needs a note to exist at all. The note also shows that reading goes on at the
        // right place behind a name event of any length.
        t.w.note_on(0, 0, 60, 9).note_off(1, 0, 60).end_of_track();
        const Outcome o = read(file({&t}));
        ASSERT_TRUE(o.accepted) << tc.what;
        EXPECT_EQ(o.names, std::vector<std::string>{tc.record}) << tc.what;
        EXPECT_EQ(o.lists, (std::vector<NoteList>{{{0, 0, 1}}})) << tc.what;
    }
}

TEST_F(MidiTest, KeyAndTimeSignatureOffers) {
    struct Case {
        const char* what;
        std::function<void(MidiEvents&)> fill;
        bool key_given;
        int16_t key;
        bool time_given;
        int16_t beat, numerator, denominator;
    };
    // The second argument of time_signature is a power of two: 2 is a quarter, 3 an eighth, 4 a
    // sixteenth. Numerators 6, 9 and 12 over eighths or sixteenths get a dotted beat of three such
    // notes. Seven sharps become five flats because both name the same pitches, twelve fifths
    // apart.
    const Case cases[] = {
        {"none", [](MidiEvents&) {}, false, 0, false, 0, 0, 0},
        {"two flats, 3/4 on a quarter",
         [](MidiEvents& w) { w.key_signature(0, -2).time_signature(0, 3, 2); }, true, -2, true, 4,
         3, 4},
        {"seven sharps as five flats, 6/8 on a dotted quarter",
         [](MidiEvents& w) { w.key_signature(0, 7).time_signature(0, 6, 3); }, true, -5, true, 5, 6,
         8},
        {"seven flats as five sharps, 9/16 on a dotted eighth",
         [](MidiEvents& w) { w.key_signature(0, -7).time_signature(0, 9, 4); }, true, 5, true, 3, 9,
         16},
        {"six sharps and 1/32 have no entry",
         [](MidiEvents& w) { w.key_signature(0, 6).time_signature(0, 1, 5); }, false, 0, false, 0,
         0, 0},
        {"2/2 on a half note, 5/8 on an eighth",
         [](MidiEvents& w) { w.time_signature(0, 2, 1).time_signature(0, 5, 3); }, false, 0, true,
         6, 2, 2},
        {"5/8 on an eighth", [](MidiEvents& w) { w.time_signature(0, 5, 3); }, false, 0, true, 2, 5,
         8},
        {"7/16 on a sixteenth", [](MidiEvents& w) { w.time_signature(0, 7, 4); }, false, 0, true, 0,
         7, 16},
        {"12/8 on a dotted quarter", [](MidiEvents& w) { w.time_signature(0, 12, 3); }, false, 0,
         true, 5, 12, 8},
        {"6/16 on a dotted eighth", [](MidiEvents& w) { w.time_signature(0, 6, 4); }, false, 0,
         true, 3, 6, 16},
        {"only at time 0", [](MidiEvents& w) { w.key_signature(1, 3).time_signature(0, 3, 2); },
         false, 0, false, 0, 0, 0},
        {"only the first at time 0, though it has no entry",
         [](MidiEvents& w) {
             // The first signature at time 0 settles the matter even when it cannot be offered, so
             // the usable ones behind it, two sharps and 3/4, must not take its place.
             w.key_signature(0, 6).key_signature(0, 2).time_signature(0, 1, 5);
             w.time_signature(0, 3, 2);
         },
         false, 0, false, 0, 0, 0},
    };
    for (const Case& tc : cases) {
        Track conductor, notes;
        tc.fill(conductor.w);
        conductor.w.end_of_track();
        one_note(notes);
        const ReaderOffers f = read(file({&conductor, &notes})).offers;
        EXPECT_EQ(f.key_given, tc.key_given) << tc.what;
        // Where nothing is offered the value in the table is a filler and is not compared.
        if (tc.key_given) {
            EXPECT_EQ(f.key_signature, tc.key) << tc.what;
        }
        EXPECT_EQ(f.time_given, tc.time_given) << tc.what;
        if (tc.time_given) {
            EXPECT_EQ(f.beat_index, tc.beat) << tc.what;
            EXPECT_EQ(f.numerator, tc.numerator) << tc.what;
            EXPECT_EQ(f.denominator, tc.denominator) << tc.what;
        }
    }
}

TEST_F(MidiTest, RowsLeftOutAndNotesDropped) {
    // 13 tracks of two channels: 26 rows, two left out. Row 2 holds 3005 notes.
    std::vector<Track> tracks(13);
    std::vector<const Track*> all;
    for (int t = 0; t < 13; ++t) {
        for (int ch = 0; ch < 2; ++ch) {
            // Track 0, channel 1 is the second row, index 1. Channel 0 of that track uses up the
            // first tick, so the long row's notes start at 1, 2, 3 and so on, each one tick long.
            const int count = t == 0 && ch == 1 ? 3005 : 1;
            for (int k = 0; k < count; ++k) {
                tracks[t]
                    .w.note_on(0, static_cast<uint8_t>(ch), 60, 9)
                    .note_off(1, static_cast<uint8_t>(ch), 60);
            }
        }
        tracks[t].w.end_of_track();
    }
    MidiPlan plan;
    std::vector<MidiChunk> chunks;
    chunks.reserve(tracks.size());
    for (const Track& t : tracks) chunks.push_back(midi_track(t.w));
    plan.chunks = chunks.data();
    plan.chunk_count = 13;
    plan.division = unit_ticks;
    // The file is built by hand here because file() takes an initializer list, which cannot be
    // made from a vector at run time.
    Bytes data(midi_file_size(plan));
    write_midi(plan, data.data(), static_cast<uint32_t>(data.size()));
    const Outcome o = read(data);
    ASSERT_TRUE(o.accepted);
    EXPECT_EQ(o.names.size(), 24u);
    EXPECT_EQ(o.offers.rows_left_out, 2u);
    // Only the row of 3005 notes loses any, the 5 past the limit. The row count is 24, so the
    // arrays are read only where a row was shown.
    for (int r = 0; r < 24; ++r) EXPECT_EQ(o.offers.notes_dropped[r], r == 1 ? 5u : 0u) << r;
    ASSERT_EQ(o.lists.size(), 24u);
    EXPECT_EQ(o.lists[1].size(), 3000u);
    EXPECT_EQ(o.lists[1].back(), (Note{0, 1 + 2999, 1}));
    // Every note of a row, without the limit, for a caller that takes them all.
    NoteList every;
    // read() left the input open and the reader's state in c(), and this call depends on both. The
    // lambda captures nothing, so that it can be passed as a plain function pointer, and the list
    // travels through the context argument.
    each_midi_row_note(
        c(), input_, 1,
        [](void* context, int16_t pitch, int32_t start, int32_t duration) {
            static_cast<NoteList*>(context)->push_back({pitch, start, duration});
        },
        &every);
    ASSERT_EQ(every.size(), 3005u);
    EXPECT_EQ(every.front(), (Note{0, 1, 1}));
    EXPECT_EQ(every.back(), (Note{0, 1 + 3004, 1}));
}

// The notes kept are the first 3000 to start: a note held from the start past 3000 short
// ones stays, and the last short one goes.
TEST_F(MidiTest, TheNotesKeptAreTheFirstToStart) {
    Track t;
    // This note starts first but ends last, at tick 3000. Keeping notes in the order in which they
    // finish would lose it. By start it comes first, and the short note from tick 2999 is the one
    // over the limit.
    t.w.note_on(0, 0, 40, 9);
    for (int k = 0; k < 3000; ++k) t.w.note_on(0, 0, 60, 9).note_off(1, 0, 60);
    t.w.note_off(0, 0, 40).end_of_track();
    ASSERT_FALSE(t.w.overflow);
    const Outcome o = read(file({&t}));
    ASSERT_EQ(o.lists.size(), 1u);
    EXPECT_EQ(o.offers.notes_dropped[0], 1u);
    ASSERT_EQ(o.lists[0].size(), 3000u);
    EXPECT_EQ(o.lists[0].front(), (Note{-20, 0, 3000}));
    EXPECT_EQ(o.lists[0].back(), (Note{0, 2998, 1}));
}

// The bytes of the input read while its rows are made and converted, as the DOS layer's
// reads deliver them.
uint64_t input_bytes_read = 0;
// Stands in for pread in the DOS layer's table of system calls and passes the call on unchanged.
// It counts the bytes delivered, and not those asked for, and only when the descriptor leads to
// in.mid.
ssize_t counting_pread(int fd, void* data, size_t count, off_t position) {
    const ssize_t got = pread(fd, data, count, position);
    // readlink adds no terminating NUL, so the buffer starts zeroed and its last byte is kept out
    // of reach.
    char link[4096] = {};
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (got > 0 && readlink(proc.c_str(), link, sizeof link - 1) > 0 &&
        std::filesystem::path(link).filename() == "in.mid") {
        input_bytes_read += static_cast<uint64_t>(got);
    }
    return got;
}

// A file of several windows, with a long name, controller runs and a chunk of another
// kind, is read once from front to back: the table pass keeps the notes, the conversion
// reads nothing more.
TEST_F(MidiTest, TheFileIsReadOnce) {
    std::vector<Track> tracks(4);
    for (int t = 0; t < 4; ++t) {
        MidiEvents& w = tracks[t].w;
        // Only the second track gets the long run of blanks, and all four rows must still be named
        // "Track".
        const std::string name = std::string(t == 1 ? 3000 : 0, ' ') + "Track";
        w.meta(0, 0x03, name.data(), static_cast<uint32_t>(name.size()));
        for (int n = 0; n < 500; ++n) {
            const auto note = static_cast<uint8_t>(40 + n % 30);
            w.note_on(1, static_cast<uint8_t>(t), note, 90);
            w.message(1, static_cast<uint8_t>(0xB0 | t), 1, 64);
            // Forty controller messages under one running status after every note-on, so that most
            // of the file is data the reader has to pass without noting anything from it.
            for (int k = 0; k < 40; ++k) w.running(1, static_cast<uint8_t>(k), 64);
            w.note_off(2, static_cast<uint8_t>(t), note);
        }
        w.end_of_track();
    }
    Track other;
    other.w.bytes("not a track", 11);
    const Bytes data = file({&tracks[0], &tracks[1], &other, &tracks[2], &tracks[3]}, unit_ticks,
                            [&](MidiPlan& p) {
                                chunks_[2].id = "XFIH";
                                p.chunks = chunks_.data();
                            });
    // In a file that fits one window a second pass might cost no further read, so the size is
    // checked before the count is trusted.
    ASSERT_GT(data.size(), 4u * midi_window_size);
    input_bytes_read = 0;
    // The table is put back straight after read() and before the assertions, since a failing
    // ASSERT leaves the test at once and would leave the counter in place for later tests.
    dos_system_calls.pread = counting_pread;
    const Outcome o = read(data);
    dos_system_calls = dos_real_system_calls;
    ASSERT_TRUE(o.accepted);
    EXPECT_EQ(o.names, (std::vector<std::string>(4, "Track")));
    ASSERT_EQ(o.lists.size(), 4u);
    for (const NoteList& list : o.lists) EXPECT_EQ(list.size(), 500u);
    // Equality works both ways: a larger count means some bytes were read twice, a smaller one
    // that part of the file was not read.
    EXPECT_EQ(input_bytes_read, data.size());
}

// Past 3000 notes, the row's order decides (start, then pitch): of notes starting with
// the 3000th, the lowest are kept, whether the ones they replace still sound or have
// ended. 2999 notes of pitch 60 at ticks 0 to 2998, then more from tick 3000 on.
TEST_F(MidiTest, TheNotesKeptAreTheFirstInTheRowsOrder) {
    // A tick is 26.25 units at this division. Start and end are cut separately, so lengths must be
    // differences of unit() values: ticks 3000 to 3002 are 78750 to 78802, a length of 52.
    auto unit = [](int32_t tick) { return tick * 2520 / 96; };
    struct Case {
        const char* what;
        std::function<void(MidiEvents&)> last;
        Note kept_last;  // the 3000th kept
        uint32_t dropped;
    };
    const Note low{-12, unit(3000), unit(3002) - unit(3000)};
    const Case cases[] = {
        {"72 then 48, both sounding: 48 is kept",
         [](MidiEvents& w) {
             w.note_on(1, 0, 72, 9).note_on(0, 0, 48, 9).note_off(2, 0, 48).note_off(0, 0, 72);
         },
         low, 1},
        {"72 ended before 48 starts: 48 is kept",
         [](MidiEvents& w) {
             // Note 72 is already complete when 48 starts on the same tick, so a finished note
             // must give up its place too.
             w.note_on(1, 0, 72, 9).note_off(0, 0, 72).note_on(0, 0, 48, 9).note_off(2, 0, 48);
         },
         low, 1},
        {"48 then 72: 48 is kept",
         [](MidiEvents& w) {
             w.note_on(1, 0, 48, 9).note_on(0, 0, 72, 9).note_off(2, 0, 48).note_off(0, 0, 72);
         },
         low, 1},
        {"72, 70 and 48: the lowest is kept",
         [](MidiEvents& w) {
             w.note_on(1, 0, 72, 9).note_on(0, 0, 70, 9).note_on(0, 0, 48, 9);
             w.note_off(2, 0, 48).note_off(0, 0, 70).note_off(0, 0, 72);
         },
         low, 2},
        {"a later note is not kept, however low",
         [](MidiEvents& w) {
             // Note 36 starts one tick later, at 3001. Start counts before pitch, so 72 stays and
             // lasts from tick 3000 to 3003.
             w.note_on(1, 0, 72, 9).note_on(1, 0, 36, 9).note_off(2, 0, 72).note_off(0, 0, 36);
         },
         {12, unit(3000), unit(3003) - unit(3000)},
         1},
    };
    for (const Case& tc : cases) {
        Track t;
        // Each note starts where the one before it ended, so the clock stands at 2999 afterwards
        // and a first delta of 1 puts the next note at tick 3000.
        for (int k = 0; k < 2999; ++k) t.w.note_on(0, 0, 60, 9).note_off(1, 0, 60);
        tc.last(t.w);
        t.w.end_of_track();
        ASSERT_FALSE(t.w.overflow);
        const Outcome o = read(file({&t}, 96, [](MidiPlan& p) { p.format = 0; }));
        ASSERT_EQ(o.lists.size(), 1u) << tc.what;
        EXPECT_EQ(o.offers.notes_dropped[0], tc.dropped) << tc.what;
        ASSERT_EQ(o.lists[0].size(), 3000u) << tc.what;
        // The last of the filler notes must still be there: a late note may push out only the one
        // in the 3000th place.
        EXPECT_EQ(o.lists[0][2998], (Note{0, unit(2998), unit(2999) - unit(2998)})) << tc.what;
        EXPECT_EQ(o.lists[0][2999], tc.kept_last) << tc.what;
    }
}

// The same under an SMPTE time base, where two ticks may share a time unit: 30 frames of
// 255 ticks at 500000 us a quarter give 56/85 unit a tick. Pitch 72 at tick 5999 and
// pitch 48 at tick 6000 both start at unit 3952: 48 comes first and is kept.
TEST_F(MidiTest, TheNotesKeptUnderSmpteAreTheFirstInTheRowsOrder) {
    Track t;
    // Each note starts one tick after the last has ended, so the starts are 0, 2, 4 up to 5996,
    // and the clock ends at 5997.
    for (int k = 0; k < 2999; ++k) t.w.note_on(k == 0 ? 0 : 1, 0, 60, 9).note_off(1, 0, 60);
    // In ticks 72 comes first, 5999 before 6000, but the units are 3952.28 and 3952.94, both cut
    // to 3952. Comparing ticks would keep the wrong note. Neither gets a note-off, so the kept one
    // lasts to the track's end at tick 6010.
    t.w.note_on(5999 - 5997, 0, 72, 9).note_on(1, 0, 48, 9).end_of_track(10);
    ASSERT_FALSE(t.w.overflow);
    const Outcome o = read(file({&t}, static_cast<uint16_t>((256 - 30) << 8 | 255)));
    ASSERT_EQ(o.lists.size(), 1u);
    EXPECT_EQ(o.offers.notes_dropped[0], 1u);
    ASSERT_EQ(o.lists[0].size(), 3000u);
    EXPECT_EQ(o.lists[0][2998].start, 5996 * 56 / 85);
    // Tick 6010 is unit 3959, so the length is 7.
    EXPECT_EQ(o.lists[0].back(), (Note{-12, 3952, 6010 * 56 / 85 - 3952}));
}

// ---- The beat: its note value sets the unit, never the written values ----

// Lengths of the eight beats in 32nd notes, sixteenth to dotted half.
constexpr int beat_32nds[8] = {2, 3, 4, 6, 8, 12, 16, 24};

// A user's choice on the settings screen: the beat and, where it needs one, the time
// signature (-1: as offered).
struct Choice {
    int16_t beat = -1;
    int16_t numerator = -1;
    int16_t denominator_index = -1;
};

struct Converted {
    int16_t beat = -1;  // the stream header's
    std::vector<NoteList> lists;
};

// The file through the pass as the screens run it: offered settings, the user's choice,
// the header settled, the notes written.
Converted convert_midi(Conversion& c, const Bytes& data, const Choice& choice) {
    Converted out;
    EXPECT_TRUE(write_bytes("in.mid", data));
    const int16_t input = dos_open("in.mid");
    EXPECT_GE(input, 0);
    c.kind = InputKind::midi_file;
    EXPECT_TRUE(accept_input_header(c, input));
    NotationSettings settings;
    TrackTable tracks;
    take_input(c, input, settings, nullptr, 0);
    if (choice.beat >= 0) settings.beat_index = choice.beat;
    if (choice.numerator >= 0)
        settings.numerator_index = static_cast<int16_t>(choice.numerator - 1);
    if (choice.denominator_index >= 0) settings.denominator_index = choice.denominator_index;
    offer_clefs(tracks, c);
    EXPECT_TRUE(settle_stream_header(settings, tracks, c));
    EXPECT_TRUE(write_stream_file(c, input, "out.str"));
    dos_close(input);
    const Bytes bytes = read_bytes("out.str");
    if (bytes.size() < 254) return out;
    out.beat = static_cast<int16_t>(bytes[6] | bytes[7] << 8);
    out.lists = stream_lists(bytes);
    return out;
}

// A file's notes in sixteenths (480 ticks a quarter) under each beat a time signature
// offers and under beats a user picks: the stream file's units, read back with its
// header's beat (2520 to the beat), give the file's quarter notes exactly.
TEST_F(MidiTest, StreamUnitsFollowTheBeatAndKeepTheFilesQuarterNotes) {
    struct Case {
        const char* what;
        uint8_t numerator, power;  // the file's time signature
        Choice choice;
        int16_t beat;  // the header's
    };
    const Case cases[] = {
        {"2/2 on a half", 2, 1, {}, 6},
        {"3/8 on an eighth", 3, 3, {}, 2},
        {"6/8 on a dotted quarter", 6, 3, {}, 5},
        {"9/8 on a dotted quarter", 9, 3, {}, 5},
        {"12/8 on a dotted quarter", 12, 3, {}, 5},
        {"6/16 on a dotted eighth", 6, 4, {}, 3},
        {"3/4 on a quarter", 3, 2, {}, 4},
        {"4/4 on a quarter", 4, 2, {}, 4},
        {"3/4 counted in dotted halves", 3, 2, {7}, 7},
        {"4/4 counted in sixteenths", 4, 2, {0}, 0},
        {"6/8 counted in eighths", 6, 3, {2}, 2},
        {"6/32 in dotted sixteenths", 6, 3, {1, 6, 5}, 1},
    };
    const int sixteenths[] = {4, 2, 2, 6, 2, 3, 1, 12, 1};
    constexpr uint32_t division = 480;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        Track conductor, notes;
        conductor.w.time_signature(0, tc.numerator, tc.power).end_of_track();
        notes.w.track_name(0, "Melody");
        std::vector<std::pair<uint32_t, uint32_t>> ticks;  // start and end of each note
        uint32_t at = 0;
        for (size_t k = 0; k < std::size(sixteenths); ++k) {
            const auto pitch = static_cast<uint8_t>(60 + k);
            const uint32_t length = static_cast<uint32_t>(sixteenths[k]) * division / 4;
            notes.w.note_on(0, 0, pitch, 90).note_off(length, 0, pitch);
            ticks.emplace_back(at, at + length);
            at += length;
        }
        notes.w.end_of_track();
        const Converted out = convert_midi(c(), file({&conductor, &notes}, division), tc.choice);
        EXPECT_EQ(out.beat, tc.beat);
        ASSERT_EQ(out.lists.size(), 1u);
        ASSERT_EQ(out.lists[0].size(), ticks.size());
        // units / 2520 beats of L/8 quarters each equal ticks / division quarters.
        const int64_t length = beat_32nds[out.beat];
        for (size_t k = 0; k < ticks.size(); ++k) {
            const Note& n = out.lists[0][k];
            EXPECT_EQ(n.pitch, static_cast<int16_t>(k)) << k;
            EXPECT_EQ(int64_t{n.start} * length * division, int64_t{ticks[k].first} * 2520 * 8)
                << k;
            EXPECT_EQ(int64_t{n.start + n.duration} * length * division,
                      int64_t{ticks[k].second} * 2520 * 8)
                << k;
        }
    }
}

// Where a tick is no whole number of units, times are the floor of the exact time, each
// taken from the start; a note shorter than one unit lasts one.
TEST_F(MidiTest, StreamUnitsAreTheFloorOfTheExactTime) {
    struct Case {
        const char* what;
        uint16_t division;
        Choice choice;
        uint32_t on, off;  // ticks
        Note expected;
    };
    const Case cases[] = {
        // 2520 x 8 / (480 x 16) = 2.625 units a tick.
        {"half beat, 480 ticks", 480, {}, 1, 2, {0, 2, 3}},
        // 2520 x 8 / (960 x 24) = 0.875 units a tick.
        {"dotted half beat, 960 ticks", 960, {7, 3, 2}, 9, 10, {0, 7, 1}},
        {"shorter than one unit", 960, {7, 3, 2}, 0, 1, {0, 0, 1}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        Track conductor, notes;
        conductor.w.time_signature(0, 2, 1).end_of_track();
        notes.w.note_on(tc.on, 0, 60, 90).note_off(tc.off - tc.on, 0, 60).end_of_track();
        const Converted out = convert_midi(c(), file({&conductor, &notes}, tc.division), tc.choice);
        ASSERT_EQ(out.lists.size(), 1u);
        EXPECT_EQ(out.lists[0], NoteList{tc.expected});
    }
}

// An SMPTE file in 6/8: its times go through the tempo map in quarter notes, then into
// dotted-quarter units. 25 frames of 40 ticks: 1000 ticks a second; an eighth is 300
// ticks at 600000 us a quarter, 200 after the change to 400000 at tick 1800.
TEST_F(MidiTest, SmpteTimesAreQuarterNotesThroughTheTempoMapThenTheBeat) {
    Track conductor, notes;
    conductor.w.time_signature(0, 6, 3).tempo(0, 600000).tempo(1800, 400000).end_of_track();
    for (int k = 0; k < 6; ++k) notes.w.note_on(0, 0, 60, 90).note_off(300, 0, 60);
    for (int k = 0; k < 6; ++k) notes.w.note_on(0, 0, 62, 90).note_off(200, 0, 62);
    notes.w.end_of_track();
    const Converted out = convert_midi(
        c(), file({&conductor, &notes}, static_cast<uint16_t>((256 - 25) << 8 | 40)), {});
    EXPECT_EQ(out.beat, 5);
    NoteList expected;
    // An eighth is a third of a dotted quarter: 840 units.
    for (int k = 0; k < 12; ++k)
        expected.push_back({static_cast<int16_t>(k < 6 ? 0 : 2), 840 * k, 840});
    ASSERT_EQ(out.lists.size(), 1u);
    EXPECT_EQ(out.lists[0], expected);
}

// Past 3000 notes the row's order (start, then pitch) is taken in the units of the beat
// confirmed: in dotted halves at 960 ticks a quarter, ticks 23992 and 23993 are one unit,
// and the lower note starting there is kept; in quarters they are two, and the first is.
TEST_F(MidiTest, TheNotesKeptFollowTheUnitsOfTheConfirmedBeat) {
    struct Case {
        const char* what;
        Choice choice;
        Note kept_last;
    };
    const Case cases[] = {
        {"quarter beat", {}, {12, 23992 * 2520 / 960, 8 * 2520 / 960}},
        {"dotted half beat", {7}, {-12, 23993 * 840 / 960, 24001 * 840 / 960 - 23993 * 840 / 960}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        Track conductor, t;
        conductor.w.time_signature(0, 3, 2).end_of_track();
        for (int k = 0; k < 2999; ++k) t.w.note_on(k == 0 ? 0 : 4, 0, 60, 9).note_off(4, 0, 60);
        t.w.note_on(4, 0, 72, 9).note_on(1, 0, 48, 9).note_off(7, 0, 72).note_off(1, 0, 48);
        t.w.end_of_track();
        ASSERT_FALSE(t.w.overflow);
        const Converted out = convert_midi(c(), file({&conductor, &t}, 960), tc.choice);
        ASSERT_EQ(out.lists.size(), 1u);
        ASSERT_EQ(out.lists[0].size(), 3000u);
        EXPECT_EQ(out.lists[0].back(), tc.kept_last);
    }
}

}  // namespace
}  // namespace convert_test
