// vammid.exe end to end: the built program file runs in a pseudo-terminal, each test in a
// fresh directory holding its Standard MIDI Files: the list, the messages, the notices
// before the settings screen, the offered defaults and a conversion byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"
#include "midi_writer.h"

namespace fs = std::filesystem;
using e2e::Key;

namespace {

std::string padded(const std::string& text, size_t width = 80) {
    return text + std::string(width - std::min(width, text.size()), ' ');
}

// Event bytes of one track, kept alive with the test.
struct Track {
    std::vector<uint8_t> storage = std::vector<uint8_t>(1 << 16);
    MidiEvents w{storage.data(), static_cast<uint32_t>(storage.size())};
};

bool write_midi(const fs::path& path, std::vector<Track>& tracks, uint16_t division = 96) {
    std::vector<MidiChunk> chunks;
    chunks.reserve(tracks.size());
    for (const Track& t : tracks) chunks.push_back(midi_track(t.w));
    MidiPlan plan;
    plan.division = division;
    plan.chunks = chunks.data();
    plan.chunk_count = static_cast<int>(chunks.size());
    return write_midi_file(plan, path.c_str());
}

class Vammid : public testing::Test {
  protected:
    e2e::Options options() const {
        e2e::Options o;
        o.program = VAMMID_PROGRAM;
        o.cwd = dir.string();
        return o;
    }
    static testing::AssertionResult input_field(e2e::Session& s) {
        return s.wait_until(
            [](e2e::Session& x) {
                return x.text(0, 0, 22) == padded("Standard MIDI File:", 22) &&
                       x.text(0, 22, 14) == padded("", 14) && x.attribute(0, 22) == 0x70;
            },
            e2e::default_timeout_ms, "the input name field");
    }
    static testing::AssertionResult open_input(e2e::Session& s, const std::string& name) {
        testing::AssertionResult r = input_field(s);
        if (!r) return r;
        s.type(name);
        s.press(Key::Enter);
        return s.wait_until(
            [](e2e::Session& x) {
                return x.text(0, 40, 13) == "Stream File: " && x.attribute(0, 53) == 0x70;
            },
            e2e::default_timeout_ms, "the stream name field");
    }
    static testing::AssertionResult settings_screen(e2e::Session& s) {
        return s.wait_until(
            [](e2e::Session& x) {
                return x.text(24, 0, 31) == "Press <Esc> to save or continue" &&
                       x.attribute(2, 16) == 0x70;
            },
            e2e::default_timeout_ms, "the settings screen");
    }
    // From the stream name to the settings screen, past the notices of a real file.
    static testing::AssertionResult past_notices(e2e::Session& s) {
        s.press(Key::Enter);
        for (int notice = 0; notice < 4; ++notice) {
            std::string shown;
            testing::AssertionResult r = s.wait_until(
                [&](e2e::Session& x) {
                    shown = x.text(24);
                    return shown.find("Press any key.") != std::string::npos ||
                           (shown.rfind("Press <Esc> to save or continue", 0) == 0 &&
                            x.attribute(2, 16) == 0x70);
                },
                e2e::default_timeout_ms, "a notice or the settings screen");
            if (!r || shown.find("Press any key.") == std::string::npos) return r;
            s.type(" ");
            r = s.wait_until([&](e2e::Session& x) { return x.text(24) != shown; },
                             e2e::default_timeout_ms, "the notice gone");
            if (!r) return r;
        }
        return testing::AssertionFailure() << "notices without end";
    }
    static testing::AssertionResult save(e2e::Session& s) {
        s.press(Key::Esc);
        testing::AssertionResult r =
            s.wait_for_text(24, 0, padded("Save information to stream file? (y/n)"));
        if (!r) return r;
        s.type("y");
        return s.wait_for_text(24, 0, padded("Convert another MIDI file? (y/n)"));
    }

