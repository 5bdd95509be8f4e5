// Note lists: pairing of note-on and note-off, order of the list, the 3000-note pool.
#include <algorithm>
#include <array>
#include <random>

#include "convert_fixture.h"

namespace convert_test {
namespace {

// Converts one track whose events `fill` writes, at resolution 120 (1 tick = 21 units).
class NoteTest : public ConvertTest {
  protected:
    template <typename Fill>
    NoteList one_track(Fill fill) {
        Events e;
        fill(e.w);
        EXPECT_FALSE(e.w.overflow);
        TexturePattern p{};
        p.blocks[0] = e.block();
        const auto lists = convert_file(one_pattern_file(p, 120, 1));
        EXPECT_EQ(lists.size(), 1u);
        return lists.empty() ? NoteList{} : lists[0];
    }
};

TEST_F(NoteTest, PairingAndOrder) {
    struct Case {
        const char* what;
        void (*fill)(TextureEvents&);
        NoteList expected;
    };
    const Case cases[] = {
        {"equal start: lower pitch first, whichever ended first",
         [](TextureEvents& w) {
             w.note_on(0, 0, 64, 90).note_on(0, 0, 60, 90).note_off(10, 0, 64).note_off(10, 0, 60);
         },
         {{0, 0, 420}, {4, 0, 210}}},
        {"equal start and pitch: in the order of the note-offs",
         [](TextureEvents& w) {
             w.note_on(0, 0, 60, 90).note_on(0, 1, 60, 90).note_off(20, 1, 60).note_off(10, 0, 60);
         },
         {{0, 0, 420}, {0, 0, 630}}},
        {"second note-on restarts; second note-off pairs again",
         [](TextureEvents& w) {
             w.note_on(0, 0, 60, 90).note_on(10, 0, 60, 90).note_off(10, 0, 60).note_off(10, 0, 60);
         },
         {{0, 210, 210}, {0, 210, 420}}},
        {"note-on without note-off",
         [](TextureEvents& w) { w.note_on(0, 0, 60, 90).note_on(5, 0, 61, 9); },
         {}},
        {"velocity 0 ends a note",
         [](TextureEvents& w) { w.note_on(2, 0, 60, 90).note_on(3, 0, 60, 0); },
         {{0, 42, 63}}},
        {"channels pair with each other",
         [](TextureEvents& w) { w.note_on(0, 3, 48, 90).note_off(120, 9, 48); },
         {{-12, 0, 2520}}},
        {"no note events",
         [](TextureEvents& w) { w.message(0, 0xB0, 7, 100).message(10, 0xC0, 3, 0, 1).spacer(); },
         {}},
        {"a long note ends after later ones",
         [](TextureEvents& w) {
             w.note_on(0, 0, 60, 90).note_on(10, 0, 62, 90).note_off(10, 0, 62);
             w.note_on(10, 0, 55, 90).note_off(10, 0, 55).note_off(60, 0, 60);
         },
         {{0, 0, 2100}, {2, 210, 210}, {-5, 630, 210}}},
        {"note-off before any note-on of the number",
         [](TextureEvents& w) { w.note_off(5, 0, 70).note_on(5, 0, 70, 90).note_off(5, 0, 70); },
         {{10, 210, 105}}},
        {"extreme note numbers",
         [](TextureEvents& w) {
             w.note_on(0, 0, 0, 1).note_on(0, 0, 127, 1).note_off(1, 0, 127).note_off(0, 0, 0);
         },
         {{-60, 0, 21}, {67, 0, 21}}},
    };
    for (const Case& tc : cases) {
        c_.reset(new Conversion{});
        EXPECT_EQ(one_track(tc.fill), tc.expected) << tc.what;
    }
}

// A note-off whose number had no note-on earlier in the same track makes no note, even
// when an earlier track or conversion left a start time for that number.
TEST_F(NoteTest, NoteOffWithoutNoteOnInTheTrackMakesNoNote) {
    Events a, b;
    a.w.note_on(0, 0, 60, 90).note_off(240, 0, 60);
    b.w.note_off(10, 0, 60).note_on(10, 0, 62, 90).note_off(10, 0, 62);
    TexturePattern p{};
    p.blocks[0] = a.block();
    p.blocks[1] = b.block();
    auto lists = convert_file(one_pattern_file(p, 120, 2));
    EXPECT_EQ(lists, (std::vector<NoteList>{{{0, 0, 5040}}, {{2, 420, 210}}}));

    TexturePattern q{};
    q.blocks[0] = b.block();
    lists = convert_file(one_pattern_file(q, 120, 1));
    EXPECT_EQ(lists, (std::vector<NoteList>{{{2, 420, 210}}}));
}

// The 3001st completed note of a track is dropped; the clock runs on to the end of the
// blocks and the next track has room for 3000 notes again.
TEST_F(NoteTest, PoolHoldsThreeThousandNotesPerTrack) {
    Events a, b;
    for (int i = 0; i < 3001; ++i) a.w.note_on(0, 0, 40, 90).note_off_running(4, 40, 0);
    a.w.note_on(8, 0, 90, 90).note_off(12, 0, 90);  // dropped too, but keeps the clock
    for (int i = 0; i < 3000; ++i)
        b.w.note_on(1, 0, static_cast<uint8_t>(i % 60), 90)
            .note_off_running(0, static_cast<uint8_t>(i % 60), 0);
    ASSERT_FALSE(a.w.overflow);
    TexturePattern p{};
    p.blocks[0] = a.block();
    p.blocks[1] = b.block();
    ASSERT_TRUE(open_input(one_pattern_file(p, 120, 2)));
    std::memset(c().track_staves, 0, sizeof c().track_staves);
    c().track_staves[0] = 1;
    c().track_staves[1] = 1;
    ASSERT_TRUE(write_stream_file(c(), input_, "out.str"));
    const auto lists = stream_lists(read_bytes("out.str"));
    ASSERT_EQ(lists.size(), 2u);
    ASSERT_EQ(lists[0].size(), 3000u);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(lists[0][i], (Note{-20, i * 84, 84})) << i;
    // Note 90 came after the pool was full: its times show where the clock had got to.
    EXPECT_EQ(c().notes.pending_notes[90].start, (3001 * 4 + 8) * 21);
    EXPECT_EQ(c().notes.pending_notes[90].duration, 12 * 21);
    ASSERT_EQ(lists[1].size(), 3000u);
    EXPECT_EQ(lists[1][2999], (Note{-1, 3000 * 21, 0}));
    EXPECT_EQ(c().notes.node_count, 3000);
}

// insert_note keeps the order of start and pitch, equal notes in the order they came,
// whatever order the notes arrive in: at random, mostly rising, or many on one start.
TEST(InsertNote, KeepsStartPitchAndArrivalOrder) {
    std::mt19937 random(20261222);
    auto notes = std::make_unique<NoteLists>();
    for (int round = 0; round < 120; ++round) {
        clear_note_list(*notes);
        const int count = 1 + static_cast<int>(random() % 600);
        const int spread = std::array<int, 5>{1, 2, 7, 60, 5000}[round % 5];
        const bool rising = round % 3 != 0;
        const int pitch_span = std::array<int, 4>{3, 30, 128, 200}[(round / 5) % 4];
        std::vector<int> order;
        for (int i = 0; i < count; ++i) {
            NoteNode& n = notes->note_pool[i];
            const int jitter = static_cast<int>(random() % spread);
            n.start = rising ? i / 3 - (random() % 4 == 0 ? jitter : 0) : jitter - spread / 2;
            n.pitch =
                static_cast<int16_t>(static_cast<int>(random() % pitch_span) - pitch_span / 2);
            n.duration = i;  // arrival number
            insert_note(*notes, &n);
            order.push_back(i);
        }
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
            const NoteNode& a = notes->note_pool[x];
            const NoteNode& b = notes->note_pool[y];
            return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
        });
        const NoteNode* n = notes->list_head.next;
        const NoteNode* prev = &notes->list_head;
        for (int i : order) {
            ASSERT_NE(n, nullptr);
            ASSERT_EQ(n->duration, i) << "round " << round;
            ASSERT_EQ(n->prev, prev);
            prev = n;
            n = n->next;
        }
        EXPECT_EQ(n, nullptr);
        EXPECT_EQ(notes->list_tail, prev);
    }
}

}  // namespace
}  // namespace convert_test
