// The conversion pass as a sink sees it: the settled header, then every row of the track
// table in order, then the end; nothing after a sink that cannot start.
#include "conversion_pass.h"

#include <string>
#include <vector>

#include "convert_fixture.h"
#include "input_reader.h"

namespace convert_test {
namespace {

// Writes down every call; begin and end answer as told.
struct RecordingSink final : NoteSink {
    bool start = true;
    std::vector<std::string> calls;
    StreamHeader header{};
    int16_t staves[24] = {};

    bool begin(const StreamHeader& h, const int16_t* track_staves) override {
        calls.push_back("begin");
        header = h;
        for (int r = 0; r < 24; ++r) staves[r] = track_staves[r];
        return start;
    }
    void row(int row, const NoteLists& notes) override {
        int count = 0;
        for (const NoteNode* n = notes.list_head.next; n != nullptr; n = n->next) ++count;
        calls.push_back("row " + std::to_string(row) + ": " + std::to_string(count));
    }
    bool end(bool input_complete) override {
        calls.push_back(input_complete ? "end" : "end, input incomplete");
        return true;
    }
};

class ConversionPass : public ConvertTest {
  protected:
    // A file of two named tracks, two notes on the first and one on the second, through
    // the pass up to the notes with the default settings and clefs.
    void prepare() {
        Events first, second;
        first.w.note_on(0, 0, 60, 100)
            .note_off(120, 0, 60)
            .note_on(0, 0, 64, 100)
            .note_off(120, 0, 64);
        second.w.note_on(0, 1, 48, 100).note_off(240, 1, 48);
        TexturePattern p{};
        p.blocks[0] = first.block();
        p.blocks[1] = second.block();
        TexturePlan plan = one_pattern_file(p, 120, 2);
        set_track_name(plan, 0, "Piano");
        set_track_name(plan, 1, "Bass");
        ASSERT_TRUE(write_bytes(input_name(), texture_bytes(plan)));
        input_ = dos_open(input_name());
        ASSERT_GE(input_, 0);
        ASSERT_TRUE(accept_input_header(c(), input_));
        EXPECT_FALSE(take_input(c(), input_, settings, nullptr, 0));
        offer_clefs(tracks, c());
        ASSERT_TRUE(settle_stream_header(settings, tracks, c()));
    }
    NotationSettings settings;
    TrackTable tracks;
};

TEST_F(ConversionPass, SinkSeesTheHeaderThenEveryRowThenTheEnd) {
    prepare();
    RecordingSink sink;
    EXPECT_TRUE(run_notes(c(), input_, sink));

    std::vector<std::string> expected = {"begin", "row 0: 2", "row 1: 1"};
    for (int r = 2; r < 24; ++r) expected.push_back("row " + std::to_string(r) + ": 0");
    expected.push_back("end");
    EXPECT_EQ(sink.calls, expected);
    // One Treble staff for each named track, under its name.
    EXPECT_EQ(sink.header.staff_count, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.header.staff_clefs), 2), "tt");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.header.staff_names[1])), "Bass");
    EXPECT_EQ(sink.staves[0], 1);
    EXPECT_EQ(sink.staves[1], 1);
    EXPECT_EQ(sink.staves[2], 0);
}

TEST_F(ConversionPass, NothingFollowsABeginThatRefuses) {
    prepare();
    RecordingSink sink;
    sink.start = false;
    EXPECT_FALSE(run_notes(c(), input_, sink));
    EXPECT_EQ(sink.calls, std::vector<std::string>{"begin"});
}

}  // namespace
}  // namespace convert_test
