// vamdo.exe and vamre.exe end to end: the built program files run in a pseudo-terminal,
// each test in a fresh directory holding its input files. Stream files are compared byte
// for byte with what the test builds from the notes it put into the input file.
#include <gtest/gtest.h>
#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "harness.h"
#include "texture_writer.h"

namespace fs = std::filesystem;
using e2e::Key;

namespace {

std::string padded(const std::string& text, size_t width = 80) {
    return text + std::string(width - std::min(width, text.size()), ' ');
}

// A row of 80 columns holding each text at its column.
std::string row_of(std::initializer_list<std::pair<int, std::string>> parts) {
    std::string row(80, ' ');
    for (const auto& [column, text] : parts) row.replace(column, text.size(), text);
    return row;
}

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// What differs between the two builds.
struct Build {
    const char* program;
    bool song;
    const char* extension;  // of the input files, as the user's files carry it
    const char* prompt;
    const char* open_message;
    const char* version_message;
    const char* closing_question;
};

const Build song_build{VAMDO_PROGRAM,
                       true,
                       ".SNG",
                       "Texture Song File:",
                       "Cannot open Texture song file",
                       "Incorrect song version number",
                       "Convert another Texture song file? (y/n)"};
const Build pattern_build{VAMRE_PROGRAM,
                          false,
                          ".PTN",
                          "Texture Pattern File:",
                          "Cannot open Texture pattern file",
                          "Incorrect pattern version number",
                          "Convert another Texture pattern file? (y/n)"};

// ---- Input files and the stream files expected of them ----

// A note of a fixture: MIDI note number, on and off in ticks from the start of its block.
struct FixtureNote {
    int track;
    uint8_t note;
    uint32_t on;
    uint32_t off;
};

// A note as the stream file holds it.
struct StreamNote {
    int16_t pitch;
    int32_t start;
    int32_t duration;
};

constexpr uint8_t resolution = 96;  // 2520 / 96 is not whole: times are truncated

int32_t ticks_to_time(uint32_t ticks) {
    return static_cast<int32_t>(static_cast<int64_t>(ticks) * 2520 / resolution);
}

// The song plays pattern 0, pattern 1 and pattern 0 again; the pattern file holds pattern 0.
// Each track's clock runs on from block to block.
struct Fixture {
    static constexpr int track_count = 4;
    const char* names[track_count] = {"Piano", "Strings", "Bass", ""};
    std::vector<FixtureNote> pattern_notes[2] = {
        {
            {0, 72, 0, 48},
            {0, 60, 0, 96},
            {0, 59, 48, 96},
            {0, 48, 24, 200},
            {1, 67, 10, 20},
            {2, 40, 0, 190},
            {2, 43, 95, 97},
            {3, 64, 0, 50},
        },
        {
            {0, 61, 5, 6},  // one tick: 26 or 27 units, by the clock it starts at
            {1, 55, 0, 300},
            {2, 36, 1, 2},
        },
    };
    uint8_t event_storage[2][track_count][512] = {};
    uint32_t block_ticks[2][track_count] = {};
    TexturePattern patterns[2];
    TexturePlan plan{};

    explicit Fixture(bool song) {
        for (int p = 0; p < 2; ++p) {
            patterns[p].number = static_cast<uint8_t>(p);
            for (int t = 0; t < track_count; ++t) {
                TextureEvents ev(event_storage[p][t], sizeof event_storage[p][t]);
                write_track(ev, pattern_notes[p], t);
                block_ticks[p][t] = ev.clock;
                patterns[p].blocks[t] = ev.block();
            }
        }
        plan =
            song ? texture_song(resolution, track_count) : texture_pattern(resolution, track_count);
        for (int t = 0; t < track_count; ++t) set_track_name(plan, t, names[t]);
        // Bytes after a short name's zero travel into the staff names.
        plan.track_records[2][6] = 'x';
        plan.patterns = patterns;
        if (song) {
            plan.pattern_count = 2;
            plan.play_count = 3;
            plan.play_list[0] = 0;
            plan.play_list[1] = 1;
            plan.play_list[2] = 0;
        } else {
            plan.pattern_count = 1;
        }
    }

    // Note-on and note-off events of one track in time order, offs first at equal ticks,
    // then a controller so that the block goes on past its last note.
    static void write_track(TextureEvents& ev, const std::vector<FixtureNote>& notes, int t) {
        struct Event {
            uint32_t at;
            bool on;
            uint8_t note;
        };
        std::vector<Event> events;
        for (const FixtureNote& n : notes) {
            if (n.track != t) continue;
            events.push_back({n.on, true, n.note});
            events.push_back({n.off, false, n.note});
        }
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            return a.at != b.at ? a.at < b.at : (!a.on && b.on);
        });
        for (const Event& e : events) {
            const uint32_t delta = e.at - ev.clock;
            if (e.on)
                ev.note_on(delta, static_cast<uint8_t>(t), e.note, 100);
            else
                ev.note_off(delta, static_cast<uint8_t>(t), e.note);
        }
        ev.message(20, static_cast<uint8_t>(0xB0 | t), 7, 90);
    }

    bool write(const fs::path& path) const { return write_texture_file(plan, path.c_str()); }

    // The notes of track t in the order of the stream file: by start, then pitch.
    std::vector<StreamNote> notes_of(int t, bool song) const {
        const int plays[3] = {0, 1, 0};
        const int play_count = song ? 3 : 1;
        std::vector<StreamNote> out;
        uint32_t clock = 0;
        for (int i = 0; i < play_count; ++i) {
            const int p = plays[i];
            for (const FixtureNote& n : pattern_notes[p]) {
                if (n.track != t) continue;
                const int32_t start = ticks_to_time(clock + n.on);
                out.push_back({static_cast<int16_t>(n.note - 60), start,
                               ticks_to_time(clock + n.off) - start});
            }
            clock += block_ticks[p][t];
        }
        std::stable_sort(out.begin(), out.end(), [](const StreamNote& a, const StreamNote& b) {
            return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
        });
        return out;
    }
};

