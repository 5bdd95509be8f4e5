// Scores of MIDI files keep the file's time and identity: each fixture of
// musicxml_midi_cases.h through vamtool musicxml, valid against the schema, and what the
// independent reader (read_musicxml.py facts) finds in it: bars, signatures, tempi,
// tuplets, exact values, names, programs, title, rights, lyrics, words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"
#include "musicxml_midi_cases.h"

namespace fs = std::filesystem;
using namespace tool_test;
using nlohmann::json;

namespace {

// The outcome of one shell command. The status stays -1 unless the command exited by itself, so
// comparing it with 0 also catches a command ended by a signal.
struct Run {
    int status = -1;
    std::string text;
};

// Runs the command line through the shell and collects its output. Stderr is folded into stdout,
// so a failed expectation can print the tool's own messages. Quoting is up to the caller, since
// the string reaches the shell as it stands.
Run shell(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    Run r;
    char buffer[4096];
    // Reads to the end before pclose, so the command cannot stall on a full pipe. The count n is
    // passed to append because fread does not terminate the buffer.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.text.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// What a test looks at after score_of: the converter's own report and the independent reader's
// view of the same score.
struct Score {
    std::string summary;  // vamtool's line
    json facts;
};

// The fixture `file` as a score, checked against the schema and read back.
Score score_of(const fs::path& folder, const std::string& file) {
    // A function that returns a value cannot use ASSERT_, so the checks here are EXPECT_ and the
    // later steps run even after one fails. Callers therefore assert that facts is an object
    // before indexing into it.
    Score s;
    // A name that matches no case writes nothing and reports nothing here.
    for (const MidiCase& c : midi_cases()) {
        if (c.file == file) {
            EXPECT_TRUE(write_bytes(folder / c.file, c.bytes));
        }
    }
    e2e::Options o;
    o.program = VAMTOOL_PROGRAM;
    // Both names are relative and resolve through the cwd set below. The suffix is added to the
    // whole name, so pickup.mid gives pickup.mid.musicxml.
    o.args = {"musicxml", file, "-o", file + ".musicxml"};
    o.cwd = folder.string();
    const e2e::PlainRun r = e2e::run_without_terminal(o, "", 60000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Stderr must be empty even when the exit code is 0, so a mere warning fails the test too.
    EXPECT_EQ(r.err, "");
    s.summary = r.out;
    // The folder is included because shell() does not run in o.cwd, and the quotes keep a path
    // with spaces in one piece.
    const std::string score = "'" + (folder / (file + ".musicxml")).string() + "'";
    const Run valid =
        shell("xmllint --noout --nonet --schema " + std::string(MUSICXML_SCHEMA) + " " + score);
    EXPECT_EQ(valid.status, 0) << valid.text;
    const Run read =
        shell(std::string("/usr/bin/python3 ") + READ_MUSICXML_SCRIPT + " facts " + score);
    EXPECT_EQ(read.status, 0) << read.text;
    // Only the first line of the output is parsed; without a newline, find gives npos and substr
    // takes all of it. With exceptions turned off, bad JSON becomes a discarded value, which the
    // is_object check then reports along with the raw text.
    s.facts = json::parse(read.text.substr(0, read.text.find('\n')), nullptr, false);
    EXPECT_TRUE(s.facts.is_object()) << read.text;
    return s;
}

// "start:length" of each bar, with "/n:d" where a time signature is written, "*" for an
// implicit one.
std::vector<std::string> bars_of(const json& part) {
    // The strings built here read number@start+length: "4@11+1" is bar 4, starting at 11 and 1
    // long. A signature follows after a space as in "3@8+3 3/4", and an implicit bar ends in " *".
    std::vector<std::string> out;
    for (const json& b : part["bars"]) {
        std::string t = b["number"].get<std::string>() + "@" + b["start"].get<std::string>() + "+" +
                        b["length"].get<std::string>();
        // The key is present just where the score writes a signature, so a bar that carries the
        // metre on has no suffix, and a needless repeat would break the comparison.
        if (b.contains("time"))
            t += " " + std::to_string(b["time"][0].get<int>()) + "/" +
                 std::to_string(b["time"][1].get<int>());
        if (b["implicit"].get<bool>()) t += " *";
        out.push_back(t);
    }
    return out;
}

// The notes as "start pitch length" strings.
std::vector<std::string> notes_of(const json& part) {
    // Starts and lengths stay text such as "1/2", so they are compared exactly, with no floating
    // point rounding.
    std::vector<std::string> out;
    for (const json& n : part["notes"])
        out.push_back(n[0].get<std::string>() + " " + std::to_string(n[1].get<int>()) + " " +
                      n[2].get<std::string>());
    return out;
}

class MusicxmlTime : public ::testing::Test {
  protected:
    // Shared by all scores of one test, which stay apart by their file names. GoogleTest builds a
    // new fixture object for each test.
    ScratchDir scratch_{"vamtool_musicxml_time"};
};

TEST_F(MusicxmlTime, MetreChangesAtTheirBarsAndPickups) {
    const Score m = score_of(scratch_.path(), "metre_changes.mid");
    ASSERT_TRUE(m.facts.is_object());
    // The change inside the bar of 3/4 from 11 ends it after one beat.
    EXPECT_EQ(bars_of(m.facts["parts"][0]),
              (std::vector<std::string>{"1@0+4 4/4", "2@4+4", "3@8+3 3/4", "4@11+1", "5@12+2 2/4",
                                        "6@14+2"}));
    EXPECT_EQ(m.facts["parts"][0]["notes"].size(), 16u);

    const Score p = score_of(scratch_.path(), "pickup.mid");
    ASSERT_TRUE(p.facts.is_object());
    const std::vector<std::string> bars = bars_of(p.facts["parts"][0]);
    // Guards the indexing below; bars after the third are not compared.
    ASSERT_GE(bars.size(), 3u);
    // The pickup is bar 0, implicit and half a beat long, so the full 2/4 bars start at 1/2 and
    // then at 1/2 + 2 = 5/2.
    EXPECT_EQ(bars[0], "0@0+1/2 2/4 *");
    EXPECT_EQ(bars[1], "1@1/2+2");
    EXPECT_EQ(bars[2], "2@5/2+2");
    const std::vector<std::string> notes = notes_of(p.facts["parts"][0]);
    ASSERT_EQ(notes.size(), 9u);
    EXPECT_EQ(notes[0], "0 67 1/2");
    EXPECT_EQ(notes[1], "1/2 72 1");
}

TEST_F(MusicxmlTime, KeysChangeAtTheirBarsWithTheirMode) {
    const Score k = score_of(scratch_.path(), "key_change.mid");
    ASSERT_TRUE(k.facts.is_object());
    std::map<std::string, std::string> keys;  // bar number: fifths mode
    // Just the bars that write a key enter the map, so the comparison also proves that no other
    // bar repeats one. The fifths count flats as negative: -3 major is E flat major.
    for (const json& b : k.facts["parts"][0]["bars"])
        if (b.contains("key"))
            keys[b["number"].get<std::string>()] =
                std::to_string(b["key"][0].get<int>()) + " " + b["key"][1].get<std::string>();
    EXPECT_EQ(keys, (std::map<std::string, std::string>{{"1", "-3 major"}, {"3", "0 major"}}));

    const Score e = score_of(scratch_.path(), "minor_key.mid");
    ASSERT_TRUE(e.facts.is_object());
    const json& first = e.facts["parts"][0]["bars"][0];
    EXPECT_EQ(first["key"], json::parse("[1, \"minor\"]"));
}

TEST_F(MusicxmlTime, TempoMapWithARitardando) {
    const Score r = score_of(scratch_.path(), "ritardando.mid");
    ASSERT_TRUE(r.facts.is_object());
    std::vector<std::string> seen;  // at: sound tempo, mark, words
    // Each direction becomes one string, so its place, sound tempo, printed mark and words are
    // checked together and in order.
    for (const json& d : r.facts["parts"][0]["directions"]) {
        std::string t = d["at"].get<std::string>() + ":";
        char tempo[32];
        // MIDI stores a tempo as whole microseconds per quarter, so 92 is at best 652174, which
        // reads back as about 91.99999. One decimal hides that difference.
        std::snprintf(tempo, sizeof tempo, "%.1f", d["tempo"].get<double>());
        t += tempo;
        // Null where a tempo sounds without a printed mark, as in the steps from 8 to 11.
        if (!d["metronome"].is_null())
            t += " " + d["metronome"][0].get<std::string>() + "=" +
                 d["metronome"][2].get<std::string>();
        for (const json& w : d["words"]) t += " " + w.get<std::string>();
        seen.push_back(t);
    }
    // Every step sounds; the marks at the start and where 60 holds, "rit." once.
    EXPECT_EQ(seen, (std::vector<std::string>{"0:100.0 quarter=100", "8:92.0 rit.", "9:84.0",
                                              "10:76.0", "11:68.0", "12:60.0 quarter=60"}));
}

TEST_F(MusicxmlTime, TripletsBesidePlainValuesAndSwing) {
    const Score t = score_of(scratch_.path(), "triplets.mid");
    ASSERT_TRUE(t.facts.is_object());
    const json& part = t.facts["parts"][0];
    // Brackets: a beat each for the triplet eighths and the swing, a half beat each for
    // the triplet sixteenths; none over the plain sixteenths.
    EXPECT_EQ(part["tuplets"].get<int>(), 4 + 4 + 4);
    std::vector<std::string> notes = notes_of(part);
    // Triplet eighths, triplet sixteenths, plain sixteenths and swing notes, in that order. The
    // brackets above follow from these: 12 / 3, 12 / 3, and one for each of the 4 swing beats.
    ASSERT_EQ(notes.size(), 12u + 12u + 8u + 8u);
    std::vector<std::string> want;
    // Writes num/den in lowest terms as the reader does, with the divisor found by Euclid's
    // algorithm. fraction(26, 6) has divisor 2 and gives "13/3"; fraction(24, 6) gives "4", and a
    // num of 0 gives "0".
    auto fraction = [](int num, int den) {
        int a = num, b = den;
        while (b != 0) {
            const int r = a % b;
            a = b;
            b = r;
        }
        return den / a == 1 ? std::to_string(num / a)
                            : std::to_string(num / a) + "/" + std::to_string(den / a);
    };
    // Thirds of a beat, filling beats 0 to 4.
    for (int i = 0; i < 12; ++i)
        want.push_back(fraction(i, 3) + " " + std::to_string(60 + i % 5) + " 1/3");
    // Sixths of a beat from 24/6 = 4, filling beats 4 to 6.
    for (int i = 0; i < 12; ++i)
        want.push_back(fraction(24 + i, 6) + " " + std::to_string(62 + i % 4) + " 1/6");
    // Quarters of a beat from 24/4 = 6, filling beats 6 to 8.
    for (int i = 0; i < 8; ++i)
        want.push_back(fraction(24 + i, 4) + " " + std::to_string(67 - i % 3) + " 1/4");
    // Each beat from 8 to 12 splits into a long note of 2/3 and a short one of 1/3; for i = 0 the
    // short one starts at 26/3.
    for (int i = 0; i < 4; ++i) {
        want.push_back(std::to_string(8 + i) + " 65 2/3");
        want.push_back(fraction(3 * (8 + i) + 2, 3) + " 69 1/3");
    }
    // This is text order, where "10" comes before "2". That does no harm, as both lists are sorted
    // alike and just their contents matter.
    std::sort(want.begin(), want.end());
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, want);
    EXPECT_NE(t.summary.find("(0 moved, 0 merged)"), std::string::npos) << t.summary;
    // 12 + 12 + 8: the swing notes count as triplets, the 8 plain sixteenths do not.
    EXPECT_NE(t.summary.find(", 32 in triplets"), std::string::npos) << t.summary;
}

TEST_F(MusicxmlTime, EndsATickEarlyAreKeptExact) {
    const Score e = score_of(scratch_.path(), "early_ends.mid");
    ASSERT_TRUE(e.facts.is_object());
    EXPECT_NE(e.summary.find("grid 1/32, 28 notes (0 moved, 0 merged), 28 ends a little early "
                             "taken for the grid, 12 in triplets"),
              std::string::npos)
        << e.summary;
    // Lengths are in quarter notes, so 1/8 is one step of the 1/32 grid and 1/6 is a triplet
    // sixteenth. An end left a tick early would give some other fraction.
    for (const json& n : e.facts["parts"][0]["notes"]) {
        const std::string length = n[2].get<std::string>();
        EXPECT_TRUE(length == "1/8" || length == "1/6") << n.dump();
    }
}

TEST_F(MusicxmlTime, GraceNotesBeforeTheirNotes) {
    const Score g = score_of(scratch_.path(), "grace_notes.mid");
    ASSERT_TRUE(g.facts.is_object());
    const json& part = g.facts["parts"][0];
    EXPECT_EQ(
        part["grace"],
        json::parse(
            "[[\"1\", 75, \"1\"], [\"3\", 77, \"1\"], [\"5\", 75, \"1\"], [\"7\", 77, \"1\"]]"));
    // The notes keep their beats; those that end where a grace note starts are moved to
    // the beat.
    const std::vector<std::string> notes = notes_of(part);
    // Grace notes are listed apart from the notes: 8 here and 4 there make up the 12 of the
    // summary.
    ASSERT_EQ(notes.size(), 8u);
    EXPECT_EQ(notes[0], "0 72 1");
    EXPECT_EQ(notes[1], "1 73 1");
    EXPECT_NE(g.summary.find("grid 1/16, 12 notes (4 moved, 0 merged), 4 grace notes"),
              std::string::npos)
        << g.summary;
}

TEST_F(MusicxmlTime, InstrumentsNamesTitleRightsAndWords) {
    const Score s = score_of(scratch_.path(), "instruments.mid");
    ASSERT_TRUE(s.facts.is_object());
    EXPECT_EQ(s.facts["title"], "Suite for Friends, First Movement");
    EXPECT_EQ(s.facts["rights"], "(c) 2026 The Players");
    // The list is compared whole, so the order of the parts counts too. Programs are numbered from
    // 1, as General MIDI lists them, and two parts with the same instrument name are told apart by
    // a number.
    std::vector<std::string> parts;  // name | instrument | program
    for (const json& p : s.facts["parts"])
        parts.push_back(p["name"].get<std::string>() + " | " +
                        (p["instrument"].is_null() ? "-" : p["instrument"].get<std::string>()) +
                        " | " + std::to_string(p["program"].get<int>()));
    EXPECT_EQ(parts, (std::vector<std::string>{
                         "Solo Violin in A, with a name past fifteen bytes | Violin | 41",
                         "Flute | Flute | 74", "Acoustic Grand Piano 1 | Acoustic Grand Piano | 1",
                         "Acoustic Grand Piano 2 | Acoustic Grand Piano | 1",
                         // A drum part's instruments are its sounds.
                         "Drums | Bass Drum 1 | 0"}));
    // Within one direction the words come before the rehearsal marks, whatever their order in the
    // score.
    std::vector<std::string> directions;
    for (const json& d : s.facts["parts"][0]["directions"]) {
        for (const json& w : d["words"]) directions.push_back("words " + w.get<std::string>());
        for (const json& r : d["rehearsal"])
            directions.push_back("rehearsal " + r.get<std::string>());
    }
    EXPECT_EQ(directions, (std::vector<std::string>{"words dolce", "rehearsal A"}));
}

// A file of maps and texts without a note: no score (there is no staff), no crash, and no
// file left behind.
TEST_F(MusicxmlTime, MapsWithoutNotes) {
    // Built by hand and run without score_of, which expects exit code 0 and a score to read. The
    // text types 0x05 and 0x06 are MIDI's lyric and marker events, so even these must not produce
    // a staff.
    MidiTrack c;
    c.w.time_signature(0, 3, 2).key_signature(0, 2, 1).tempo(0, 400000);
    c.text(0, 0x05, "la");
    c.text(480, 0x06, "A");
    ASSERT_TRUE(write_bytes(scratch_.path() / "empty.mid", midi_bytes({&c})));
    e2e::Options o;
    o.program = VAMTOOL_PROGRAM;
    o.args = {"musicxml", "empty.mid", "-o", "empty.musicxml"};
    o.cwd = scratch_.path().string();
    const e2e::PlainRun r = e2e::run_without_terminal(o, "", 60000);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("no score: the input gives no staff"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "empty.musicxml"));
}

TEST_F(MusicxmlTime, LyricsAndKaraoke) {
    // Flattens the lyrics of all parts, in part order, to "start syllabic text".
    auto lyrics = [](const json& facts) {
        std::vector<std::string> out;
        for (const json& p : facts["parts"])
            for (const json& l : p["lyrics"])
                out.push_back(l[0].get<std::string>() + " " + l[1].get<std::string>() + " " +
                              l[2].get<std::string>());
        return out;
    };
    const Score l = score_of(scratch_.path(), "lyrics.mid");
    ASSERT_TRUE(l.facts.is_object());
    // A word split over several notes must run begin, middle, end, while a word on one note is
    // single.
    EXPECT_EQ(lyrics(l.facts),
              (std::vector<std::string>{"0 begin Hal", "1 middle le", "2 middle lu", "3 end jah",
                                        "4 single sing", "5 single on"}));
    // In the karaoke file the title and creator are checked as well, and two words of two
    // syllables follow each other, so each must close with its own end before the next begin.
    const Score k = score_of(scratch_.path(), "song.kar");
    ASSERT_TRUE(k.facts.is_object());
    EXPECT_EQ(k.facts["title"], "Morning Song");
    EXPECT_EQ(k.facts["creator"], "The Early Birds");
    EXPECT_EQ(lyrics(k.facts),
              (std::vector<std::string>{"0 begin Hap", "1 end py", "2 begin birth", "3 end day",
                                        "4 single to", "5 single you"}));
}

}  // namespace
