// Event decoding: timing bytes, running status, the block budget and the time base.
#include <random>

#include "convert_fixture.h"

namespace convert_test {
namespace {

// Puts `bytes` in the reader as the current block.
void load(Conversion& c, const Bytes& bytes) {
    if (!bytes.empty()) std::memcpy(c.reader.block, bytes.data(), bytes.size());
    c.reader.block_position = 0;
    c.reader.bytes_left = static_cast<uint16_t>(bytes.size());
}

struct Step {
    int result;
    uint16_t consumed;
    bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Step& s) {
    return os << "{" << s.result << ", " << s.consumed << "}";
}

struct EventCase {
    const char* what;
    uint16_t status_before;
    Bytes bytes;
    std::vector<Step> steps;
    uint32_t clock;
    uint16_t status_after;
};

TEST(EventDecoder, TimingBytesMessagesAndRunningStatus) {
    const EventCase cases[] = {
        {"two spacers and a note-on",
         0,
         {0xF8, 0xF8, 0x00, 0x90, 60, 100},
         {{0, 1}, {0, 1}, {2, 4}},
         480,
         0x90},
        {"timing byte 0xEF", 0, {0xEF, 0x91, 60, 100}, {{2, 4}}, 239, 0x90},
        {"0xF9 and 0xFC stand alone",
         0x80,
         {0xF9, 0xFC, 0x05, 60, 0},
         {{0, 1}, {0, 1}, {1, 3}},
         5,
         0x80},
        {"system byte after timing", 0x90, {0x10, 0xFC}, {{0, 2}}, 16, 0x90},
        {"note-off", 0, {0x00, 0x8F, 60, 64}, {{1, 4}}, 0, 0x80},
        {"note-on velocity 0", 0, {0x07, 0x90, 60, 0}, {{1, 4}}, 7, 0x90},
        {"running note-on, velocity 0",
         0,
         {0x00, 0x90, 60, 9, 0x03, 60, 0},
         {{2, 4}, {1, 3}},
         3,
         0x90},
        {"running note-off", 0, {0x00, 0x80, 60, 9, 0x03, 61, 9}, {{1, 4}, {1, 3}}, 3, 0x80},
        {"program change runs on",
         0,
         {0x00, 0xC3, 5, 0x02, 7, 0x01, 8},
         {{0, 3}, {0, 2}, {0, 2}},
         3,
         0xC0},
        {"channel pressure runs on", 0x90, {0x00, 0xD0, 5, 0x02, 7}, {{0, 3}, {0, 2}}, 2, 0xD0},
        {"controller then running",
         0,
         {0x00, 0xB2, 7, 100, 0x04, 10, 64},
         {{0, 4}, {0, 3}},
         4,
         0xB0},
        {"key pressure then running",
         0,
         {0x00, 0xA0, 60, 1, 0x00, 60, 2},
         {{0, 4}, {0, 3}},
         0,
         0xA0},
        {"pitch bend then running", 0, {0x00, 0xE0, 0, 64, 0x00, 1, 64}, {{0, 4}, {0, 3}}, 0, 0xE0},
        {"data byte before any status", 0, {0x05, 60, 0x06, 61}, {{0, 2}, {0, 2}}, 11, 0},
        {"status 0xF0-0xFF keeps running status",
         0x90,
         {0x01, 0xF2, 0x02, 60, 5},
         {{0, 2}, {2, 3}},
         3,
         0x90},
        {"note number 128 and above ignored",
         0,
         {0x00, 0x90, 0x80, 100, 0x00, 0x80, 0xFF, 0},
         {{0, 4}, {0, 4}},
         0,
         0x80},
        // An event that needs more bytes than the block has left ends the block, unread.
        {"note-on cut after its note number", 0x80, {0x01, 0x90, 60}, {{0, 3}}, 0, 0x80},
        {"lone timing byte", 0x80, {0x00, 0x90, 60, 1, 0x40}, {{2, 4}, {0, 1}}, 0, 0x90},
        {"running message cut", 0x90, {0x10, 60}, {{0, 2}}, 0, 0x90},
        {"program change cut", 0, {0x10, 0xC0}, {{0, 2}}, 0, 0},
    };
    for (const EventCase& ec : cases) {
        auto c = std::make_unique<Conversion>();
        c->reader.running_status = ec.status_before;
        load(*c, ec.bytes);
        std::vector<Step> steps;
        while (c->reader.bytes_left != 0 && steps.size() < 20) {
            const uint16_t before = c->reader.bytes_left;
            const int result = read_event(*c);
            steps.push_back({result, static_cast<uint16_t>(before - c->reader.bytes_left)});
        }
        EXPECT_EQ(steps, ec.steps) << ec.what;
        EXPECT_EQ(c->reader.track_clock, ec.clock) << ec.what;
        EXPECT_EQ(c->reader.running_status, ec.status_after) << ec.what;
        EXPECT_EQ(read_event(*c), 0) << ec.what;  // nothing beyond the block
        EXPECT_EQ(c->reader.bytes_left, 0) << ec.what;
    }
}

TEST(EventDecoder, PitchComesFromTheNoteNumber) {
    auto c = std::make_unique<Conversion>();
    load(*c, {0x00, 0x93, 72, 100, 0x00, 59, 100});
    uint16_t before = c->reader.bytes_left;
    ASSERT_EQ(read_event(*c), 2);
    EXPECT_EQ(event_pitch(c->reader.event, before - c->reader.bytes_left), 12);
    before = c->reader.bytes_left;
    ASSERT_EQ(read_event(*c), 2);
    EXPECT_EQ(event_pitch(c->reader.event, before - c->reader.bytes_left), -1);
    const uint8_t lowest[4] = {0, 0x90, 0, 1};
    EXPECT_EQ(event_pitch(lowest, 4), -60);
    const uint8_t highest[4] = {0, 127, 1, 0};
    EXPECT_EQ(event_pitch(highest, 3), 67);
}

// read_note_event passes over the events between notes in one go: it must leave the
// reader exactly as read_event called until a note event does, on any bytes.
TEST(EventDecoder, NoteEventScanMatchesEventByEvent) {
    std::mt19937 random(3);
    auto one = std::make_unique<Conversion>();
    auto scan = std::make_unique<Conversion>();
    const uint8_t common[] = {0x00, 0x05, 0x80, 0x90, 0xB0, 0xC0, 0xD0, 0xE0, 0xA0, 0xF8,
                              0xF8, 0xF8, 0xFE, 0xFC, 0xF0, 0x3C, 0x40, 0x7F, 0x81, 0xEF};
    for (int round = 0; round < 2000; ++round) {
        const uint16_t length = static_cast<uint16_t>(random() % (round % 10 == 0 ? 3000 : 60));
        Bytes bytes(length);
        for (uint8_t& b : bytes) {
            b = random() % 2 ? common[random() % sizeof common] : static_cast<uint8_t>(random());
        }
        // Long runs of spacers and system bytes, up to beyond 4 KB, and runs of messages
        // that are not notes, with and without status byte; with status byte also kinds
        // of three and four bytes taking turns.
        for (int runs = static_cast<int>(random() % 4); runs > 0; --runs) {
            const size_t at = bytes.empty() ? 0 : random() % bytes.size();
            const int kind = static_cast<int>(random() % 5);
            const size_t count = random() % (round % 7 == 0 ? 3000 : 100);
            // One to four kinds of three and four bytes taking turns.
            const size_t period = 1 + random() % 4;
            uint8_t turns[4];
            for (uint8_t& kind : turns) kind = static_cast<uint8_t>(0xA0 + (random() % 5) * 0x10);
            Bytes run;
            for (size_t i = 0; i < count; ++i) {
                const bool odd = random() % 50 == 0;  // now and then something else
                if (kind == 4) {
                    const uint8_t others[] = {0x90, 0x80, 0xF5, 0x3C};
                    const uint8_t status = odd ? others[random() % 4] : turns[i % period];
                    run.push_back(static_cast<uint8_t>(random() % (odd ? 256 : 0xF0)));
                    run.push_back(
                        static_cast<uint8_t>(status | (status >= 0xF0 ? 0 : random() % 16)));
                    run.push_back(static_cast<uint8_t>(random()));
                    if (status < 0xC0 || status >= 0xE0)
                        run.push_back(static_cast<uint8_t>(random()));
                    continue;
                }
                if (kind == 0) {
                    run.push_back(round % 2 || random() % 3
                                      ? 0xF8
                                      : static_cast<uint8_t>(0xF0 + random() % 16));
                    continue;
                }
                run.push_back(static_cast<uint8_t>(odd ? 0xF0 + random() % 16 : random() % 0xF0));
                if (kind == 3) {
                    const uint8_t statuses[] = {0xA0, 0xB0, 0xE0, 0xB5, 0x90, 0xC0};
                    run.push_back(
                        static_cast<uint8_t>(statuses[random() % (odd ? 6 : 4)] | (random() % 16)));
                }
                run.push_back(static_cast<uint8_t>(random() % (odd ? 256 : 128)));
                if (kind != 1) run.push_back(static_cast<uint8_t>(random() % 128));
            }
            bytes.insert(bytes.begin() + static_cast<long>(at), run.begin(), run.end());
        }
        if (bytes.size() > max_block_bytes) bytes.resize(max_block_bytes);
        // No running status yet, or one of the seven channel message kinds.
        const uint32_t pick = random() % 8;
        const uint16_t status = static_cast<uint16_t>(pick == 7 ? 0 : 0x80 + pick * 0x10);
        for (Conversion* c : {one.get(), scan.get()}) {
            load(*c, bytes);
            c->reader.running_status = status;
            c->reader.track_clock = static_cast<uint32_t>(round) * 1000;
        }
        while (scan->reader.bytes_left != 0) {
            int expected = 0;
            while (one->reader.bytes_left != 0 && (expected = read_event(*one)) == 0) {
            }
            const int got = read_note_event(*scan);
            ASSERT_EQ(got, expected) << "round " << round;
            const EventReader& a = one->reader;
            const EventReader& b = scan->reader;
            ASSERT_EQ(b.bytes_left, a.bytes_left) << "round " << round;
            ASSERT_EQ(b.block_position, a.block_position) << "round " << round;
            ASSERT_EQ(b.track_clock, a.track_clock) << "round " << round;
            ASSERT_EQ(b.running_status, a.running_status) << "round " << round;
            if (got != 0) {
                ASSERT_EQ(b.event_length, a.event_length) << "round " << round;
                ASSERT_EQ(0, std::memcmp(b.event, a.event, 4)) << "round " << round;
            }
        }
        ASSERT_EQ(one->reader.bytes_left, 0) << "round " << round;
    }
}

// clock x 2520 / resolution with a 64-bit product, truncated, held at the top of the
// signed 32-bit range.
TEST(TimeBase, ClockToTime) {
    struct Case {
        uint32_t clock;
        uint8_t resolution;
        int32_t time;
    };
    const Case cases[] = {
        {0, 96, 0},
        {1, 96, 26},
        {3, 96, 78},
        {4, 96, 105},
        {96, 96, 2520},
        {1, 120, 21},
        {120, 120, 2520},
        {7, 255, 69},
        {852176, 1, 2147483520},
        {852177, 1, 2147483647},
        {1000000, 96, 26250000},  // the 32-bit product would wrap here
        {4294967295u, 1, 2147483647},
        {4294967295u, 255, 2147483647},
        {100, 0, 0},
    };
    for (const Case& tc : cases) {
        EXPECT_EQ(clock_to_time(tc.clock, tc.resolution), tc.time)
            << tc.clock << " at " << int(tc.resolution);
    }
}

// Up to 852176 ticks the 32-bit product does not wrap: the results are those of the
// 32-bit computation.
TEST(TimeBase, SameAsThirtyTwoBitProductWhereItFits) {
    for (uint32_t resolution = 1; resolution < 256; ++resolution) {
        for (uint32_t clock = 0; clock <= 852176;
             clock = clock < 852176 - 769 ? clock + 769 : clock + 1) {
            const int32_t product = static_cast<int32_t>(clock * 2520u);
            const int32_t old_time = product / static_cast<int32_t>(resolution);
            ASSERT_EQ(clock_to_time(clock, static_cast<uint8_t>(resolution)), old_time)
                << clock << " at " << resolution;
        }
    }
}

TEST_F(ConvertTest, NoteTimesAtResolution96) {
    Events e;
    e.w.note_on(1, 0, 62, 90).note_off(1, 0, 62).note_on(1, 0, 60, 90).note_off(1, 0, 60);
    e.w.note_on(0, 0, 64, 90).note_off_running(2520, 64, 0);
    TexturePattern p{};
    p.blocks[0] = e.block();
    const auto lists = convert_file(one_pattern_file(p, 96, 1));
    ASSERT_EQ(lists.size(), 1u);
    // Ticks 1 to 2 last 26 units, 3 to 4 last 27; tick 2524 is at 66255.
    EXPECT_EQ(lists[0], (NoteList{{2, 26, 26}, {0, 78, 27}, {4, 105, 66255 - 105}}));
}

// The running status of the last event of a block applies at the start of the next
// block, also of another track or another conversion.
TEST_F(ConvertTest, RunningStatusCarriesOver) {
    Events a, b;
    a.w.note_on(0, 0, 60, 90)
        .note_on_running(0, 62, 90)
        .note_off_running(120, 62, 0)
        .note_off_running(0, 60, 0);
    b.w.note_on_running(0, 64, 90).note_off_running(240, 64, 0);
    TexturePattern p{};
    p.blocks[0] = a.block();
    p.blocks[1] = b.block();
    auto lists = convert_file(one_pattern_file(p, 120, 2));
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0], (NoteList{{0, 0, 2520}, {2, 0, 2520}}));
    EXPECT_EQ(lists[1], (NoteList{{4, 0, 5040}}));  // across tracks