void put16(Bytes& b, size_t at, int v) {
    b[at] = static_cast<uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void append32(Bytes& b, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
}

void append_list(Bytes& b, const std::vector<StreamNote>& notes, int which) {
    for (const StreamNote& n : notes) {
        if (which > 0 && n.pitch < 0) continue;
        if (which < 0 && n.pitch >= 0) continue;
        b.push_back(static_cast<uint8_t>(n.pitch & 0xFF));
        b.push_back(static_cast<uint8_t>((n.pitch >> 8) & 0xFF));
        append32(b, n.start);
        append32(b, n.duration);
    }
    b.insert(b.end(), 10, 0xFF);
}

// The settings as the stream header stores them.
struct Notation {
    int staves_per_page = 10;
    int bars_per_line = 3;
    int beat = 4;
    int key_signature = 0;
    int numerator = 4;
    int denominator = 4;
};

// Clef letters of a track's two staves; 0 for None.
struct Clefs {
    char first;
    char second;
};

Bytes expected_stream(const Fixture& f, bool song, const Notation& n, const Clefs (&clefs)[24]) {
    Bytes b(254, 0);
    put16(b, 2, n.staves_per_page);
    put16(b, 4, n.bars_per_line);
    put16(b, 6, n.beat);
    put16(b, 8, n.key_signature);
    put16(b, 10, n.numerator);
    put16(b, 12, n.denominator);
    int staves = 0;
    for (int t = 0; t < 24; ++t) {
        if (clefs[t].first == 0) continue;
        const int count = clefs[t].second ? 2 : 1;
        for (int k = 0; k < count; ++k, ++staves) {
            b[14 + staves] = static_cast<uint8_t>(k == 0 ? clefs[t].first : clefs[t].second);
            for (int i = 0; i < 7; ++i) b[38 + 8 * staves + i] = f.plan.track_records[t][i];
            b[38 + 8 * staves + 7] = count == 1 ? 0 : static_cast<uint8_t>('1' + k);
        }
    }
    put16(b, 0, std::min(staves, n.staves_per_page));
    for (int t = 0; t < Fixture::track_count; ++t) {
        if (clefs[t].first == 0) continue;
        const std::vector<StreamNote> notes = f.notes_of(t, song);
        if (clefs[t].second) {
            append_list(b, notes, 1);
            append_list(b, notes, -1);
        } else {
            append_list(b, notes, 0);
        }
    }
    return b;
}

// The stored header of an earlier stream file.
Bytes stream_header_with(const Notation& n) {
    // The 254 bytes of the header, then ten bytes of 0xFF after it.
    Bytes b(254 + 10, 0xFF);
    std::fill_n(b.begin(), 254, 0);
    put16(b, 0, 2);
    put16(b, 2, n.staves_per_page);
    put16(b, 4, n.bars_per_line);
    put16(b, 6, n.beat);
    put16(b, 8, n.key_signature);
    put16(b, 10, n.numerator);
    put16(b, 12, n.denominator);
    return b;
}

uint16_t word_at(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// ---- Driving the program ----

class Converter : public testing::Test {
  protected:
    e2e::Options options(const Build& b, const std::string& program = "") const {
        e2e::Options o;
        o.program = program.empty() ? b.program : program;
        o.cwd = dir.string();
        return o;
    }

    void touch(const std::string& name) const {
        ASSERT_TRUE(write_bytes(dir / name, Bytes{1, 2, 3}));
    }

    // Waits for the input prompt of a fresh pass, its field empty and being edited.
    static testing::AssertionResult input_field(e2e::Session& s, const Build& b) {
        return s.wait_until(
            [&](e2e::Session& x) {
                return x.text(0, 0, 22) == padded(b.prompt, 22) &&
                       x.text(0, 22, 14) == padded("", 14) && x.attribute(0, 22) == 0x70 &&
                       x.cursor_visible();
            },
            e2e::default_timeout_ms, "the input name field");
    }
    static testing::AssertionResult reversed_at(e2e::Session& s, int column, int row) {
        return s.wait_until([&](e2e::Session& x) { return x.attribute(row, column) == 0x70; },
                            e2e::default_timeout_ms,
                            "focus at " + std::to_string(column) + "," + std::to_string(row));
    }
    // Types the input name and waits for the stream field.
    static testing::AssertionResult open_input(e2e::Session& s, const Build& b,
                                               const std::string& name) {
        testing::AssertionResult r = input_field(s, b);
        if (!r) return r;
        s.type(name);
        s.press(Key::Enter);
        return s.wait_until(
            [&](e2e::Session& x) {
                return x.text(0, 40, 13) == "Stream File: " && x.attribute(0, 53) == 0x70;
            },
            e2e::default_timeout_ms, "the stream name field");
    }
    // Takes the offered stream name and waits for the settings screen.
    static testing::AssertionResult to_settings(e2e::Session& s) {
        s.press(Key::Enter);
        return s.wait_until(
            [](e2e::Session& x) {
                return x.text(24, 0, 31) == "Press <Esc> to save or continue" &&
                       x.attribute(2, 16) == 0x70;
            },
            e2e::default_timeout_ms, "the settings screen");
    }
    // Esc on the settings screen and the answer to the save question; waits for the
    // closing question.
    static testing::AssertionResult save(e2e::Session& s, const Build& b, char answer) {
        s.press(Key::Esc);
        testing::AssertionResult r =
            s.wait_for_text(24, 0, padded("Save information to stream file? (y/n)"));
        if (!r) return r;
        s.send(std::string(1, answer));
        return s.wait_for_text(24, 0, padded(b.closing_question));
    }
    // "n" to the closing question: the program ends normally with a blank screen.
    static void finish(e2e::Session& s) {
        s.type("n");
        EXPECT_EQ(s.wait_exit(), 0);
        expect_blank(s);
    }
    static void expect_blank(e2e::Session& s) {
        for (int row = 0; row < 25; ++row) EXPECT_EQ(s.text(row), padded("")) << row;
        EXPECT_TRUE(s.cursor_visible());
    }
    // Presses a key and waits for the focus to reach (column, row).
    static testing::AssertionResult step(e2e::Session& s, Key key, int column, int row) {
        s.press(key);
        return reversed_at(s, column, row);
    }

    ScratchDir scratch{"converter_e2e"};
    const fs::path dir = scratch.path();
};

class BothBuilds : public Converter, public testing::WithParamInterface<const Build*> {};

INSTANTIATE_TEST_SUITE_P(Converters, BothBuilds, testing::Values(&song_build, &pattern_build),
                         [](const testing::TestParamInfo<const Build*>& i) {
                             return std::string(i.param->song ? "vamdo" : "vamre");
                         });

// ---- The first screen and the file list ----

// The names shown in the list: five cells of 16 columns per row from row 6.
std::vector<std::string> listed_names(e2e::Session& s) {
    std::vector<std::string> names;
    for (int row = 6; row < 25; ++row) {
        if (s.text(row).find(" bytes free") != std::string::npos) break;
        for (int col = 0; col < 80; col += 16) {
            const std::string cell = trimmed(s.text(row, col, 16));
            if (!cell.empty()) names.push_back(cell);
        }
    }
    return names;
}

TEST_P(BothBuilds, FirstScreenShowsPromptFieldHintListAndFreeSpace) {
    const Build& b = *GetParam();
    const std::string other = b.song ? ".PTN" : ".SNG";
    const std::string lower = b.song ? ".sng" : ".ptn";
    touch(std::string("ALPHA") + b.extension);
    touch("beta" + lower);
    touch("Gamma" + std::string(b.song ? ".Sng" : ".pTn"));
    // Not listed: another extension, a directory and a dot file with the extension.
    touch("DELTA" + other);
    fs::create_directory(dir / ("FOLDER" + std::string(b.extension)));
    touch(".hidden" + lower);

    e2e::Session s(options(b));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(input_field(s, b));
    ASSERT_TRUE(s.wait_for_anywhere("bytes free"));

    EXPECT_EQ(s.text(0), padded(b.prompt));
    for (int col = 0; col < static_cast<int>(std::strlen(b.prompt)); ++col)
        EXPECT_EQ(s.attribute(0, col), 0x03) << col;
    for (int col = 22; col < 36; ++col) EXPECT_EQ(s.attribute(0, col), 0x70) << col;
    EXPECT_EQ(s.attribute(0, 36), 0x07);
    EXPECT_EQ(s.cursor_row(), 0);
    EXPECT_EQ(s.cursor_column(), 22);
    EXPECT_EQ(s.text(2), padded("(Enter file name without extension)"));
    EXPECT_EQ(s.attribute(2, 0), 0x02);
    EXPECT_EQ(s.attribute(2, 34), 0x02);

    // Three names in directory order on row 6, green.
    std::vector<std::string> in_order;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name[0] != '.' && name.size() > 4 &&
            strcasecmp(name.c_str() + name.size() - 4, b.extension) == 0)
            in_order.push_back(name);
    }
    ASSERT_EQ(in_order.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.text(6, 16 * i, 16), padded(in_order[i], 16)) << i;
        EXPECT_EQ(s.attribute(6, 16 * i), 0x02) << i;
    }
    EXPECT_EQ(s.text(6, 48), padded("", 32));
    EXPECT_EQ(s.text(7), padded(""));
    EXPECT_EQ(s.attribute(8, 0), 0x03);
    for (int row : {1, 3, 4, 5, 9, 10, 24}) EXPECT_EQ(s.text(row), padded("")) << row;

    // The free space of the file system, as a whole number of bytes.
    const std::string line = trimmed(s.text(8));
    ASSERT_GT(line.size(), 11u);
    ASSERT_EQ(line.substr(line.size() - 11), " bytes free");
    const long long shown = std::stoll(line.substr(0, line.size() - 11));
    struct statvfs fsinfo;
    ASSERT_EQ(statvfs(dir.c_str(), &fsinfo), 0);
    const long long actual =
        static_cast<long long>(fsinfo.f_bavail) * static_cast<long long>(fsinfo.f_frsize);
    EXPECT_NEAR(static_cast<double>(shown), static_cast<double>(actual), 256.0 * 1024 * 1024);
    EXPECT_GT(shown, 0);

    s.press(Key::Esc);
    EXPECT_EQ(s.wait_exit(), 0);
    expect_blank(s);
}

