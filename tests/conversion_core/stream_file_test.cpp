// The stream file: header layout, note records, lists per staff, and a failed write.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <random>

#include "convert_fixture.h"

namespace convert_test {
namespace {

// The three names, clefs and distinct numbers let each field be told apart in the output. The
// negative key signature shows how a sign is stored, and the last two names carry a digit in their
// eighth byte, after two zeros, so a copy that stopped at the first zero would lose it.
StreamHeader sample_header() {
    StreamHeader h{};
    h.staff_count = 3;
    h.staves_per_page = 10;
    h.bars_per_line = 4;
    h.beat = 4;
    h.key_signature = -5;
    h.time_numerator = 6;
    h.time_denominator = 8;
    const uint8_t clefs[3] = {'t', 't', 'b'};
    std::memcpy(h.staff_clefs, clefs, 3);
    const uint8_t names[3][8] = {{'F', 'l', 'u', 't', 'e', 0, 0, 0},
                                 {'P', 'i', 'a', 'n', 'o', 0, 0, '1'},
                                 {'P', 'i', 'a', 'n', 'o', 0, 0, '2'}};
    std::memcpy(h.staff_names, names, sizeof names);
    std::memset(h.unused, 0x5A, sizeof h.unused);  // never written
    return h;
}

// The numbers are 16-bit with the low byte first: -5 becomes FB FF. Seven of them fill bytes 0 to
// 13, clefs start at 14, and names start at 38 with 8 bytes each.
TEST(StreamHeaderLayout, FieldsInFileOrder) {
    uint8_t out[stream_header_size];
    // Filling the buffer with 0xEE first makes the zero checks below meaningful: a byte the
    // encoder skipped would still read 0xEE.
    std::memset(out, 0xEE, sizeof out);
    encode_stream_header(sample_header(), out);
    const Bytes expected_start = {3, 0, 10, 0, 4, 0, 4, 0, 0xFB, 0xFF, 6, 0, 8, 0, 't', 't', 'b'};
    EXPECT_EQ(Bytes(out, out + expected_start.size()), expected_start);
    for (int i = 17; i < 38; ++i) EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(Bytes(out + 38, out + 62),
              (Bytes{'F', 'l', 'u', 't',  'e', 0,   0,   0,   'P', 'i', 'a', 'n',
                     'o', 0,   0,   0x31, 'P', 'i', 'a', 'n', 'o', 0,   0,   0x32}));
    // This range takes in the name slots of staves that are not in use and the tail of the header,
    // where the 0x5A bytes of the sample must not show up.
    for (int i = 62; i < 254; ++i) EXPECT_EQ(out[i], 0) << i;
}

class StreamFileTest : public ConvertTest {};

TEST_F(StreamFileTest, OneNoteExactBytes) {
    Events e;
    e.w.note_on(0, 0, 60, 100).note_off(120, 0, 60);
    TexturePattern p{};
    p.blocks[0] = e.block();
    ASSERT_TRUE(open_input(one_pattern_file(p, 120, 1)));
    c().stream_header = sample_header();
    c().track_staves[0] = 1;
    ASSERT_TRUE(write_stream_file(c(), input_, "out.str"));
    Bytes expected(254);
    encode_stream_header(sample_header(), expected.data());
    // A record is ten bytes: pitch in two, start in four, duration in four, low byte first. Note
    // 60 is pitch 0, and 120 ticks of 21 units give 2520, which is D8 09 00 00. Ten FF bytes end
    // the list.
    const Bytes lists = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD8, 0x09, 0x00, 0x00,
                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    expected.insert(expected.end(), lists.begin(), lists.end());
    EXPECT_EQ(read_bytes("out.str"), expected);
}

// Four tracks: 0 holds notes on both sides of note 60, 1 one note, 2 and 3 nothing.
TEST_F(StreamFileTest, ListsFollowTheStaves) {
    // Event times are deltas from the event before. Notes 60 and 59 sound from tick 0 to 10, then
    // 72 and 48 from tick 15 to 25, hence start 315 and duration 210.
    Events e0, e1;
    e0.w.note_on(0, 0, 60, 90).note_on(0, 0, 59, 90).note_off(10, 0, 60).note_off(0, 0, 59);
    e0.w.note_on(5, 0, 72, 90).note_on(0, 0, 48, 90).note_off(10, 0, 72).note_off(0, 0, 48);
    e1.w.note_on(0, 0, 67, 90).note_off(120, 0, 67);
    TexturePattern p{};
    p.blocks[0] = e0.block();
    p.blocks[1] = e1.block();
    const TexturePlan plan = one_pattern_file(p, 120, 4);
    // With two staves the upper list is written first and takes pitch 0 and above; -1 is the first
    // pitch to go to the lower list.
    const NoteList upper{{0, 0, 210}, {12, 315, 210}}, lower{{-1, 0, 210}, {-12, 315, 210}};
    const NoteList all{{-1, 0, 210}, {0, 0, 210}, {-12, 315, 210}, {12, 315, 210}};
    const NoteList one{{7, 0, 2520}};
    struct Case {
        const char* what;
        std::initializer_list<int16_t> staves;
        std::vector<NoteList> lists;
    };
    const Case cases[] = {
        {"one staff each", {1, 1, 1, 1}, {all, one, {}, {}}},
        {"two staves split at pitch 0", {2, 1, 0, 0}, {upper, lower, one}},
        {"two empty staves", {0, 0, 2, 0}, {{}, {}}},
        {"tracks without staff", {0, 1, 0, 0}, {one}},
        {"other counts write nothing", {3, -1, 1, 0}, {{}}},
        {"no staves", {0, 0, 0, 0}, {}},
    };
    for (const Case& tc : cases) {
        ASSERT_TRUE(open_input(plan));
        EXPECT_EQ(convert(tc.staves), tc.lists) << tc.what;
    }
}

// A staff on a row beyond the file's tracks gets an empty list, so the lists stay with
// their staves.
TEST_F(StreamFileTest, StavesBeyondTheFilesTracksGetEmptyLists) {
    Events e0, e1;
    e0.w.note_on(0, 0, 60, 90).note_off(120, 0, 60);
    e1.w.note_on(0, 0, 62, 90).note_off(120, 0, 62);
    TexturePattern p{};
    p.blocks[0] = e0.block();
    p.blocks[1] = e1.block();
    ASSERT_TRUE(open_input(one_pattern_file(p, 120, 2)));
    const NoteList n0{{0, 0, 2520}}, n1{{2, 0, 2520}};
    // Track 0 gives n0 and track 1 has no staff. The rows after them ask for 2, 1 and 1 staves
    // without having a track, which makes four empty lists.
    EXPECT_EQ(convert({1, 0, 2, 1, 0, 1}), (std::vector<NoteList>{n0, {}, {}, {}, {}}));
    ASSERT_TRUE(open_input(one_pattern_file(p, 120, 2)));
    EXPECT_EQ(convert({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}),
              (std::vector<NoteList>{n1, {}, {}}));
}

TEST_F(StreamFileTest, TwelveStavesWithTenPerPage) {
    Events e[12];
    TexturePattern p{};
    for (int t = 0; t < 12; ++t) {
        e[t].w.note_on(static_cast<uint32_t>(t), 0, static_cast<uint8_t>(50 + t), 90)
            .note_off(1, 0, static_cast<uint8_t>(50 + t));
        p.blocks[t] = e[t].block();
    }
    ASSERT_TRUE(open_input(one_pattern_file(p, 120, 12)));
    c().stream_header = sample_header();
    // The header count is stored as given and does not limit the lists: it says 10 here, while
    // twelve lists follow.
    c().stream_header.staff_count = 10;
    const auto lists = convert();
    const Bytes data = read_bytes("out.str");
    EXPECT_EQ(data[0], 10);
    EXPECT_EQ(data[1], 0);
    ASSERT_EQ(lists.size(), 12u);
    for (int t = 0; t < 12; ++t)
        EXPECT_EQ(lists[t], (NoteList{{static_cast<int16_t>(t - 10), t * 21, 21}}));
}

// Only compare the results of two calls with each other. Names that start with a dot, such as
// .tmp, are counted as well, so a leftover hidden file changes the result.
int count_directory_entries() {
    int n = 0;
    DIR* d = opendir(".");
    while (dirent* entry = readdir(d)) n += entry->d_name[0] != '.' || entry->d_name[1] > '.';
    closedir(d);
    return n - 1;  // ".."
}

// A stream file that cannot be created or completed is reported, and an earlier stream
// file of that name stays as it was. The file (four tracks of 2000 notes) spans several
// fills of the output buffer: a write fails at the first of them or at a later one.
TEST_F(StreamFileTest, FailedWriteKeepsTheEarlierFile) {
    Events e;
    // The next note-on has delta 0, so notes follow each other without a gap and note i starts at
    // 21 * i.
    for (int i = 0; i < 2000; ++i) e.w.note_on(0, 0, 60, 90).note_off(1, 0, 60);
    TexturePattern p{};
    for (int t = 0; t < 4; ++t) p.blocks[t] = e.block();
    ASSERT_TRUE(open_input(one_pattern_file(p, 120, 4)));
    for (int t = 0; t < 4; ++t) c().track_staves[t] = 1;
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    ASSERT_TRUE(write_bytes("out.str", earlier));
    const int entries = count_directory_entries();

    EXPECT_FALSE(write_stream_file(c(), input_, "missing\\out.str"));

    // Files may not grow beyond the limit: the stream file's writes fail part way.
    for (const rlim_t limit : {rlim_t{4096}, rlim_t{40000}}) {
        // The complete file has 80294 bytes, so both limits cut it short: 4096 within the first
        // list, 40000 within the second, which ends at byte 40274.
        struct rlimit saved;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit small = saved;
        // Only the soft limit is lowered, because an unprivileged process could not raise the hard
        // limit again.
        small.rlim_cur = limit;
        // By default SIGXFSZ ends the process. When it is ignored, the write that passes the limit
        // returns an error, which the converter can report.
        signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = write_stream_file(c(), input_, "out.str");
        // The limit is lifted before anything is checked, so that it cannot cut off output of the
        // test itself.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, SIG_DFL);
        EXPECT_FALSE(written) << limit;
        EXPECT_EQ(read_bytes("out.str"), earlier) << limit;
        EXPECT_EQ(count_directory_entries(), entries) << limit;  // no temporary file left
    }

    // A read-only earlier file must be refused too. POSIX would let a rename replace it, since
    // that needs write permission on the directory and not on the file.
    chmod("out.str", 0444);
    EXPECT_FALSE(write_stream_file(c(), input_, "out.str"));
    EXPECT_EQ(read_bytes("out.str"), earlier);
    chmod("out.str", 0644);

    // With room again, the same conversion replaces the earlier file, every note in place.
    ASSERT_TRUE(write_stream_file(c(), input_, "out.str"));
    const Bytes data = read_bytes("out.str");
    // Each of the four lists holds 2000 records and one terminator of the same size, after the 254
    // bytes of the header.
    EXPECT_EQ(data.size(), 254u + 4 * 2001 * 10);
    NoteList notes;
    for (int i = 0; i < 2000; ++i) notes.push_back({0, 21 * i, 21});
    EXPECT_EQ(stream_lists(data), (std::vector<NoteList>(4, notes)));
}

}  // namespace
}  // namespace convert_test