    // A file whose only track starts under running status: in the same conversion state it
    // continues the note-ons of the last file, in a fresh state its data bytes are bare.
    TexturePattern q{};
    q.blocks[0] = b.block();
    lists = convert_file(one_pattern_file(q, 120, 1));
    EXPECT_EQ(lists, (std::vector<NoteList>{{{4, 0, 5040}}}));
    c_.reset(new Conversion{});
    lists = convert_file(one_pattern_file(q, 120, 1));
    EXPECT_EQ(lists, (std::vector<NoteList>{{}}));

#ifdef CONVERTER_KIND_SONG
    // Across blocks of one track: pattern 1 begins under the status pattern 0 ended with.
    Events off;
    off.w.note_off_running(60, 60, 0);
    Events on;
    on.w.note_on(30, 0, 60, 90);
    TexturePattern two[2]{};
    two[0].blocks[0] = on.block();
    two[1].number = 1;
    two[1].blocks[0] = off.block();
    TexturePlan plan = texture_song(120, 1);
    plan.patterns = two;
    plan.pattern_count = 2;
    plan.play_count = 2;
    plan.play_list[1] = 1;
    c_.reset(new Conversion{});
    lists = convert_file(plan);
    EXPECT_EQ(lists, (std::vector<NoteList>{{{0, 630, 1260}}}));
#endif
}

// A block cut short by its own byte count: the event that does not fit is dropped and
// the next block starts at its count.
TEST_F(ConvertTest, EventBeyondTheBlockIsDropped) {
    Events a, b;
    a.w.note_on(0, 0, 60, 90).note_off(120, 0, 60).note_on(0, 0, 62, 90);
    b.w.note_on(0, 0, 64, 90).note_off(120, 0, 64);
    TexturePattern p{};
    p.blocks[0] = a.block();
    p.blocks[0].length -= 1;  // the last note-on loses its velocity
    p.blocks[1] = b.block();
    const auto lists = convert_file(one_pattern_file(p, 120, 2));
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0], (NoteList{{0, 0, 2520}}));
    EXPECT_EQ(lists[1], (NoteList{{4, 0, 2520}}));
}

}  // namespace
}  // namespace convert_test