TEST_F(Converter, UtfEightNamesAreListedInCp437AndOpenedAsTyped) {
    // UTF-8, a character CP437 lacks (its small square cannot be typed: an alias), and
    // Latin-1 (not UTF-8, taken byte for byte: its ü is CP437's ⁿ, which no key gives, so
    // an alias too).
    Fixture f(true);
    ASSERT_TRUE(f.write(dir / "Müller.sng"));
    for (const char* name : {"日本.sng", "M\xFCller.sng"}) touch(name);
    e2e::Session s(options(song_build));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(input_field(s, song_build));
    ASSERT_TRUE(s.wait_for_anywhere("bytes free"));
    std::set<std::string> bytes, glyphs;
    for (int column = 0; column < 48; column += 16) {
        bytes.insert(trimmed(s.cp437_text(6, column, 16)));
        glyphs.insert(trimmed(s.text(6, column, 16)));
    }
    EXPECT_EQ(bytes, (std::set<std::string>{"M\x81ller.sng", "__~1.sng", "M_ller~1.sng"}));
    EXPECT_EQ(glyphs, (std::set<std::string>{"Müller.sng", "__~1.sng", "M_ller~1.sng"}));

    // Typed with the terminal's ü, the name opens the UTF-8 file, and the stream file
    // offered from it gets the UTF-8 name too.
    ASSERT_TRUE(open_input(s, song_build, "Müller"));
    EXPECT_EQ(s.cp437_text(0, 53, 14), "M\x81ller" + std::string(8, ' '));
    ASSERT_TRUE(to_settings(s));
    ASSERT_TRUE(save(s, song_build, 'y'));
    finish(s);
    Clefs clefs[24] = {};
    for (int t = 0; t < 3; ++t) clefs[t] = {'t', 0};
    EXPECT_EQ(read_bytes(dir / "Müller.str"), expected_stream(f, true, Notation{}, clefs));
}