namespace convert_test {
namespace {

TEST_F(StreamFileTest, TheInputFileIsNeverReplacedByItsStreamFile) {
    Events e;
    e.w.note_on(0, 0, 60, 100).note_off(120, 0, 60);
    TexturePattern p{};
    p.blocks[0] = e.block();
    const Bytes song = texture_bytes(one_pattern_file(p, 120, 1));
    ASSERT_TRUE(open_input(song));
    c().track_staves[0] = 1;
    // The same file under the stream name: refused, both names keep the song.
    std::filesystem::create_hard_link(input_name(), "self.str");
    // The upper-case name must reach the lower-case file. Input and output names differ, so
    // comparing names is not enough to notice that both lead to the same file.
    EXPECT_FALSE(write_stream_file(c(), input_, "SELF.STR"));
    EXPECT_EQ(read_bytes(input_name()), song);
    EXPECT_EQ(read_bytes("self.str"), song);
    // A link to the input under the stream name is replaced itself.
    std::filesystem::create_symlink(input_name(), "link.str");
    // Writing through the link would overwrite the song. The link has to give way to a regular
    // file, here a header, one note and a terminator.
    ASSERT_TRUE(write_stream_file(c(), input_, "link.str"));
    EXPECT_FALSE(std::filesystem::is_symlink("link.str"));
    EXPECT_EQ(read_bytes("link.str").size(), 254u + 20);
    EXPECT_EQ(read_bytes(input_name()), song);
}

// Damaged files of every kind: whatever the bytes, the conversion completes and writes one
// list per staff, each ended by its terminator.
TEST_F(StreamFileTest, DamagedFilesStillGiveOneListPerStaff) {
    Events e[3];
    TexturePattern patterns[2];
    for (int t = 0; t < 3; ++t) {
        for (int k = 0; k < 20; ++k) {
            e[t].w.note_on(5, 0, static_cast<uint8_t>(40 + k + t), 90).message(1, 0xB0, 7, 1);
            e[t].w.note_off_running(7, static_cast<uint8_t>(40 + k + t), 0).spacer();
        }
        patterns[0].blocks[t] = patterns[1].blocks[t] = e[t].block();
    }
    // The second pattern gets number 9, and the second of three plays below asks for it, so a song
    // build has to look up patterns by number.
    patterns[1].number = 9;
    TexturePattern& first = patterns[0];
    TexturePlan plan = one_pattern_file(first, 96, 3);
    plan.patterns = patterns;
    plan.pattern_count = song_build ? 2 : 1;
    plan.play_count = 3;
    plan.play_list[1] = 9;
    const Bytes good = texture_bytes(plan);
    // The seed is fixed and the standard defines the sequence of mt19937, so the round number in a
    // failure message leads back to the same damaged bytes.
    std::mt19937 random(77);
    for (int round = 0; round < 300; ++round) {
        Bytes bad = good;
        const int changes = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < changes; ++i) {
            // Mostly past the header, so that most files are accepted.
            const size_t at = random() % 4 == 0 ? random() % 32 : 32 + random() % (bad.size() - 32);
            bad[at] = static_cast<uint8_t>(random());
        }
        // Every fifth file is also cut to a random length, which can be zero.
        if (round % 5 == 0) bad.resize(random() % bad.size());
        ASSERT_TRUE(write_bytes(input_name(), bad));
        if (input_ >= 0) dos_close(input_);
        input_ = dos_open(input_name());
        ASSERT_GE(input_, 0);
        // Refusing a damaged header is a valid outcome. The guarantee of one list per staff starts
        // once the header is accepted.
        if (!read_file_header(c(), input_)) continue;
        if (song_build) {
            read_song_tables(c(), input_);
        } else {
            read_track_records(c(), input_);
        }
        // Counts of 0, 1 and 2 each add that many lists, including on rows past the tracks of the
        // file, so the sum does not depend on what the damage did to the track count.
        int expected_lists = 0;
        for (int t = 0; t < 24; ++t) {
            c().track_staves[t] = static_cast<int16_t>(random() % 3);
            expected_lists += c().track_staves[t];
        }
        ASSERT_TRUE(write_stream_file(c(), input_, "out.str")) << "round " << round;
        const auto lists = stream_lists(read_bytes("out.str"));
        ASSERT_EQ(static_cast<int>(lists.size()), expected_lists) << "round " << round;
        for (const NoteList& list : lists) {
            // Equal start and pitch are allowed, as two notes may coincide; only a step backwards
            // is an error.
            for (size_t i = 1; i < list.size(); ++i) {
                ASSERT_TRUE(
                    list[i - 1].start < list[i].start ||
                    (list[i - 1].start == list[i].start && list[i - 1].pitch <= list[i].pitch))
                    << "round " << round;
            }
            // Zero is a valid duration, for a note that ends on the tick it began.
            for (const Note& n : list) ASSERT_GE(n.duration, 0) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace convert_test