    ScratchDir scratch{"vammid_e2e"};
    const fs::path& dir = scratch.path();
};

TEST_F(Vammid, ListsMidiFilesAndShowsItsMessages) {
    std::vector<Track> one(1);
    one[0].w.note_on(0, 0, 60, 9).note_off(96, 0, 60).end_of_track();
    for (const char* name : {"low.mid", "UP.MID", "Mixed.Mid"})
        ASSERT_TRUE(write_midi(dir / name, one));
    write_bytes(dir / "song.sng", Bytes{1, 2, 3});
    write_bytes(dir / "text.mid", Bytes(64, 'x'));
    fs::create_directory(dir / "folder.mid");

    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(input_field(s));
    ASSERT_TRUE(s.wait_for_anywhere("bytes free"));
    std::vector<std::string> listed;
    for (int column = 0; column < 80; column += 16) {
        const std::string name = s.text(6, column, 16);
        if (name != padded("", 16)) listed.push_back(name.substr(0, name.find(' ')));
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Mixed.Mid", "UP.MID", "low.mid", "text.mid"}));

    s.type("missing");
    s.press(Key::Enter);
    ASSERT_TRUE(s.wait_for_text(0, 40, "Cannot open MIDI file"));
    EXPECT_EQ(s.attribute(0, 40), 0x04);
    ASSERT_TRUE(input_field(s));
    s.type("text");
    s.press(Key::Enter);
    ASSERT_TRUE(s.wait_for_text(0, 40, padded("Not a Standard MIDI File", 40)));
    EXPECT_EQ(s.attribute(0, 40), 0x04);
    ASSERT_TRUE(open_input(s, "up"));
    EXPECT_EQ(s.text(0, 53, 14), padded("up", 14));
    s.press(Key::Esc);
    EXPECT_EQ(s.wait_exit(), 0);
}

// 13 tracks of two channels each (26 rows, two left out), row 2 with 3005 notes; the
// conductor offers two flats and 3/4.
TEST_F(Vammid, TellsTheRowsLeftOutAndTheNotesDroppedThenOffersTheFilesSettings) {
    std::vector<Track> tracks(14);
    tracks[0].w.key_signature(0, -2).time_signature(0, 3, 2).end_of_track();
    for (int t = 1; t <= 13; ++t) {
        tracks[t].w.track_name(0, t == 1 ? "Piano" : "Band");
        for (uint8_t ch = 0; ch < 2; ++ch) {
            const int count = t == 1 && ch == 1 ? 3005 : 1;
            for (int k = 0; k < count; ++k)
                tracks[t]
                    .w.note_on(0, ch, ch == 0 ? 48 : 72, 9)
                    .note_off(24, ch, ch == 0 ? 48 : 72);
        }
        tracks[t].w.end_of_track();
    }
    ASSERT_TRUE(write_midi(dir / "many.mid", tracks));

    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(open_input(s, "many"));
    s.press(Key::Enter);
    ASSERT_TRUE(
        s.wait_for_text(24, 0, padded("2 rows left out: the table holds 24. Press any key.")));
    EXPECT_EQ(s.attribute(24, 0), 0x03);
    s.type(" ");
    ASSERT_TRUE(
        s.wait_for_text(24, 0, padded("Notes past 3000 dropped: row 2 -5. Press any key.")));
    EXPECT_EQ(s.attribute(24, 0), 0x03);
    s.type(" ");
    ASSERT_TRUE(settings_screen(s));
    EXPECT_EQ(s.text(2, 16, 10), padded("2 Flats", 10));
    EXPECT_EQ(s.text(4, 16, 21), padded("Quarter Note", 21));
    EXPECT_EQ(s.text(6, 16, 2), "3 ");
    EXPECT_EQ(s.text(7, 16, 2), "4 ");
    // Rows 1 and 2: the track's name with the channel, Bass below middle C, Treble above.
    EXPECT_EQ(s.text(11, 0, 38), padded("1  Piano 1        Bass      None", 38));
    EXPECT_EQ(s.text(12, 0, 38), padded("2  Piano 2        Treble    None", 38));
    EXPECT_EQ(s.text(22, 40, 38), padded("24 Band 2         Treble    None", 38));
    s.press(Key::Esc);
    ASSERT_TRUE(s.wait_for_text(24, 0, padded("Save information to stream file? (y/n)")));
    s.type("n");
    ASSERT_TRUE(s.wait_for_text(24, 0, padded("Convert another MIDI file? (y/n)")));
    s.type("n");
    EXPECT_EQ(s.wait_exit(), 0);
}

// Ticks of 96 a quarter in units of 1/2520 beat: a quarter is 2520 x 8 / the beat's
// length in 32nd notes.
int32_t time_of(uint32_t ticks, int beat_32nds) {
    return static_cast<int32_t>(int64_t{ticks} * 2520 * 8 / (int64_t{96} * beat_32nds));
}

void put16(Bytes& b, int16_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void put32(Bytes& b, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
}
void put_note(Bytes& b, int16_t pitch, uint32_t on, uint32_t off, int beat_32nds) {
    put16(b, pitch);
    put32(b, time_of(on, beat_32nds));
    put32(b, time_of(off, beat_32nds) - time_of(on, beat_32nds));
}
void put_end(Bytes& b) {
    for (int i = 0; i < 10; ++i) b.push_back(0xFF);
}

// Piano on both sides of middle C (two staves), drums on channel 10, strings on two
// channels, 6/8 and one sharp: accepted as offered, the stream file holds exactly this.
TEST_F(Vammid, ConvertsWithTheOfferedDefaultsByteForByte) {
    std::vector<Track> tracks(4);
    tracks[0].w.track_name(0, "Tempo").key_signature(0, 1).time_signature(0, 6, 3);
    tracks[0].w.tempo(0, 600000).end_of_track();
    tracks[1].w.track_name(0, "Piano").note_on(0, 0, 72, 90).note_on(0, 0, 48, 90);
    tracks[1].w.note_off(48, 0, 72).note_off(48, 0, 48).end_of_track();
    tracks[2].w.track_name(0, "Drums").note_on(96, 9, 36, 90).note_off(24, 9, 36).end_of_track();
    tracks[3].w.track_name(0, "Strings").note_on(0, 1, 55, 90).note_on(10, 0, 67, 90);
    tracks[3].w.note_off(10, 0, 67).note_off(280, 1, 55).end_of_track();
    ASSERT_TRUE(write_midi(dir / "Tune.mid", tracks));

    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(open_input(s, "tune"));
    s.press(Key::Enter);
    ASSERT_TRUE(settings_screen(s));
    EXPECT_EQ(s.text(2, 16, 10), padded("1 Sharp", 10));
    EXPECT_EQ(s.text(4, 16, 21), padded("Dotted Quarter Note", 21));
    EXPECT_EQ(s.text(11, 0, 38), padded("1  Piano          Treble    Bass", 38));
    EXPECT_EQ(s.text(12, 0, 38), padded("2  Drums          Drum      None", 38));
    EXPECT_EQ(s.text(13, 0, 38), padded("3  Strings 1      Treble    None", 38));
    EXPECT_EQ(s.text(14, 0, 38), padded("4  Strings 2      Bass      None", 38));
    EXPECT_EQ(s.text(15, 0, 38), padded("5                 None      None", 38));
    ASSERT_TRUE(save(s));
    s.type("n");
    EXPECT_EQ(s.wait_exit(), 0);

    Bytes expected;
    for (int v : {5, 10, 3, 5, 1, 6, 8}) put16(expected, static_cast<int16_t>(v));
    const char clefs[24] = {'t', 'b', 'd', 't', 'b'};
    expected.insert(expected.end(), clefs, clefs + 24);
    const char names[5][8] = {{'P', 'i', 'a', 'n', 'o', 0, 0, '1'},
                              {'P', 'i', 'a', 'n', 'o', 0, 0, '2'},
                              {'D', 'r', 'u', 'm', 's', 0, 0, 0},
                              {'S', 't', 'r', 'i', 'n', 'g', 's', 0},
                              {'S', 't', 'r', 'i', 'n', 'g', 's', 0}};
    for (int i = 0; i < 24; ++i) {
        for (int k = 0; k < 8; ++k)
            expected.push_back(i < 5 ? static_cast<uint8_t>(names[i][k]) : 0);
    }
    expected.resize(254, 0);
    // In units of the dotted quarter, 1680 a quarter: the file's quarter notes stay quarters.
    put_note(expected, 12, 0, 48, 12);
    put_end(expected);
    put_note(expected, -12, 0, 96, 12);
    put_end(expected);
    put_note(expected, -24, 96, 120, 12);
    put_end(expected);
    put_note(expected, 7, 10, 20, 12);
    put_end(expected);
    put_note(expected, -5, 0, 300, 12);
    put_end(expected);
    EXPECT_EQ(read_bytes(dir / "tune.str"), expected);
}

// A beat chosen on the settings screen changes the unit of counting, never the written
// values: the stream file's notes, read back with its header's beat, are the file's
// quarter notes.
TEST_F(Vammid, ABeatChosenOnTheScreenKeepsTheFilesNoteValues) {
    struct Case {
        const char* beat;  // as the screen shows it
        Key key;
        int presses;
        int16_t header_beat;
    };
    const Case cases[] = {
        {"Dotted Quarter Note", Key::Enter, 0, 5},  // as offered
        {"Eighth Note", Key::PgUp, 3, 2},
        {"Dotted Half Note", Key::PgDn, 2, 7},
    };
    constexpr int beat_32nds[8] = {2, 3, 4, 6, 8, 12, 16, 24};
    // Eighth, quarter, dotted quarter, sixteenth: ticks of 96 a quarter.
    const uint32_t lengths[] = {48, 96, 144, 24};
    std::vector<Track> tracks(2);
    tracks[0].w.time_signature(0, 6, 3).end_of_track();
    tracks[1].w.track_name(0, "Piano");
    for (size_t k = 0; k < std::size(lengths); ++k)
        tracks[1].w.note_on(0, 0, 72, 90).note_off(lengths[k], 0, 72);
    tracks[1].w.end_of_track();
    ASSERT_TRUE(write_midi(dir / "tune.mid", tracks));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.beat);
        fs::remove(dir / "tune.str");
        e2e::Session s(options());
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(open_input(s, "tune"));
        s.press(Key::Enter);
        ASSERT_TRUE(settings_screen(s));
        s.press(Key::Down);  // from the key signature to the beat
        ASSERT_TRUE(s.wait_until([](e2e::Session& x) { return x.attribute(4, 16) == 0x70; },
                                 e2e::default_timeout_ms, "the beat field"));
        for (int i = 0; i < k.presses; ++i) s.press(k.key);
        ASSERT_TRUE(s.wait_for_text(4, 16, padded(k.beat, 21)));
        ASSERT_TRUE(save(s));
        s.type("n");
        EXPECT_EQ(s.wait_exit(), 0);

        const Bytes bytes = read_bytes(dir / "tune.str");
        ASSERT_EQ(bytes.size(), 254u + 5 * 10);
        const auto beat = static_cast<int16_t>(bytes[6] | bytes[7] << 8);
        ASSERT_EQ(beat, k.header_beat);
        // units x L / (2520 x 8) quarters = ticks / 96 quarters.
        uint32_t at = 0;
        for (size_t n = 0; n < std::size(lengths); ++n) {
            const uint8_t* note = bytes.data() + 254 + 10 * n;
            auto u32 = [&](int i) {
                return static_cast<int64_t>(note[i] | note[i + 1] << 8 | note[i + 2] << 16 |
                                            static_cast<uint32_t>(note[i + 3]) << 24);
            };
            EXPECT_EQ(note[0] | note[1] << 8, 12) << n;
            EXPECT_EQ(u32(2) * beat_32nds[beat] * 96, int64_t{at} * 2520 * 8) << n;
            EXPECT_EQ(u32(6) * beat_32nds[beat] * 96, int64_t{lengths[n]} * 2520 * 8) << n;
            at += lengths[n];
        }
    }
}

// A stream file of the chosen name lends its settings, and they win over the file's.
TEST_F(Vammid, AnExistingStreamFilesSettingsTakePrecedence) {
    std::vector<Track> tracks(2);
    tracks[0].w.key_signature(0, 1).time_signature(0, 6, 3).end_of_track();
    tracks[1].w.track_name(0, "Piano").note_on(0, 0, 60, 90).note_off(96, 0, 60).end_of_track();
    ASSERT_TRUE(write_midi(dir / "tune.mid", tracks));
    Bytes old;
    for (int v : {0, 9, 4, 4, -3, 3, 4}) put16(old, static_cast<int16_t>(v));
    old.resize(254, 0);
    ASSERT_TRUE(write_bytes(dir / "old.str", old));

    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(open_input(s, "tune"));
    s.type("old");
    s.press(Key::Enter);
    ASSERT_TRUE(settings_screen(s));
    EXPECT_EQ(s.text(2, 16, 10), padded("3 Flats", 10));
    EXPECT_EQ(s.text(4, 16, 21), padded("Quarter Note", 21));
    EXPECT_EQ(s.text(6, 16, 2), "3 ");
    EXPECT_EQ(s.text(7, 16, 2), "4 ");
    EXPECT_EQ(s.text(4, 65, 2), "9 ");
    s.press(Key::Esc);
    ASSERT_TRUE(s.wait_for_text(24, 0, padded("Save information to stream file? (y/n)")));
    s.type("n");
    ASSERT_TRUE(s.wait_for_text(24, 0, padded("Convert another MIDI file? (y/n)")));
    s.type("n");
    EXPECT_EQ(s.wait_exit(), 0);
}

// Real MIDI files under long host names, UTF-8 among them: listed under numbered aliases,
// opened by them, and their stream files written under the long names' bases.
TEST_F(Vammid, LongNamesAreListedAndTypedUnderAliases) {
    const fs::path music = "/usr/share/planetblupi/music";
    if (!fs::is_directory(music)) GTEST_SKIP() << "planetblupi-music-midi is absent";
    const struct {
        const char* source;
        const char* name;
    } copies[] = {
        {"music000.mid", "city_blues_redfarn.mid"},
        {"music001.mid", "city_blues_bluefarm.mid"},
        {"music002.mid", "Überlänge-Stück für Klavier.mid"},
        {"music003.mid", "night_train_to_tokyo.mid"},
        {"music004.mid", "night_tra~1.mid"},  // a real name that an alias must not take
    };
    for (const auto& c : copies) fs::copy_file(music / c.source, dir / c.name);
    // The two city blues take ~1 and ~2 in the order the directory gives them.
    std::vector<std::string> city;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("city_blues_", 0) == 0) city.push_back(name.substr(0, name.size() - 4));
    }
    ASSERT_EQ(city.size(), 2u);
    fs::copy_file(dir / (city[1] + ".mid"), dir / "plain.mid");

    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(input_field(s));
    ASSERT_TRUE(s.wait_for_anywhere("bytes free"));
    std::vector<std::string> listed;
    for (int row : {6, 7}) {
        for (int column = 0; column < 80; column += 16) {
            const std::string name = s.text(row, column, 16);
            if (name != padded("", 16)) listed.push_back(name.substr(0, name.find(' ')));
        }
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed,
              (std::vector<std::string>{"city_blue~1.mid", "city_blue~2.mid", "night_tra~1.mid",
                                        "night_tra~2.mid", "plain.mid", "Überlänge~1.mid"}));

    // The second city blues by its alias, typed in capitals; its stream file bears the long
    // base, and holds what the same song gives under a short name.
    ASSERT_TRUE(open_input(s, "CITY_BLUE~2"));
    EXPECT_EQ(s.text(0, 53, 14), padded("CITY_BLUE~2", 14));
    ASSERT_TRUE(past_notices(s));
    ASSERT_TRUE(save(s));
    s.type("y");
    ASSERT_TRUE(open_input(s, "plain"));
    ASSERT_TRUE(past_notices(s));
    ASSERT_TRUE(save(s));
    // The UTF-8 name, typed as the list shows it.
    s.type("y");
    ASSERT_TRUE(open_input(s, "überlänge~1"));
    ASSERT_TRUE(past_notices(s));
    ASSERT_TRUE(save(s));
    s.type("n");
    EXPECT_EQ(s.wait_exit(), 0);

    EXPECT_TRUE(fs::exists(dir / (city[1] + ".str")));
    EXPECT_FALSE(fs::exists(dir / (city[0] + ".str")));
    const Bytes second = read_bytes(dir / (city[1] + ".str"));
    EXPECT_GT(second.size(), 254u);
    EXPECT_EQ(second, read_bytes(dir / "plain.str"));
    EXPECT_GT(read_bytes(dir / "Überlänge-Stück für Klavier.str").size(), 254u);
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find("~1.str"), std::string::npos) << e.path();
    EXPECT_FALSE(fs::exists(dir / "CITY_BLUE~2.str"));
    EXPECT_FALSE(fs::exists(dir / "city_blue~2.str"));
}