TEST_F(Converter, ListLayoutsByNumberOfFiles) {
    struct Case {
        int files;
        int free_row;
    };
    for (const Case k : {Case{0, 7}, Case{3, 8}, Case{5, 8}, Case{86, 24}}) {
        SCOPED_TRACE(k.files);
        fs::remove_all(dir);
        fs::create_directory(dir);
        std::set<std::string> made;
        for (int i = 0; i < k.files; ++i) {
            char name[24];
            std::snprintf(name, sizeof name, "S%02d.SNG", i);
            touch(name);
            made.insert(name);
        }
        e2e::Session s(options(song_build));
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(input_field(s, song_build));
        ASSERT_TRUE(s.wait_for_anywhere("bytes free"));
        ASSERT_TRUE(s.wait_quiet());
        const std::string free_line = trimmed(s.text(k.free_row));
        EXPECT_NE(free_line.find(" bytes free"), std::string::npos) << s.dump();
        EXPECT_EQ(s.attribute(k.free_row, 0), 0x03);

        const int shown = std::min(k.files, 85);
        const std::vector<std::string> names = listed_names(s);
        ASSERT_EQ(static_cast<int>(names.size()), shown) << s.dump();
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
        for (const std::string& n : names) EXPECT_TRUE(made.count(n)) << n;
        // Names fill rows of five from row 6; one blank row before the free space.
        for (int i = 0; i < shown; ++i)
            EXPECT_NE(trimmed(s.text(6 + i / 5, 16 * (i % 5), 16)), "") << i;
        EXPECT_EQ(s.text(k.free_row - 1), padded("")) << s.dump();
        for (int row = k.free_row + 1; row < 25; ++row) EXPECT_EQ(s.text(row), padded("")) << row;
        s.press(Key::Esc);
        EXPECT_EQ(s.wait_exit(), 0);
    }
}

// ---- The name fields ----

TEST_P(BothBuilds, NameRulesAndMessages) {
    const Build& b = *GetParam();
    Fixture f(b.song);
    ASSERT_TRUE(f.write(dir / ("SONG" + std::string(b.extension))));
    TexturePlan refused = f.plan;
    refused.format_mark = 0;
    refused.version = 2;
    ASSERT_TRUE(write_texture_file(refused, (dir / ("OLD" + std::string(b.extension))).c_str()));

    e2e::Session s(options(b));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(input_field(s, b));
    ASSERT_TRUE(s.wait_quiet());
    const std::string list_before = s.text(6) + s.text(7) + s.text(8);

    // A name with a dot comes back as typed, without a message.
    s.type(std::string("song") + (b.song ? ".sng" : ".ptn"));
    s.press(Key::Enter);
    ASSERT_TRUE(s.wait_quiet(200));
    ASSERT_TRUE(reversed_at(s, 22, 0));
    EXPECT_EQ(s.text(0, 22, 14), padded(b.song ? "song.sng" : "song.ptn", 14));
    EXPECT_EQ(s.text(0, 36), padded("", 44));
    EXPECT_EQ(s.text(2, 0, 35), "(Enter file name without extension)");

    // An empty name comes back too.
    s.type("x");
    s.press(Key::Backspace);
    s.press(Key::Enter);
    ASSERT_TRUE(s.wait_quiet(200));
    ASSERT_TRUE(input_field(s, b));
    EXPECT_EQ(s.text(0, 36), padded("", 44));

    // A missing file: the open message in red at column 40, the field empty again.
    s.type("missing");
    s.press(Key::Enter);
    ASSERT_TRUE(s.wait_for_text(0, 40, padded(b.open_message, 40)));
    ASSERT_TRUE(input_field(s, b));
    for (int col = 40; col < 40 + static_cast<int>(std::strlen(b.open_message)); ++col)
        EXPECT_EQ(s.attribute(0, col), 0x04) << col;

    // A refused header: the version message replaces it.
    s.type("old");
    s.press(Key::Enter);
    ASSERT_TRUE(s.wait_for_text(0, 40, padded(b.version_message, 40)));
    ASSERT_TRUE(input_field(s, b));
    EXPECT_EQ(s.attribute(0, 40), 0x04);
    EXPECT_EQ(s.text(6) + s.text(7) + s.text(8), list_before);

    // Lower case finds the file stored in upper case; the stream field offers the name.
    ASSERT_TRUE(open_input(s, b, "song"));
    EXPECT_EQ(s.text(0, 40), padded("Stream File: song", 40));
    EXPECT_EQ(s.attribute(0, 40), 0x03);
    EXPECT_EQ(s.text(0, 22, 14), padded("song", 14));
    EXPECT_EQ(s.attribute(0, 22), 0x07);
    EXPECT_EQ(s.text(2, 0, 40), padded("(Enter file name without extension)", 40));

    // A dot or an empty name in the stream field brings it back.
    s.type("out.str");
    s.press(Key::Enter);
    ASSERT_TRUE(s.wait_quiet(200));
    ASSERT_TRUE(reversed_at(s, 53, 0));
    EXPECT_EQ(s.text(0, 53, 14), padded("out.str", 14));

    // Esc in the stream field ends the program, the input file open.
    s.press(Key::Esc);
    EXPECT_EQ(s.wait_exit(), 0);
    expect_blank(s);
    EXPECT_FALSE(fs::exists(dir / "out.str.str"));
    EXPECT_FALSE(fs::exists(dir / "song.str"));
}

TEST_F(Converter, PathWithoutDotIsOfferedAsStreamName) {
    Fixture f(true);
    fs::create_directory(dir / "music");
    ASSERT_TRUE(f.write(dir / "music" / "SONG.SNG"));
    e2e::Session s(options(song_build));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(open_input(s, song_build, "MUSIC\\SONG"));
    EXPECT_EQ(s.text(0, 53, 14), padded("MUSIC\\SONG", 14));
    ASSERT_TRUE(to_settings(s));
    EXPECT_EQ(s.text(0, 0, 36), padded("Texture Song File:    MUSIC\\SONG", 36));
    ASSERT_TRUE(save(s, song_build, 'y'));
    finish(s);
    Clefs clefs[24] = {};
    for (int t = 0; t < 3; ++t) clefs[t] = {'t', 0};
    EXPECT_EQ(read_bytes(dir / "music" / "SONG.str"), expected_stream(f, true, Notation{}, clefs));
}

