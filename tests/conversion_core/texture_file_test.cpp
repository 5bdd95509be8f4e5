// Texture files: the header test, the tables, the pattern index and the play list walk.
#include "convert_fixture.h"

namespace convert_test {
namespace {

// A raw 32-byte header (or a shorter start of one).
Bytes header_bytes(uint8_t version, uint8_t mark, uint8_t resolution, uint8_t tracks, uint8_t plays,
                   size_t length = 32) {
    // The vector gets its full 32 bytes first, so the write to byte 30 stays in range even for a
    // 31-byte case; the cut to the wanted length comes last.
    Bytes h(32, 0);
    h[0] = version;
    h[2] = resolution;
    h[4] = tracks;
    h[5] = plays;
    h[30] = mark;
    h.resize(length);
    return h;
}

// One header and the verdict expected from each build. The two verdicts differ in a single row,
// the one with 100 play-list entries, because the pattern build does not apply the limit of 99.
struct HeaderCase {
    const char* what;
    Bytes bytes;
    bool song_accepts;
    bool pattern_accepts;
};

class HeaderTest : public ConvertTest {};

// The rows pin down the rule: byte 30 must be 0x54 unless the version is 1, the resolution must
// not be 0, the track count may be at most 24, and all 32 bytes must be there. Limits are tried on
// both sides, such as 24 and 25 tracks or 99 and 100 entries.
TEST_F(HeaderTest, AcceptanceAndRefusals) {
    const HeaderCase cases[] = {
        {"format mark, version 0", header_bytes(0, 0x54, 120, 2, 1), true, true},
        {"format mark, version 7", header_bytes(7, 0x54, 96, 2, 1), true, true},
        {"version 1 without mark", header_bytes(1, 0x00, 120, 2, 1), true, true},
        {"version 1, other mark", header_bytes(1, 0x53, 120, 2, 1), true, true},
        {"neither", header_bytes(0, 0x00, 120, 2, 1), false, false},
        {"version 2, mark 0x74", header_bytes(2, 0x74, 120, 2, 1), false, false},
        {"resolution 0", header_bytes(0, 0x54, 0, 2, 1), false, false},
        {"24 tracks", header_bytes(0, 0x54, 120, 24, 1), true, true},
        {"25 tracks", header_bytes(0, 0x54, 120, 25, 1), false, false},
        {"255 tracks", header_bytes(1, 0x54, 120, 255, 1), false, false},
        {"99 play-list entries", header_bytes(0, 0x54, 120, 1, 99), true, true},
        {"100 play-list entries", header_bytes(0, 0x54, 120, 1, 100), false, true},
        {"31 bytes", header_bytes(0, 0x54, 120, 1, 1, 31), false, false},
        {"empty file", Bytes{}, false, false},
    };
    for (const HeaderCase& hc : cases) {
        // Each case overwrites the same input file, so the handle of the case before has to be
        // closed by then.
        ASSERT_TRUE(write_bytes(input_name(), hc.bytes));
        const int16_t h = dos_open(input_name());
        ASSERT_GE(h, 0);
        // The constant for the build under test picks the column of the table, so one table serves
        // both programs.
        EXPECT_EQ(read_file_header(c(), h), song_build ? hc.song_accepts : hc.pattern_accepts)
            << hc.what;
        dos_close(h);
    }
}

// The reader has to seek to offset 0 itself. If it went on from byte 5, it would find 27 bytes
// instead of 32 and take its fields from the wrong places.
TEST_F(HeaderTest, ReadsFromTheStartOfTheFile) {
    ASSERT_TRUE(write_bytes(input_name(), header_bytes(0, 0x54, 120, 3, 2)));
    const int16_t h = dos_open(input_name());
    uint8_t skip[5];
    dos_read(h, skip, 5);
    EXPECT_TRUE(read_file_header(c(), h));
    // The track count stands in byte 4, inside the five bytes already consumed above, so a value
    // of 3 shows that the header was read again from its start.
    EXPECT_EQ(c().file.header.track_count(), 3);
    dos_close(h);
}

// Song files: play list, pattern map and the walk through the play list.
#ifdef CONVERTER_KIND_SONG

// Pattern `number` with one note of `note` on track 0 at tick 0 lasting 120 ticks, and
// 600 ticks in all.
struct MarkedPattern {
    // The event bytes and the pattern made from them are kept side by side, so they live equally
    // long.
    Events events;
    TexturePattern pattern;
    MarkedPattern(uint8_t number, uint8_t note) {
        // The note takes 120 ticks and the two spacers make up the remaining 480, 240 each. At
        // resolution 120 a tick is 2520 / 120 = 21 time units, so the note lasts 2520 and the next
        // play-list entry starts at 600 * 21 = 12600.
        events.w.note_on(0, 0, note, 100).note_off(120, 0, note).spacer().spacer();
        pattern.number = number;
        pattern.blocks[0] = events.block();
    }
};

class SongTablesTest : public ConvertTest {};

// Version 1 stores 8 bytes for a play-list entry, the other versions tried here 16. The size
// shifts all that follows, so a wrong one would spoil both the later entries and the place where
// the event data starts.
TEST_F(SongTablesTest, PlayListEntrySizeFollowsTheVersion) {
    MarkedPattern p0(0, 60), p1(1, 62);
    const TexturePattern patterns[] = {p0.pattern, p1.pattern};
    for (uint8_t version : {0, 1, 2}) {
        TexturePlan plan = texture_song(120, 2);
        plan.version = version;
        plan.patterns = patterns;
        plan.pattern_count = 2;
        plan.play_count = 3;
        plan.play_list[0] = 1;
        plan.play_list[1] = 0;
        plan.play_list[2] = 1;
        const auto lists = convert_file(plan);
        const uint32_t entry = version == 1 ? 8 : 16;
        // The sum is the header, two track records, three play-list entries and one 16-byte record
        // for each of the two patterns: 32 + 32 + 24 + 32 = 120 for version 1, and 144 with
        // 16-byte entries.
        EXPECT_EQ(c().file.data_start, 32 + 2 * 16 + 3 * entry + 2 * 16) << int(version);
        EXPECT_EQ(c().file.play_length, 3);
        // The first byte of an entry holds the pattern number, whatever the size of the entry.
        EXPECT_EQ(c().file.play_list[0][0], 1);
        EXPECT_EQ(c().file.play_list[1][0], 0);
        EXPECT_EQ(c().file.play_list[2][0], 1);
        ASSERT_EQ(lists.size(), 2u);
        // Pitches count from note 60, so notes 62, 60 and 62 come out as 2, 0 and 2. Each pattern
        // moves the clock on by 600 ticks, which gives the starts 0, 12600 and 25200.
        EXPECT_EQ(lists[0], (NoteList{{2, 0, 2520}, {0, 12600, 2520}, {2, 25200, 2520}}))
            << int(version);
        // Neither pattern has a block for track 1, yet the track still gets a list of its own, an
        // empty one.
        EXPECT_TRUE(lists[1].empty());
    }
}

// Two files are opened one after the other with the same converter state. The five names of the
// first must not show through in slots that the second file, with two tracks, does not fill.
TEST_F(SongTablesTest, TrackRecordSlotsBeyondTheFileAreCleared) {
    TexturePattern p{};
    TexturePlan big = one_pattern_file(p, 120, 5);
    for (int t = 0; t < 5; ++t) set_track_name(big, t, "Long name");
    ASSERT_TRUE(open_input(big));
    TexturePlan small = one_pattern_file(p, 120, 2);
    set_track_name(small, 0, "Bass");
    set_track_name(small, 1, "Keys");
    ASSERT_TRUE(open_input(small));
    EXPECT_STREQ(reinterpret_cast<const char*>(c().track_records[0].bytes), "Bass");
    EXPECT_STREQ(reinterpret_cast<const char*>(c().track_records[1].bytes), "Keys");
    // Slots 2 to 4 were filled by the first file; the loop goes on to slot 23 to cover the whole
    // table.
    for (int t = 2; t < 24; ++t) {
        for (uint8_t b : c().track_records[t].bytes) ASSERT_EQ(b, 0) << t;
    }
}

// The map has one bit for each of 96 patterns, and a clear bit means the pattern is present.
// Pattern n is bit n % 8 of byte n / 8: pattern 42 is bit 2 of byte 5, so that byte is 0xFB.
struct MapCase {
    const char* what;
    uint8_t map[12];
    int only_present;  // -1: none
};

TEST_F(SongTablesTest, PatternMap) {
    const MapCase cases[] = {
        {"pattern 0 only",
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         0},
        {"pattern 95 only",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
         95},
        {"pattern 42 only",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         42},
        {"all empty", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
    };
    for (const MapCase& mc : cases) {
        // With no pattern present the number falls back to 0. The play list then names pattern 0
        // twice, although the map marks it empty and the file holds no pattern at all.
        MarkedPattern p(static_cast<uint8_t>(mc.only_present < 0 ? 0 : mc.only_present), 64);
        TexturePattern pattern = p.pattern;
        TexturePlan plan = texture_song(120, 1);
        plan.empty_map_given = true;
        // The twelve bytes come straight from the table, so the bit order expected of the reader
        // is spelled out by the test.
        std::memcpy(plan.empty_patterns, mc.map, 12);
        plan.patterns = &pattern;
        plan.pattern_count = mc.only_present < 0 ? 0 : 1;
        plan.play_count = 2;
        plan.play_list[0] = pattern.number;
        plan.play_list[1] = pattern.number;
        const auto lists = convert_file(plan);
        for (int n = 0; n < 96; ++n) {
            EXPECT_EQ(pattern_is_present(c(), n), n == mc.only_present) << mc.what << " " << n;
        }
        // Numbers just outside 0 to 95 count as not present; they have no bit in the map.
        EXPECT_FALSE(pattern_is_present(c(), 96));
        EXPECT_FALSE(pattern_is_present(c(), -1));
        const uint32_t end_of_play_list = 32 + 16 + 2 * 16;
        // A record follows the play list for a pattern that is present and for no other, so the
        // data starts at 96 with one pattern and at 80 with none.
        const uint32_t data_start = end_of_play_list + (mc.only_present < 0 ? 0 : 16);
        EXPECT_EQ(c().file.data_start, data_start) << mc.what;
        // The one present pattern begins right at the data start, and absent patterns hold that
        // same offset, so all 96 entries agree. An offset alone therefore does not tell whether a
        // pattern exists.
        for (int n = 0; n < 96; ++n) ASSERT_EQ(c().file.pattern_offset[n], data_start) << n;
        ASSERT_EQ(lists.size(), 1u);
        if (mc.only_present < 0) {
            EXPECT_TRUE(lists[0].empty()) << mc.what;
        } else {
            EXPECT_EQ(lists[0], (NoteList{{4, 0, 2520}, {4, 12600, 2520}})) << mc.what;
        }
    }
}

// Three patterns with gaps between their numbers show that the index adds up the sizes of the
// patterns that are present and skips the rest.
TEST_F(SongTablesTest, PatternIndexSumsThePresentPatternsBefore) {
    Events e[3][2];
    TexturePattern patterns[3];
    const uint8_t numbers[3] = {3, 17, 80};
    for (int i = 0; i < 3; ++i) {
        patterns[i].number = numbers[i];
        for (int t = 0; t < 2; ++t) {
            // Block t of pattern i gets i + t + 1 note pairs of 8 bytes each. The patterns thus
            // differ in size, and a sum over the wrong ones would show.
            for (int k = 0; k <= i + t; ++k) e[i][t].w.note_on(0, 0, 60, 1).note_off(1, 0, 60);
            patterns[i].blocks[t] = e[i][t].block();
        }
    }
    TexturePlan plan = texture_song(120, 2);
    plan.patterns = patterns;
    plan.pattern_count = 3;
    ASSERT_TRUE(open_input(plan));
    // The tables read by opening the file must be in place first, since the index is built from
    // the pattern map, the track count and the data start.
    build_pattern_index(c(), input_);
    const uint32_t base = 32 + 2 * 16 + 3 * 16;
    // Building the index reads through the file, and afterwards the position has to be back at the
    // first block.
    EXPECT_EQ(dos_seek(input_, 0, from_current), static_cast<int32_t>(base));
    uint32_t offset = base;
    for (int n = 0, i = 0; n < 96; ++n) {
        if (i < 3 && n == numbers[i]) {
            EXPECT_EQ(c().file.pattern_offset[n], offset) << n;
            EXPECT_EQ(c().file.track_offset[n][0], 0u);
            // Track offsets count from the start of their pattern. The 2 is the byte count stored
            // in front of each block.
            EXPECT_EQ(c().file.track_offset[n][1], e[i][0].w.length + 2);
            // With base 112, pattern 3 takes 8 + 16 + 4 = 28 bytes, so pattern 17 starts at 140;
            // that one takes 16 + 24 + 4 = 44, so pattern 80 starts at 184.
            offset += e[i][0].w.length + e[i][1].w.length + 4;
            ++i;
        } else {
            EXPECT_EQ(c().file.pattern_offset[n], base) << n;
        }
    }
}

// Play-list entries that contribute nothing leave the clock where it is; a pattern named
// twice is read again at its later place.
TEST_F(SongTablesTest, PlayListWalk) {
    MarkedPattern p0(0, 60), p2(2, 67);
    const TexturePattern patterns[] = {p0.pattern, p2.pattern};
    // A play list and the notes it should give on track 0, where pattern 0 sounds as pitch 0 and
    // pattern 2 as pitch 7.
    struct Walk {
        const char* what;
        std::vector<uint8_t> play;
        NoteList expected;
    };
    // In the third row the numbers 96 and 255 take no time, so pattern 2 starts at 12600, directly
    // after pattern 0. Patterns 1 and 95 in the fourth row are valid numbers without data and are
    // passed over the same way.
    const Walk walks[] = {
        {"no entries", {}, {}},
        {"pattern named twice", {0, 0}, {{0, 0, 2520}, {0, 12600, 2520}}},
        {"pattern above 95", {0, 96, 255, 2}, {{0, 0, 2520}, {7, 12600, 2520}}},
        {"empty pattern", {1, 0, 95, 0}, {{0, 0, 2520}, {0, 12600, 2520}}},
        {"all places",
         {2, 0, 2, 0},
         {{7, 0, 2520}, {0, 12600, 2520}, {7, 25200, 2520}, {0, 37800, 2520}}},
    };
    for (const Walk& w : walks) {
        TexturePlan plan = texture_song(120, 2);
        plan.patterns = patterns;
        plan.pattern_count = 2;
        plan.play_count = static_cast<uint8_t>(w.play.size());
        for (size_t j = 0; j < w.play.size(); ++j) plan.play_list[j] = w.play[j];
        const auto lists = convert_file(plan);
        ASSERT_EQ(lists.size(), 2u) << w.what;
        EXPECT_EQ(lists[0], w.expected) << w.what;
        EXPECT_TRUE(lists[1].empty()) << w.what;
    }
}

// The last two arguments are the track and the place in the play list, and the result is the
// length of the block in bytes. Zero stands for every kind of entry without data, so a caller need
// not tell the kinds apart.
TEST_F(SongTablesTest, SeekTrackBlockGivesZeroForEntriesWithoutData) {
    MarkedPattern p0(0, 60);
    TexturePattern pattern = p0.pattern;
    TexturePlan plan = one_pattern_file(pattern, 120, 1);
    plan.play_count = 4;
    plan.play_list[1] = 96;
    plan.play_list[2] = 5;  // empty
    ASSERT_TRUE(open_input(plan));
    build_pattern_index(c(), input_);
    EXPECT_EQ(seek_track_block(c(), input_, 0, 0), p0.events.w.length);
    EXPECT_EQ(seek_track_block(c(), input_, 0, 1), 0);
    EXPECT_EQ(seek_track_block(c(), input_, 0, 2), 0);
    EXPECT_EQ(seek_track_block(c(), input_, 1, 0), 0);  // no such track
    EXPECT_EQ(seek_track_block(c(), input_, 0, 4), 0);  // beyond the play list
    // Entry 3 names pattern 0 again. The full length after four refused requests shows that they
    // leave nothing behind that disturbs a later seek.
    EXPECT_EQ(seek_track_block(c(), input_, 0, 3), p0.events.w.length);
}

// Blocks of 32768 bytes and more, and a pattern whose last block starts far beyond 32767
// bytes after its first, are found exactly.
TEST_F(SongTablesTest, LargeBlocksAndPatterns) {
    Events filler[2][2], last[2];
    TexturePattern patterns[2];
    // These are the filler sizes before the closing note, which adds 4 bytes for its note-on and 3
    // for its running note-off. The last block thus comes to 65535 bytes, the most a two-byte
    // count can hold.
    const uint32_t sizes[2][2] = {{40000, 65000}, {33000, 65535 - 7}};
    for (int i = 0; i < 2; ++i) {
        // The numbers 0 and 50 leave a wide gap of absent patterns between the two.
        patterns[i].number = static_cast<uint8_t>(i * 50);
        for (int t = 0; t < 2; ++t) {
            // Bytes in the timing position that leave the clock alone, then a note.
            while (filler[i][t].w.length < sizes[i][t]) filler[i][t].w.system(0xFE);
            filler[i][t].w.note_on(10, 0, static_cast<uint8_t>(50 + i * 10 + t), 90);
            filler[i][t].w.note_off_running(120, static_cast<uint8_t>(50 + i * 10 + t), 0);
            patterns[i].blocks[t] = filler[i][t].block();
        }
        last[i]
            .w.note_on(0, 0, static_cast<uint8_t>(70 + i), 90)
            .note_off(240, 0, static_cast<uint8_t>(70 + i));
        patterns[i].blocks[2] = last[i].block();
    }
    EXPECT_GT(filler[0][0].w.length, 32768u);
    TexturePlan plan = texture_song(120, 3);
    plan.patterns = patterns;
    plan.pattern_count = 2;
    plan.play_count = 2;
    plan.play_list[0] = 50;
    plan.play_list[1] = 0;
    const auto lists = convert_file(plan);
    // Track 2 starts after 40007 + 2 + 65007 + 2 = 105018 bytes, more than 16 bits can express.
    EXPECT_GT(c().file.track_offset[0][2], 65536u);
    ASSERT_EQ(lists.size(), 3u);
    // Pattern 50 lasts 130 ticks on tracks 0 and 1 and 240 on track 2.
    EXPECT_EQ(lists[0], (NoteList{{0, 210, 2520}, {-10, 2730 + 210, 2520}}));
    EXPECT_EQ(lists[1], (NoteList{{1, 210, 2520}, {-9, 2730 + 210, 2520}}));
    // Each track runs on its own clock. Track 2 enters the second pattern at 240 * 21 = 5040,
    // while tracks 0 and 1 enter it at 130 * 21 = 2730.
    EXPECT_EQ(lists[2], (NoteList{{11, 0, 5040}, {10, 5040, 5040}}));
}

TEST_F(SongTablesTest, TrackCountZeroReadsNoRecordsOrBlocks) {
    TexturePattern p{};
    TexturePlan plan = one_pattern_file(p, 120, 0);
    plan.play_count = 2;
    ASSERT_TRUE(open_input(plan));
    // The sum has no track records in it, just the header, two play-list entries and one pattern
    // record.
    EXPECT_EQ(c().file.data_start, 32u + 2 * 16 + 16);
    EXPECT_TRUE(write_stream_file(c(), input_, "out.str"));
    // 254 bytes are the stream header alone. Without tracks there are no note lists, not even
    // empty ones with their end marks.
    EXPECT_EQ(read_bytes("out.str").size(), 254u);
}

#endif  // CONVERTER_KIND_SONG

#ifdef CONVERTER_KIND_PATTERN

// Track t holds t + 1 notes at pitch t, so a block read from the wrong place or for the wrong
// track would change a length or a pitch in the lists below.
TEST_F(ConvertTest, PatternFileBlocksFollowEachOther) {
    Events e[3];
    TexturePattern p{};
    for (int t = 0; t < 3; ++t) {
        for (int k = 0; k <= t; ++k)
            e[t].w.note_on(0, 0, static_cast<uint8_t>(60 + t), 80)
                .note_off(120, 0, static_cast<uint8_t>(60 + t));
        p.blocks[t] = e[t].block();
    }
    std::memset(p.record, 0x90, sizeof p.record);  // would read as note-ons if not skipped
    TexturePlan plan = one_pattern_file(p, 120, 3);
    const auto lists = convert_file(plan);
    // A pattern file has no play list, and its data start counts the header and the three track
    // records: 80.
    EXPECT_EQ(c().file.data_start, 32u + 3 * 16);
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[0], (NoteList{{0, 0, 2520}}));
    EXPECT_EQ(lists[1], (NoteList{{1, 0, 2520}, {1, 2520, 2520}}));
    EXPECT_EQ(lists[2], (NoteList{{2, 0, 2520}, {2, 2520, 2520}, {2, 5040, 2520}}));
}

TEST_F(ConvertTest, PatternFileWithTrackCountZero) {
    TexturePattern p{};
    TexturePlan plan = one_pattern_file(p, 120, 0);
    ASSERT_TRUE(open_input(plan));
    // With no tracks there are no records either, so the data start falls directly behind the
    // header.
    EXPECT_EQ(c().file.data_start, 32u);
    EXPECT_TRUE(write_stream_file(c(), input_, "out.str"));
    EXPECT_EQ(read_bytes("out.str").size(), 254u);
}

#endif  // CONVERTER_KIND_PATTERN

// A truncated file: the tables, blocks and tracks end where the bytes end, and the
// conversion completes with what is there.
TEST_F(ConvertTest, TruncatedFileConvertsWhatIsThere) {
    Events e0, e1;
    // This writer call and the next make one block of 15 bytes: a note with a full note-off, then
    // one whose note-off uses running status and saves the status byte.
    e0.w.note_on(0, 0, 60, 90).note_off(120, 0, 60);          // 8 bytes
    e0.w.note_on(0, 0, 62, 90).note_off_running(120, 62, 0);  // 7 bytes
    e1.w.note_on(0, 0, 64, 90).note_off(120, 0, 64);
    TexturePattern p{};
    p.blocks[0] = e0.block();
    p.blocks[1] = e1.block();
    TexturePlan plan = one_pattern_file(p, 120, 2);
    set_track_name(plan, 0, "One");
    set_track_name(plan, 1, "Two");
    const uint32_t size = texture_file_size(plan);
    // Going back from the end of the file, the second block takes 2 + 8 bytes and the first one's
    // events 15, which makes this offset right in both builds, whatever tables come before.
    const uint32_t block0 = size - (2 + e1.w.length) - e0.w.length;  // first event byte
    const NoteList n60{{0, 0, 2520}}, n62{{2, 2520, 2520}}, n64{{4, 0, 2520}};
    // A cut is the length the file keeps, with the notes and the name of track 1 that should
    // survive it.
    struct Cut {
        const char* what;
        uint32_t at;
        NoteList track0, track1;
        const char* name1;
    };
    // A note counts once its note-off is complete. At block0 + 13 the note-on of 62 is whole but
    // just one byte of its 3-byte note-off is left, so note 60 alone remains. A cut in a block's
    // count takes the entire block away.
    const Cut cuts[] = {
        {"whole file", size, {n60[0], n62[0]}, n64, "Two"},
        {"in the last note-off", size - 1, {n60[0], n62[0]}, {}, "Two"},
        {"before the second block's data", size - e1.w.length, {n60[0], n62[0]}, {}, "Two"},
        {"in the second block's count", size - e1.w.length - 1, {n60[0], n62[0]}, {}, "Two"},
        {"in the running-status note-off", block0 + 8 + 5, n60, {}, "Two"},
        {"after the first note", block0 + 8, n60, {}, "Two"},
        {"in the first note-on", block0 + 2, {}, {}, "Two"},
        {"in the first block's count", block0 - 1, {}, {}, "Two"},
        {"in the second track record", 32 + 16 + 2, {}, {}, "Tw"},
        {"after the header", 32, {}, {}, ""},
    };
    // The cuts go from long to short with the same converter state, so the names Tw and the empty
    // one also show that nothing of the earlier, longer name stays in the record.
    for (const Cut& cut : cuts) {
        plan.truncate_at = cut.at;
        const auto lists = convert_file(plan);
        ASSERT_EQ(lists.size(), 2u) << cut.what;
        EXPECT_EQ(lists[0], cut.track0) << cut.what;
        EXPECT_EQ(lists[1], cut.track1) << cut.what;
        EXPECT_STREQ(reinterpret_cast<const char*>(c().track_records[1].bytes), cut.name1)
            << cut.what;
    }
    if (song_build) {
        // Cut inside the play list: the entry is not taken.
        plan.truncate_at = 32 + 2 * 16 + 8;
        // The header and two track records end at 64, so half of the 16-byte first entry is there.
        // The play list then has length 0, and both tracks still get an empty list.
        const auto lists = convert_file(plan);
        EXPECT_EQ(c().file.play_length, 0);
        EXPECT_EQ(lists, (std::vector<NoteList>{{}, {}}));
    }
}

}  // namespace
}  // namespace convert_test