// Two long names that differ only in case: each song, opened by its alias, writes the stream
// file of its own long base and takes no settings from the other's.
TEST_F(Vammid, TwoLongNamesDifferingInCaseKeepTheirOwnStreamFiles) {
    const fs::path music = "/usr/share/planetblupi/music";
    if (!fs::is_directory(music)) GTEST_SKIP() << "planetblupi-music-midi is absent";
    fs::copy_file(music / "music001.mid", dir / "Long_Song_Name_X.mid");
    fs::copy_file(music / "music001.mid", dir / "long_song_name_x.mid");
    fs::copy_file(music / "music001.mid", dir / "plain.mid");
    const Bytes other{'o', 't', 'h', 'e', 'r'};
    write_bytes(dir / "long_song_name_x.str", other);
    // The aliases count in the order the directory gives the two names.
    int number = 0, upper = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.ends_with(".mid") && name != "plain.mid") ++number;
        if (name == "Long_Song_Name_X.mid") upper = number;
    }
    ASSERT_GT(upper, 0);

    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(open_input(s, "Long_Song~" + std::to_string(upper)));
    ASSERT_TRUE(past_notices(s));
    ASSERT_TRUE(save(s));
    s.type("y");
    ASSERT_TRUE(open_input(s, "plain"));
    ASSERT_TRUE(past_notices(s));
    ASSERT_TRUE(save(s));
    s.type("n");
    EXPECT_EQ(s.wait_exit(), 0);

    EXPECT_EQ(read_bytes(dir / "long_song_name_x.str"), other);
    EXPECT_EQ(read_bytes(dir / "Long_Song_Name_X.str"), read_bytes(dir / "plain.str"));
}

// The suite's demo MIDI file: its three named tracks with the clefs their notes call for,
// and the conductor track's 4/4 in C.
TEST_F(Vammid, TheDemoFileShowsItsTracks) {
    fs::copy_file(DEMO_MIDI, dir / "DEMO.MID");
    e2e::Session s(options());
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(open_input(s, "demo"));
    s.press(Key::Enter);
    ASSERT_TRUE(settings_screen(s));
    EXPECT_EQ(s.text(2, 16, 10), padded("None", 10));
    EXPECT_EQ(s.text(6, 16, 2), "4 ");
    EXPECT_EQ(s.text(7, 16, 2), "4 ");
    EXPECT_EQ(s.text(11, 0, 38), padded("1  Flute          Treble    None", 38));
    EXPECT_EQ(s.text(12, 0, 38), padded("2  Piano          Treble    Bass", 38));
    EXPECT_EQ(s.text(13, 0, 38), padded("3  Bass           Bass      None", 38));
    EXPECT_EQ(s.text(14, 0, 38), padded("4                 None      None", 38));
    ASSERT_TRUE(save(s));
    s.type("n");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_GT(read_bytes(dir / "demo.str").size(), 254u + 6 * 10u);
}

}  // namespace