// ---- Whole conversions ----

TEST_P(BothBuilds, ConversionWithDefaultSettings) {
    const Build& b = *GetParam();
    Fixture f(b.song);
    ASSERT_TRUE(f.write(dir / ("SONG" + std::string(b.extension))));
    e2e::Session s(options(b));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(open_input(s, b, "SONG"));
    s.type("out");
    ASSERT_TRUE(to_settings(s));
    EXPECT_EQ(s.text(0, 40, 20), padded("Stream File: out", 20));
    ASSERT_TRUE(save(s, b, 'y'));
    EXPECT_EQ(s.attribute(24, 0), 0x03);
    EXPECT_EQ(s.text(0, 40), padded("Stream File: out", 40));  // no write error
    finish(s);

    // Three named tracks get a Treble staff each; the unnamed fourth none.
    Clefs clefs[24] = {};
    for (int t = 0; t < 3; ++t) clefs[t] = {'t', 0};
    const Bytes expected = expected_stream(f, b.song, Notation{}, clefs);
    EXPECT_EQ(read_bytes(dir / "out.str"), expected);
    // A sanity check of the expectation itself: the song plays pattern 0 twice.
    EXPECT_EQ(f.notes_of(0, b.song).size(), b.song ? 9u : 4u);
}

TEST_P(BothBuilds, ConversionWithChangedSettings) {
    const Build& b = *GetParam();
    Fixture f(b.song);
    ASSERT_TRUE(f.write(dir / ("SONG" + std::string(b.extension))));
    e2e::Session s(options(b));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(open_input(s, b, "song"));
    ASSERT_TRUE(to_settings(s));

    s.press(Key::PgUp);
    s.press(Key::PgUp);
    ASSERT_TRUE(s.wait_for_text(2, 16, "2 Flats   "));
    ASSERT_TRUE(step(s, Key::Right, 65, 2));  // bars per line
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(2, 65, "4"));
    ASSERT_TRUE(step(s, Key::Down, 65, 4));  // staves per page
    s.press(Key::PgUp);
    s.press(Key::PgUp);
    ASSERT_TRUE(s.wait_for_text(4, 65, "8 "));
    ASSERT_TRUE(step(s, Key::Left, 16, 4));  // beat
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(4, 16, padded("Dotted Quarter Note", 21)));
    ASSERT_TRUE(step(s, Key::Down, 16, 6));  // numerator
    s.press(Key::PgDn);
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(6, 16, "6 "));
    ASSERT_TRUE(step(s, Key::Down, 16, 7));  // denominator
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(7, 16, "8 "));
    ASSERT_TRUE(step(s, Key::Down, 18, 11));  // track 1, first clef
    ASSERT_TRUE(step(s, Key::Right, 28, 11));
    s.press(Key::PgDn);
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(11, 28, "Bass  "));
    ASSERT_TRUE(step(s, Key::Down, 18, 12));  // track 2: no staff
    s.press(Key::PgUp);
    ASSERT_TRUE(s.wait_for_text(12, 18, "None  "));
    ASSERT_TRUE(step(s, Key::Down, 18, 13));  // track 3: Bass
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(13, 18, "Bass  "));
    ASSERT_TRUE(save(s, b, 'Y'));
    finish(s);

    Clefs clefs[24] = {};
    clefs[0] = {'t', 'b'};
    clefs[2] = {'b', 0};
    Notation n;
    n.key_signature = -2;
    n.bars_per_line = 4;
    n.staves_per_page = 8;
    n.beat = 5;
    n.numerator = 6;
    n.denominator = 8;
    EXPECT_EQ(read_bytes(dir / "song.str"), expected_stream(f, b.song, n, clefs));
}

// ---- The settings screen ----

TEST_F(Converter, SettingsScreenDefaultsAndNavigation) {
    Fixture f(true);
    ASSERT_TRUE(f.write(dir / "SONG.SNG"));
    e2e::Session s(options(song_build));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(open_input(s, song_build, "song"));
    ASSERT_TRUE(to_settings(s));
    ASSERT_TRUE(s.wait_quiet());
    std::cout << s.dump();

    EXPECT_EQ(
        s.text(0),
        row_of({{0, "Texture Song File:"}, {22, "song"}, {40, "Stream File:"}, {53, "song"}}));
    EXPECT_EQ(s.text(2),
              row_of({{0, "Key Signature:"}, {16, "None"}, {40, "Bars Per Line:"}, {65, "3"}}));
    EXPECT_EQ(
        s.text(4),
        row_of({{0, "Beat:"}, {16, "Quarter Note"}, {40, "Maximum Staves per Page:"}, {65, "10"}}));
    EXPECT_EQ(s.text(6), row_of({{0, "Time Signature:"}, {16, "4"}}));
    EXPECT_EQ(s.text(7), row_of({{16, "4"}}));
    EXPECT_EQ(s.text(9), row_of({{3, "Track"},
                                 {18, "Clef 1"},
                                 {28, "Clef 2"},
                                 {43, "Track"},
                                 {58, "Clef 1"},
                                 {68, "Clef 2"}}));
    const char* const names[4] = {"Piano", "Strings", "Bass", ""};
    for (int i = 0; i < 12; ++i) {
        const std::string left = std::to_string(i + 1);
        const std::string right = std::to_string(i + 13);
        const char* name = i < 4 ? names[i] : "";
        EXPECT_EQ(s.text(11 + i), row_of({{0, left},
                                          {3, name},
                                          {18, i < 3 ? "Treble" : "None"},
                                          {28, "None"},
                                          {40, right},
                                          {58, "None"},
                                          {68, "None"}}))
            << i;
    }
    EXPECT_EQ(s.text(24), padded("Press <Esc> to save or continue"));
    for (int row : {1, 3, 5, 8, 10, 23}) EXPECT_EQ(s.text(row), padded("")) << row;
    EXPECT_EQ(s.attribute(2, 0), 0x02);
    EXPECT_EQ(s.attribute(11, 0), 0x02);
    EXPECT_EQ(s.attribute(11, 3), 0x03);
    EXPECT_EQ(s.attribute(11, 28), 0x07);
    EXPECT_EQ(s.attribute(24, 0), 0x03);

    // Up from the key signature reaches track 24, Down from there comes back.
    ASSERT_TRUE(step(s, Key::Up, 58, 22));
    ASSERT_TRUE(step(s, Key::Down, 16, 2));
    // Up from bars per line also reaches track 24; Up walks back to track 13 and over to 12.
    ASSERT_TRUE(step(s, Key::Right, 65, 2));
    ASSERT_TRUE(step(s, Key::Up, 58, 22));
    for (int row = 21; row >= 11; --row) ASSERT_TRUE(step(s, Key::Up, 58, row));
    ASSERT_TRUE(step(s, Key::Up, 18, 22));    // track 12
    ASSERT_TRUE(step(s, Key::Down, 58, 11));  // track 13
    for (int row = 12; row <= 22; ++row) ASSERT_TRUE(step(s, Key::Down, 58, row));
    ASSERT_TRUE(step(s, Key::Down, 16, 2));
    // Enter keeps the field.
    s.press(Key::Enter);
    ASSERT_TRUE(s.wait_quiet(200));
    ASSERT_TRUE(reversed_at(s, 16, 2));

    // PgDn and PgUp wrap: key signature and denominator.
    for (int i = 0; i < 5; ++i) s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(2, 16, "5 Sharps  "));
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(2, 16, "5 Flats   "));
    s.press(Key::PgUp);
    ASSERT_TRUE(s.wait_for_text(2, 16, "5 Sharps  "));
    ASSERT_TRUE(step(s, Key::Down, 16, 4));
    ASSERT_TRUE(step(s, Key::Down, 16, 6));
    ASSERT_TRUE(step(s, Key::Down, 16, 7));
    s.press(Key::PgDn);
    s.press(Key::PgDn);
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(7, 16, "32"));
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(7, 16, "1 "));
    s.press(Key::PgUp);
    ASSERT_TRUE(s.wait_for_text(7, 16, "32"));
    // Down from the denominator enters track 1, Up from track 1 comes back to it.
    ASSERT_TRUE(step(s, Key::Down, 18, 11));
    ASSERT_TRUE(step(s, Key::Up, 16, 7));

    ASSERT_TRUE(save(s, song_build, 'n'));
    finish(s);
    EXPECT_FALSE(fs::exists(dir / "song.str"));
}

