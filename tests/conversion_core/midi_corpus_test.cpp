// Real files that no one here wrote: the MIDI files of Debian's planetblupi-music-midi.
// Every row's notes must equal a pairing, written here on its own, of the note events that
// midicsv prints for the same file, within the 3000-note limit; the notices must name
// exactly the rows beyond it.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <sstream>
#include <string>

#include "convert_fixture.h"
#include "input_reader.h"

namespace convert_test {
namespace {

const char* const folder = "/usr/share/planetblupi/music";

struct Expected {
    std::vector<NoteList> rows;     // every row with notes, in track and channel order
    std::vector<uint32_t> dropped;  // notes past the 3000th of each row
};

// Reads midicsv's lines: note events and track ends, paired first in first out per
// track, channel and note number; notes still sounding end at their track's end. The
// first 3000 notes of each channel in the row's order (start, then pitch) are kept.
Expected midicsv_rows(const std::string& path) {
    Expected out;
    FILE* p = popen(("midicsv '" + path + "' 2>/dev/null").c_str(), "r");
    if (p == nullptr) return out;
    struct Done {
        int32_t start;
        int16_t pitch;
        int32_t duration;
        size_t on;  // the note-on's place among its channel's
    };
    struct Sounding {
        long start;
        size_t on;
    };
    long division = 0;
    // Per channel of the current track: pending starts per note, completed notes.
    std::map<int, std::map<int, std::deque<Sounding>>> pending;
    std::map<int, std::vector<Done>> done;
    std::map<int, size_t> note_ons;
    auto time = [&](long ticks) {
        const long long t = static_cast<long long>(ticks) * 2520 / division;
        return static_cast<int32_t>(std::min<long long>(t, 0x7FFFFFFF));
    };
    auto complete = [&](int channel, int note, Sounding start, long end) {
        const int32_t s = time(start.start);
        const int32_t e = time(end);
        done[channel].push_back({s, static_cast<int16_t>(note - 60), e > s ? e - s : 1, start.on});
    };
    char line[4096];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::string text(line);
        std::replace(text.begin(), text.end(), ',', ' ');
        std::istringstream in(text);
        long track, ticks;
        std::string type;
        in >> track >> ticks >> type;
        if (type == "Header") {
            long format, tracks;
            in >> format >> tracks >> division;
        } else if (type == "Note_on_c" || type == "Note_off_c") {
            int channel, note, velocity;
            in >> channel >> note >> velocity;
            if (type == "Note_on_c" && velocity > 0) {
                pending[channel][note].push_back({ticks, note_ons[channel]++});
            } else if (!pending[channel][note].empty()) {
                complete(channel, note, pending[channel][note].front(), ticks);
                pending[channel][note].pop_front();
            }
        } else if (type == "End_track") {
            for (auto& [channel, notes] : pending) {
                for (auto& [note, starts] : notes) {
                    for (const Sounding& start : starts) complete(channel, note, start, ticks);
                }
            }
            for (auto& [channel, notes] : done) {
                if (notes.empty()) continue;
                // The row's order: by start and pitch, then the first to start; the first
                // 3000 of it are kept.
                std::vector<Done> list = notes;
                std::sort(list.begin(), list.end(), [](const Done& a, const Done& b) {
                    if (a.start != b.start) return a.start < b.start;
                    return a.pitch != b.pitch ? a.pitch < b.pitch : a.on < b.on;
                });
                if (list.size() > static_cast<size_t>(note_pool_size)) list.resize(note_pool_size);
                const size_t kept = list.size();
                NoteList row;
                for (const Done& d : list) row.push_back({d.pitch, d.start, d.duration});
                out.rows.push_back(row);
                out.dropped.push_back(static_cast<uint32_t>(notes.size() - kept));
            }
            pending.clear();
            done.clear();
            note_ons.clear();
        }
    }
    pclose(p);
    return out;
}

class MidiCorpus : public ConvertTest {};

TEST_F(MidiCorpus, RowsEqualAnIndependentPairingOfMidicsvEvents) {
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "planetblupi-music-midi is absent";
    int files = 0;
    for (int i = 0; i < 10; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/music%03d.mid", folder, i);
        if (!std::filesystem::exists(name)) continue;
        ++files;
        const Expected expected = midicsv_rows(name);
        ASSERT_FALSE(expected.rows.empty()) << name << ": midicsv printed no notes";

        write_bytes("in.mid", read_bytes(name));
        if (input_ >= 0) dos_close(input_);
        input_ = dos_open("in.mid");
        ASSERT_GE(input_, 0);
        c().kind = InputKind::midi_file;
        ASSERT_TRUE(accept_input_header(c(), input_)) << name;
        make_track_records(c(), input_);
        const int rows = input_reader(c().kind).row_count(c());
        const size_t shown = std::min<size_t>(expected.rows.size(), max_tracks);
        ASSERT_EQ(static_cast<size_t>(rows), shown) << name;
        EXPECT_EQ(c().offers.rows_left_out, expected.rows.size() - shown) << name;
        std::memset(c().track_staves, 0, sizeof c().track_staves);
        for (int r = 0; r < rows; ++r) c().track_staves[r] = 1;
        ASSERT_TRUE(write_stream_file(c(), input_, "out.str"));
        const auto lists = stream_lists(read_bytes("out.str"));
        ASSERT_EQ(lists.size(), shown) << name;
        for (size_t r = 0; r < shown; ++r) {
            EXPECT_EQ(lists[r], expected.rows[r]) << name << " row " << r + 1;
            EXPECT_EQ(c().offers.notes_dropped[r], expected.dropped[r]) << name << " row " << r + 1;
            if (expected.dropped[r] > 0) {
                std::printf("%s: row %zu loses %u notes\n", name, r + 1, expected.dropped[r]);
            }
        }
    }
    EXPECT_EQ(files, 10);
}

}  // namespace
}  // namespace convert_test