TEST_F(Converter, IllegalTimeSignatureIsRefusedUntilMended) {
    Fixture f(true);
    ASSERT_TRUE(f.write(dir / "SONG.SNG"));
    e2e::Session s(options(song_build));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(open_input(s, song_build, "song"));
    ASSERT_TRUE(to_settings(s));

    // 3/8 does not fit a quarter-note beat.
    ASSERT_TRUE(step(s, Key::Down, 16, 4));
    ASSERT_TRUE(step(s, Key::Down, 16, 6));
    s.press(Key::PgUp);
    ASSERT_TRUE(s.wait_for_text(6, 16, "3 "));
    ASSERT_TRUE(step(s, Key::Down, 16, 7));
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(7, 16, "8 "));
    const std::string refusal = padded("Illegal time signature for the given beat. Press any key.");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        s.press(Key::Esc);
        ASSERT_TRUE(s.wait_for_text(24, 0, refusal));
        EXPECT_EQ(s.attribute(24, 0), 0x03);
        s.type("x");
        ASSERT_TRUE(s.wait_for_text(24, 0, padded("Press <Esc> to save or continue")));
        // Editing resumes in the key signature field with every choice kept.
        ASSERT_TRUE(reversed_at(s, 16, 2));
        EXPECT_EQ(s.text(6, 16, 2), "3 ");
        EXPECT_EQ(s.text(7, 16, 2), "8 ");
    }
    // 3/4 is legal.
    ASSERT_TRUE(step(s, Key::Down, 16, 4));
    ASSERT_TRUE(step(s, Key::Down, 16, 6));
    ASSERT_TRUE(step(s, Key::Down, 16, 7));
    s.press(Key::PgUp);
    ASSERT_TRUE(s.wait_for_text(7, 16, "4 "));
    ASSERT_TRUE(save(s, song_build, 'y'));
    finish(s);
    const Bytes written = read_bytes(dir / "song.str");
    ASSERT_GE(written.size(), 254u);
    EXPECT_EQ(word_at(written, 10), 3);
    EXPECT_EQ(word_at(written, 12), 4);
}

TEST_F(Converter, ExistingStreamFileLendsItsSettingsAndStaysUntouchedWithoutYes) {
    Fixture f(true);
    ASSERT_TRUE(f.write(dir / "SONG.SNG"));
    Notation stored;
    stored.staves_per_page = 9;
    stored.bars_per_line = 4;
    stored.beat = 5;
    stored.key_signature = -2;
    stored.numerator = 6;
    stored.denominator = 8;
    const Bytes earlier = stream_header_with(stored);
    for (const char* answer : {"n", "\r"}) {
        SCOPED_TRACE(int(answer[0]));
        ASSERT_TRUE(write_bytes(dir / "OLD.STR", earlier));
        e2e::Session s(options(song_build));
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(open_input(s, song_build, "song"));
        s.type("old");
        ASSERT_TRUE(to_settings(s));
        EXPECT_EQ(s.text(2, 16, 10), "2 Flats   ");
        EXPECT_EQ(s.text(2, 65, 1), "4");
        EXPECT_EQ(s.text(4, 16, 21), padded("Dotted Quarter Note", 21));
        EXPECT_EQ(s.text(4, 65, 2), "9 ");
        EXPECT_EQ(s.text(6, 16, 2), "6 ");
        EXPECT_EQ(s.text(7, 16, 2), "8 ");
        ASSERT_TRUE(save(s, song_build, answer[0]));
        finish(s);
        EXPECT_EQ(read_bytes(dir / "OLD.STR"), earlier);
        EXPECT_FALSE(fs::exists(dir / "old.str"));
    }
}

TEST_F(Converter, SecondPassKeepsTheSettingsOfTheFirst) {
    Fixture f(true);
    ASSERT_TRUE(f.write(dir / "SONG.SNG"));
    e2e::Session s(options(song_build));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(open_input(s, song_build, "song"));
    ASSERT_TRUE(to_settings(s));
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(2, 16, "1 Sharp   "));
    ASSERT_TRUE(step(s, Key::Right, 65, 2));
    s.press(Key::PgDn);
    ASSERT_TRUE(s.wait_for_text(2, 65, "4"));
    ASSERT_TRUE(step(s, Key::Down, 65, 4));
    ASSERT_TRUE(step(s, Key::Down, 18, 11));
    s.press(Key::PgDn);  // track 1 to Bass, for this file only
    ASSERT_TRUE(s.wait_for_text(11, 18, "Bass  "));
    ASSERT_TRUE(save(s, song_build, 'y'));
    ASSERT_TRUE(fs::exists(dir / "song.str"));

    // A file added meanwhile appears in the fresh list of the second pass.
    ASSERT_TRUE(f.write(dir / "LATER.SNG"));
    s.type("y");
    ASSERT_TRUE(input_field(s, song_build));
    ASSERT_TRUE(s.wait_for_anywhere("LATER.SNG"));
    EXPECT_EQ(s.text(0, 36), padded("", 44));
    EXPECT_EQ(s.attribute(0, 0), 0x03);
    ASSERT_TRUE(open_input(s, song_build, "later"));
    EXPECT_EQ(s.text(0, 53, 14), padded("later", 14));
    ASSERT_TRUE(to_settings(s));
    EXPECT_EQ(s.text(2, 16, 10), "1 Sharp   ");
    EXPECT_EQ(s.text(2, 65, 1), "4");
    EXPECT_EQ(s.text(11, 18, 6), "Treble");  // the clefs start afresh
    ASSERT_TRUE(save(s, song_build, 'y'));
    finish(s);

    Clefs clefs[24] = {};
    for (int t = 0; t < 3; ++t) clefs[t] = {'t', 0};
    Notation n;
    n.key_signature = 1;
    n.bars_per_line = 4;
    EXPECT_EQ(read_bytes(dir / "later.str"), expected_stream(f, true, n, clefs));
}

// Each key on the settings screen that moves the focus or changes one field is answered with
// few bytes, so the screen stays quick over a slow link.
TEST_F(Converter, AKeyOnTheSettingsScreenCostsFewBytes) {
    Fixture f(true);
    ASSERT_TRUE(f.write(dir / "SONG.SNG"));
    e2e::Session s(options(song_build));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(open_input(s, song_build, "song"));
    ASSERT_TRUE(to_settings(s));
    ASSERT_TRUE(s.wait_quiet());
    struct Move {
        Key key;
        int column, row;  // where the focus is afterwards
    };
    const Move moves[] = {{Key::Down, 16, 4},  {Key::Down, 16, 6},   {Key::Down, 16, 7},
                          {Key::Down, 18, 11}, {Key::Right, 28, 11}, {Key::Left, 18, 11},
                          {Key::Down, 18, 12}, {Key::Up, 18, 11},    {Key::Up, 16, 7},
                          {Key::PgDn, 16, 7},  {Key::PgUp, 16, 7},   {Key::Up, 16, 6}};
    size_t most = 0;
    for (const Move& m : moves) {
        const size_t before = s.output().size();
        s.press(m.key);
        ASSERT_TRUE(reversed_at(s, m.column, m.row));
        ASSERT_TRUE(s.wait_quiet(100));
        const std::string sent = s.output().substr(before);
        EXPECT_LE(sent.size(), 48u)
            << "to " << m.column << "," << m.row << ": " << testing::PrintToString(sent);
        most = std::max(most, sent.size());
    }
    RecordProperty("most_bytes_for_a_key", static_cast<int>(most));
}

// ---- The save question ----

TEST_F(Converter, StreamFileThatCannotBeWrittenIsReported) {
    Fixture f(true);
    ASSERT_TRUE(f.write(dir / "SONG.SNG"));
    const Bytes earlier = stream_header_with(Notation{});
    ASSERT_TRUE(write_bytes(dir / "KEPT.str", earlier));
    fs::permissions(dir / "KEPT.str", fs::perms::owner_read | fs::perms::group_read);
    e2e::Session s(options(song_build));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(open_input(s, song_build, "song"));
    s.type("kept");
    ASSERT_TRUE(to_settings(s));
    ASSERT_TRUE(save(s, song_build, 'y'));
    EXPECT_EQ(s.text(0, 40), padded("Cannot write stream file", 40));
    EXPECT_EQ(s.attribute(0, 40), 0x04);
    EXPECT_EQ(s.text(0, 0, 40), padded("Texture Song File:    song", 40));
    EXPECT_EQ(s.attribute(24, 0), 0x03);
    // The next pass starts with a clean row 0.
    s.type("y");
    ASSERT_TRUE(input_field(s, song_build));
    EXPECT_EQ(s.text(0, 36), padded("", 44));
    s.press(Key::Esc);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(read_bytes(dir / "KEPT.str"), earlier);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// ---- Limits and signals during the write ----

// A song of sixteen named tracks with 3000 notes each: a stream file of some 480 KB.
void write_busy_song(const fs::path& path) {
    static uint8_t events[16][30000];
    TexturePattern pattern{};
    TexturePlan plan = texture_song(120, 16);
    for (int t = 0; t < 16; ++t) {
        TextureEvents e(events[t], sizeof events[t]);
        for (int i = 0; i < 3000; ++i) {
            const auto note = static_cast<uint8_t>(40 + (i * 7 + t) % 50);
            e.note_on(i == 0 ? 0 : 5, static_cast<uint8_t>(t), note, 90);
            e.note_off(5, static_cast<uint8_t>(t), note);
        }
        pattern.blocks[t] = e.block();
        set_track_name(plan, t, ("Part " + std::to_string(t)).c_str());
    }
    plan.patterns = &pattern;
    plan.pattern_count = 1;
    plan.play_count = 1;
    Bytes data(texture_file_size(plan));
    data.resize(write_texture(plan, data.data(), static_cast<uint32_t>(data.size())));
    write_bytes(path, data);
}

int temporaries_in(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".dos") && name.ends_with(".tmp")) ++n;
    }
    return n;
}

TEST_F(Converter, AFileSizeLimitFailsTheWriteNotTheProgram) {
    write_busy_song(dir / "BUSY.SNG");
    const Bytes earlier = stream_header_with(Notation{});
    write_bytes(dir / "KEPT.str", earlier);
    e2e::Options o = options(song_build);
    o.limits = {{RLIMIT_FSIZE, 64 * 1024}};
    e2e::Session s(o);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(open_input(s, song_build, "busy"));
    s.type("kept");
    ASSERT_TRUE(to_settings(s));
    ASSERT_TRUE(save(s, song_build, 'y'));
    EXPECT_EQ(s.text(0, 40), padded("Cannot write stream file", 40));
    finish(s);
    EXPECT_EQ(read_bytes(dir / "KEPT.str"), earlier);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// Signals at many moments of a conversion's write: the stream file is the earlier one or
// the whole new one, and no temporary file stays; after kill -9, the next run tidies up.
TEST_F(Converter, SignalsDuringTheWriteLeaveNoTemporaryFile) {
    write_busy_song(dir / "BUSY.SNG");
    const Bytes earlier = stream_header_with(Notation{});
    auto start_writing = [&](e2e::Session& s) {
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(open_input(s, song_build, "busy"));
        s.type("out");
        ASSERT_TRUE(to_settings(s));
        s.press(Key::Esc);
        ASSERT_TRUE(s.wait_for_text(24, 0, padded("Save information to stream file? (y/n)")));
        s.send("y");
    };
    Bytes whole;
    {
        e2e::Session s(options(song_build));
        start_writing(s);
        ASSERT_TRUE(s.wait_for_text(24, 0, padded(song_build.closing_question)));
        finish(s);
        whole = read_bytes(dir / "out.str");
        ASSERT_GT(whole.size(), 100000u);
    }
    const int catchable[] = {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGALRM, SIGPIPE};
    int signals = 0, kept = 0, replaced = 0, left = 0, left_by_kill = 0;
    for (int i = 0; i < 24; ++i) {
        const bool kill9 = i % 4 == 3;
        const int sig = kill9 ? SIGKILL : catchable[i % 6];
        SCOPED_TRACE("signal " + std::to_string(sig) + " after " + std::to_string(i * 250) + " us");
        write_bytes(dir / "out.str", earlier);
        e2e::Session s(options(song_build));
        start_writing(s);
        usleep(static_cast<useconds_t>(i) * 250);
        s.signal(sig);
        if (s.wait_exit() == -1) continue;
        ++signals;
        const Bytes now = read_bytes(dir / "out.str");
        EXPECT_TRUE(now == earlier || now == whole) << now.size() << " bytes";
        kept += now == earlier;
        replaced += now == whole;
        const int temporaries = temporaries_in(dir);
        if (kill9) {
            left_by_kill += temporaries;
            // The next run removes what the killed one left.
            e2e::Session next(options(song_build));
            ASSERT_TRUE(input_field(next, song_build));
            EXPECT_EQ(temporaries_in(dir), 0);
            next.press(Key::Esc);
            EXPECT_EQ(next.wait_exit(), 0);
        } else {
            left += temporaries;
        }
    }
    std::printf(
        "signals %d: stream file kept %d, replaced %d; temporary files left %d by "
        "catchable signals, %d by kill -9 (removed by the next run)\n",
        signals, kept, replaced, left, left_by_kill);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(temporaries_in(dir), 0);
}

// ---- Plain mode ----

TEST_P(BothBuilds, PlainModeFromTheProgramFilesSettingsBlock) {
    const Build& b = *GetParam();
    const fs::path copy = dir / (b.song ? "vamdo.exe" : "vamre.exe");
    fs::copy_file(b.program, copy);
    Bytes program = read_bytes(copy);
    ASSERT_GT(program.size(), 64u);
    const size_t block = 16u * word_at(program, 8) + 16u * word_at(program, 14) + 6;
    ASSERT_LT(block + 168, program.size());
    // The built-in block stands there: "f:\" and "d:\tessolo\", the options 0.
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(&program[block])), "f:\\");
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(&program[block + 80])), "d:\\tessolo\\");
    ASSERT_EQ(word_at(program, block + 164), 0);
    put16(program, block + 164, 1);
    ASSERT_TRUE(write_bytes(copy, program));
    fs::permissions(copy, fs::perms::owner_all);

    Fixture f(b.song);
    ASSERT_TRUE(f.write(dir / ("SONG" + std::string(b.extension))));
    e2e::Session s(options(b, copy.string()));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(input_field(s, b));
    ASSERT_TRUE(s.wait_quiet());
    auto only_plain = [&](const char* what) {
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col) {
                const uint8_t a = s.attribute(row, col);
                if (a != 0x07 && a != 0x70) {
                    ADD_FAILURE() << what << ": attribute " << int(a) << " at " << col << "," << row
                                  << "\n"
                                  << s.dump();
                    return;
                }
            }
    };
    EXPECT_EQ(s.text(0), padded(b.prompt));
    EXPECT_EQ(s.text(2), padded("(Enter file name without extension)"));
    EXPECT_EQ(s.text(6, 0, 16), padded("SONG" + std::string(b.extension), 16));
    EXPECT_NE(s.text(8).find(" bytes free"), std::string::npos);
    EXPECT_EQ(s.attribute(0, 22), 0x70);
    only_plain("first screen");

    s.type("missing");
    s.press(Key::Enter);
    ASSERT_TRUE(s.wait_for_text(0, 40, b.open_message));
    ASSERT_TRUE(input_field(s, b));
    only_plain("open message");

    ASSERT_TRUE(open_input(s, b, "song"));
    ASSERT_TRUE(to_settings(s));
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_EQ(s.text(2, 0, 20), padded("Key Signature:  None", 20));
    EXPECT_EQ(s.text(11, 0, 24), "1  Piano          Treble");
    only_plain("settings screen");
    ASSERT_TRUE(save(s, b, 'n'));
    only_plain("closing question");
    finish(s);
}

}  // namespace
