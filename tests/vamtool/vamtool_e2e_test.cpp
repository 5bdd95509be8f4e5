// The built vamtool run on files in a fresh directory: its command line, its MIDI files
// read back by mido, its pictures checked by xmllint, and its conversions compared byte
// for byte with what vamdo.exe and vamre.exe write on their screens for the same choices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "busy_song.h"
#include "harness.h"
#include "midi_writer.h"
#include "stream_fixture.h"
#include "texture_writer.h"

namespace fs = std::filesystem;
using e2e::Key;
using namespace tool_test;

namespace {

// Screen fields come back padded with spaces to their width, so texts are compared after trimming.
// A text of blanks only, or an empty one, gives npos from the search; npos + 1 wraps to 0 and
// everything is erased, leaving "". "Alto  " has its last letter at 3 and is cut from 4.
std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Gives each test a directory of its own and runs programs with that directory as their current
// one, so tests can name files without a path and expect the same bare names in the messages. No
// test sees the files of another, which is what lets many of them end with an exact listing of the
// directory.
class Tool : public testing::Test {
  protected:
    e2e::PlainRun run(const std::string& program, std::vector<std::string> args,
                      const fs::path& cwd = {}) const {
        // The empty second argument is the program's standard input: commands started here find
        // nothing to read there. Tests that pipe data in build their own Options, or go through
        // shell() below. An empty cwd stands for the test's directory, so a caller passes one only
        // to work in a folder below it.
        e2e::Options o;
        o.program = program;
        o.args = std::move(args);
        o.cwd = (cwd.empty() ? dir : cwd).string();
        return e2e::run_without_terminal(o, "", 20000);
    }
    e2e::PlainRun vamtool(std::vector<std::string> args, const fs::path& cwd = {}) const {
        return run(VAMTOOL_PROGRAM, std::move(args), cwd);
    }
    // The names in the directory, sorted.
    std::vector<std::string> listing(const fs::path& where = {}) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(where.empty() ? dir : where))
            names.push_back(e.path().filename().string());
        // A directory iterator promises no order, so the names are sorted before they are
        // compared. The order is by byte value: a dot or hyphen comes before letters and capitals
        // before small letters, so expected lists read "-o.sng", "bs.sng" or "Song.str",
        // "song.str".
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDir scratch{"vamtool_e2e"};
    // Members are initialized in the order they are declared, so scratch must stay above dir:
    // swapped, dir would be read from an object not yet made.
    const fs::path dir = scratch.path();
};

// Output of a command as text, the exit status apart.
std::string described(const e2e::PlainRun& r) {
    return "exit " + std::to_string(r.exit_code) + "\nout: " + r.out + "\nerr: " + r.err;
}

// ---- The command line ----

TEST_F(Tool, CommandLineHelpVersionAndUsageErrors) {
    // A row gives the exact first line of standard error but only parts of standard output, so a
    // help text can be reworded as long as the named options, values and example stay in it. The
    // exit codes are 0 for help and version and 2 for a command line that cannot be carried out.
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::vector<const char*> out_parts;  // in standard output
        const char* err_line;                // the first line of standard error ("" for none)
    };
    const Case cases[] = {
        {{"--help"}, 0, {"convert", "COMMAND --help"}, ""},
        {{"show", "--help"}, 0, {"--json", "-o,--output FILE", "Example: vamtool show"}, ""},
        {{"midi", "--help"},
         0,
         {"-o,--output FILE", "--tempo BPM", "20 to 500", "--from", "Example: vamtool midi"},
         ""},
        {{"roll", "--help"},
         0,
         {"-o,--output FILE", "standard output", "Example: vamtool roll"},
         ""},
        // The values an option takes, and an example.
        {{"convert", "--help"},
         0,
         {"--clefs", "\"Treble\", \"Bass\", \"Alto\", \"Drum\", \"None\"",
          "\"Dotted Quarter Note\"", "\"2 Flats\"", "--output-dir", "--fresh", "--strict",
          "Example: vamtool convert"},
         ""},
        {{"--version"}, 0, {"vamtool " SUITE_VERSION "\n"}, ""},
        {{},
         2,
         {},
         "vamtool: no command given; the commands are show, midi, roll, convert and musicxml"},
        {{"play", "a.str"},
         2,
         {},
         "vamtool: unknown command \"play\"; the commands are show, midi, roll, convert and "
         "musicxml"},
        {{"-q", "play"},
         2,
         {},
         "vamtool: unknown command \"play\"; the commands are show, midi, roll, convert and "
         "musicxml"},
        {{"show"}, 2, {}, "vamtool: show: no FILE given"},
        {{"show", "a.str", "--colour"}, 2, {}, "vamtool: show: unknown option --colour"},
        {{"show", "a.str", "b.str"}, 2, {}, "vamtool: show: one file only, not also b.str"},
        // An unknown option is named as such, also where its value took the file's place.
        {{"show", "--width", "9", "a.str"}, 2, {}, "vamtool: show: unknown option --width"},
        {{"midi", "a.str", "b.str", "c.str"},
         2,
         {},
         "vamtool: midi: one file only, not also b.str c.str"},
        {{"roll", "-"},
         2,
         {},
         "vamtool: roll: standard input: name the output with -o (\"-o -\" for standard "
         "output)"},
        {{"midi", "a.str", "--tempo", "5"}, 2, {}, "vamtool: --tempo: 5 is not between 20 and 500"},
        {{"midi", "a.str", "--tempo", "600"},
         2,
         {},
         "vamtool: --tempo: 600 is not between 20 and 500"},
        {{"midi", "a.str", "--tempo", "nan"},
         2,
         {},
         "vamtool: --tempo: nan is not between 20 and 500"},
        {{"midi", "a.str", "--tempo", "fast"}, 2, {}, "vamtool: --tempo: fast is not a number"},
        {{"midi", "a.str", "--tempo"}, 2, {}, "vamtool: --tempo: no value given"},
        {{"midi", "a.str", "--tempo", "90", "--from", "a.mid"},
         2,
         {},
         "vamtool: midi: --tempo and --from cannot be given together"},
        {{"convert"}, 2, {}, "vamtool: convert: no INPUT given"},
        {{"convert", "--key", "6", "a.sng"},
         2,
         {},
         "vamtool: --key: expected -5 to 5 or one of \"5 Flats\", \"4 Flats\", \"3 Flats\", \"2 "
         "Flats\", \"1 Flat\", \"None\", \"1 Sharp\", \"2 Sharps\", \"3 Sharps\", \"4 Sharps\", "
         "\"5 "
         "Sharps\", not \"6\""},
        {{"convert", "--beat", "Whole Note", "a.sng"},
         2,
         {},
         "vamtool: --beat: expected one of \"Sixteenth Note\", \"Dotted Sixteenth Note\", \"Eighth "
         "Note\", \"Dotted Eighth Note\", \"Quarter Note\", \"Dotted Quarter Note\", \"Half "
         "Note\", "
         "\"Dotted Half Note\", not \"Whole Note\""},
        {{"convert", "--time", "5/6", "a.sng"},
         2,
         {},
         "vamtool: --time: expected N/D with N 1 to 12 and D 1, 2, 4, 8, 16 or 32, not \"5/6\""},
        {{"convert", "--time", "13/4", "a.sng"},
         2,
         {},
         "vamtool: --time: expected N/D with N 1 to 12 and D 1, 2, 4, 8, 16 or 32, not \"13/4\""},
        {{"convert", "--time", "4", "a.sng"},
         2,
         {},
         "vamtool: --time: expected N/D with N 1 to 12 and D 1, 2, 4, 8, 16 or 32, not \"4\""},
        {{"convert", "--bars", "9", "a.sng"}, 2, {}, "vamtool: --bars: expected 1 to 8, not \"9\""},
        {{"convert", "--staves", "5", "a.sng"},
         2,
         {},
         "vamtool: --staves: expected 6 to 16, not \"5\""},
        {{"convert", "--clefs", "25=Treble", "a.sng"},
         2,
         {},
         "vamtool: --clefs: expected ROW=CLEF[,CLEF] with ROW 1 to 24 and clefs from \"Treble\", "
         "\"Bass\", \"Alto\", \"Drum\", \"None\", not \"25=Treble\""},
        {{"convert", "--clefs", "1=Tenor", "a.sng"},
         2,
         {},
         "vamtool: --clefs: expected ROW=CLEF[,CLEF] with ROW 1 to 24 and clefs from \"Treble\", "
         "\"Bass\", \"Alto\", \"Drum\", \"None\", not \"1=Tenor\""},
        {{"convert", "--clefs", "1=Treble,Bass,Alto", "a.sng"},
         2,
         {},
         "vamtool: --clefs: expected ROW=CLEF[,CLEF] with ROW 1 to 24 and clefs from \"Treble\", "
         "\"Bass\", \"Alto\", \"Drum\", \"None\", not \"1=Treble,Bass,Alto\""},
        {{"convert", "--clefs", "Treble", "a.sng"},
         2,
         {},
         "vamtool: --clefs: expected ROW=CLEF[,CLEF] with ROW 1 to 24 and clefs from \"Treble\", "
         "\"Bass\", \"Alto\", \"Drum\", \"None\", not \"Treble\""},
        {{"convert", "-o", "x.str", "a.sng", "b.sng"},
         2,
         {},
         "vamtool: convert: -o names the stream file of a single input"},
        {{"convert", "-o", "x.str", "--output-dir", "d", "a.sng"},
         2,
         {},
         "vamtool: convert: --output and --output-dir cannot be given together"},
        {{"convert", "-"},
         2,
         {},
         "vamtool: convert: standard input: name the stream file with -o (\"-o -\" for standard "
         "output)"},
        {{"convert", "-", "-", "-o", "x.str"},
         2,
         {},
         "vamtool: convert: -o names the stream file of a single input"},
        {{"musicxml", "--help"},
         0,
         {"-o,--output FILE", "--output-dir DIR", "--grid N", "--tempo BPM",
          "Example: vamtool musicxml"},
         ""},
        {{"musicxml", "--grid", "7", "a.str"},
         2,
         {},
         "vamtool: --grid: expected auto, 4, 8, 16, 32 or 64, not \"7\""},
        {{"musicxml", "a.str", "b.str", "-o", "x.musicxml"},
         2,
         {},
         "vamtool: musicxml: -o names the score of a single input"},
        {{"musicxml", "-o", "x.musicxml", "--output-dir", "d", "a.str"},
         2,
         {},
         "vamtool: musicxml: --output and --output-dir cannot be given together"},
        {{"musicxml", "-"},
         2,
         {},
         "vamtool: musicxml: standard input: name the score with -o (\"-o -\" for standard "
         "output)"},
        {{"musicxml", "-", "-", "-o", "x.musicxml"},
         2,
         {},
         "vamtool: musicxml: -o names the score of a single input"},
    };
    // Only a.sng exists. The a.str, b.str and others on the command lines above are never made,
    // yet those rows expect exit code 2 and a usage message, not the exit code 1 and "cannot read"
    // of a missing file. So the command line must be judged in full before a file is opened.
    write_bytes(dir / "a.sng", {1, 2, 3});
    for (const Case& k : cases) {
        std::string joined;
        for (const std::string& a : k.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const e2e::PlainRun r = vamtool(k.args);
        EXPECT_EQ(r.exit_code, k.exit_code) << described(r);
        for (const char* part : k.out_parts)
            EXPECT_TRUE(contains(r.out, part)) << part << "\n" << described(r);
        // With no newline in the text find gives npos and substr takes the whole of it, so an
        // empty standard error compares equal to the "" of the help rows. Whatever follows the
        // first line of a usage error is checked further down.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), k.err_line) << described(r);
        if (k.exit_code == 2) {
            EXPECT_EQ(r.out, "");
            // Every usage error ends with where to find the help.
            const size_t last = r.err.rfind('\n', r.err.size() - 2) + 1;
            EXPECT_EQ(r.err.substr(last, 12), "Try 'vamtool") << r.err;
            EXPECT_TRUE(r.err.ends_with("--help' for more information.\n")) << r.err;
        }
    }
    // No usage error wrote anything.
    EXPECT_EQ(listing(), std::vector<std::string>{"a.sng"});
}

// Damage does not stop show: it prints what it could read, names the damage on standard error and
// ends with 1. The same file is shown as text and as JSON, and a file that cannot be opened gets
// the same exit code with the system's reason.
TEST_F(Tool, ShowPrintsAndReportsDamage) {
    StreamFixture f;
    // A note is pitch, start and duration. Pitch counts semitones from middle C, so 4 is E4, and
    // the beat is 2520 units long, so this note lasts one beat from the start of the song.
    f.staves = {{'t', "Flute", 0, {{4, 0, 2520}}}};
    write_bytes(dir / "good.str", f.bytes());
    Bytes damaged = f.bytes();
    // A note list ends with a mark of ten bytes. Taking the last ten bytes off removes the mark of
    // staff 1 and leaves its note whole, which is why the reports below still show E4 and speak of
    // a missing end mark after 1 note.
    damaged.resize(damaged.size() - 10);
    write_bytes(dir / "cut.str", damaged);

    e2e::PlainRun r = vamtool({"show", "good.str"});
    EXPECT_EQ(r.exit_code, 0) << described(r);
    // Searching backwards from position 0 can match at the start only, so this tests for a prefix
    // without scanning the rest of the output.
    EXPECT_EQ(r.out.rfind("Stream file good.str\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");

    r = vamtool({"show", "cut.str"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.out, "E4")) << r.out;
    EXPECT_EQ(r.err,
              "vamtool: cut.str: damaged stream file: the note list of staff 1 has no end mark: "
              "the file ends after 1 note\n");

    r = vamtool({"show", "--json", "cut.str"});
    EXPECT_EQ(r.exit_code, 1);
    // The damaged file must still give one complete JSON document, or parse throws here. The
    // damage appears in it twice: as "terminated" false on the staff concerned and as one entry in
    // "problems".
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["staves"][0]["notes"][0]["name"], "E4");
    EXPECT_EQ(j["staves"][0]["terminated"], false);
    EXPECT_EQ(j["problems"].size(), 1u);

    r = vamtool({"show", "missing.str"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "vamtool: missing.str: cannot read: No such file or directory\n");
}

// ---- midi ----

struct ReadNote {
    int channel;
    int note;
    int64_t start;
    int64_t duration;
    bool operator<(const ReadNote& o) const {
        return std::tie(start, note, duration, channel) <
               std::tie(o.start, o.note, o.duration, o.channel);
    }
    bool operator==(const ReadNote&) const = default;
};

// mido's reading of a MIDI file.
nlohmann::json read_midi(const fs::path& file) {
    // The script's errors are merged into its output, so when it fails the text printed with the
    // failed check says why. Both paths are quoted for the shell, as popen hands the line to one
    // and a scratch path or odd file name must stay a single word.
    const std::string command = "/usr/bin/python3 " + shell_quoted(READ_MIDI_SCRIPT) + " " +
                                shell_quoted(file.string()) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << text;
    // The last argument turns exceptions off: text that is no JSON gives a discarded value instead
    // of ending the test with an exception. A caller that must tell the two apart asks
    // is_discarded().
    return nlohmann::json::parse(text, nullptr, false);
}

// The notes of one track, note-ons paired with note-offs first in, first out; checks that
// at any tick the note-offs come before the note-ons, but for notes of no length.
std::vector<ReadNote> track_notes(const nlohmann::json& track) {
    // Start ticks of the notes now sounding, one queue for each pair of channel and note number.
    // The queue matters when the same key is struck again before it is released: the first
    // note-off ends the earliest of them.
    std::map<std::pair<int, int>, std::deque<int64_t>> sounding;
    std::vector<ReadNote> notes;
    int64_t last_on_tick = -1;
    for (const nlohmann::json& e : track) {
        if (!e.contains("note")) continue;
        const int channel = e["channel"], note = e["note"];
        const int64_t at = e["at"];
        // In MIDI a note-on with velocity 0 means a note-off, so both ways of ending a note lead
        // to the pairing below.
        const bool on = e["type"] == "note_on" && e["velocity"] != 0;
        if (on) {
            sounding[{channel, note}].push_back(at);
            last_on_tick = at;
            continue;
        }
        std::deque<int64_t>& starts = sounding[{channel, note}];
        EXPECT_FALSE(starts.empty()) << "note-off without note-on at " << at;
        if (starts.empty()) continue;
        const int64_t start = starts.front();
        starts.pop_front();
        // A note-off that follows a note-on at the same tick is accepted only if its own note
        // began at that tick. Take a key held from 0 to 2520 and struck again at 2520: if the new
        // note-on came first, the note-off would find start 0 at the head of the queue and fail
        // the check. A player would otherwise cut the new note short.
        if (last_on_tick == at) {
            EXPECT_EQ(start, at) << "note-off after a note-on at tick " << at;
        }
        notes.push_back({channel, note, start, at - start});
    }
    // Events arrive in the order the notes end, so the list is sorted by start to match lists the
    // tests build from the staves. A note still sounding at the end of the track is not in the
    // result and shows up as a missing note in that comparison.
    std::sort(notes.begin(), notes.end());
    return notes;
}

// One file with many kinds of staves is converted and then checked three ways: the summary line,
// the warnings, and the events themselves. Six staves give seven tracks because a conductor track
// with the signatures and the tempo comes first. Of the 15 notes below 3 cannot be stored, which
// leaves the 12 of the summary.
TEST_F(Tool, MidiFileHoldsTheStavesNotesAndSettings) {
    StreamFixture f;
    f.beat = 5;  // dotted quarter: a quarter is 1680 ticks
    f.key_signature = -2;
    f.numerator = 6;
    f.denominator = 8;
    f.staves = {
        {'t', "Piano", '1', {{0, 0, 2520}, {4, 0, 2520}, {0, 2520, 0}, {0, 2520, 1260}}},
        {'b', "Piano", '2', {{-12, 0, 5040}, {-5, 5040, 2520}}},
        {'d', "Drums", 0, {{-24, 0, 630}, {-22, 630, 630}, {-24, 1260, 630}}},
        // Two notes no MIDI note number holds, and one before the start.
        {'a', "Viola", 0, {{-61, 0, 10}, {-5, 100, 2520}, {68, 200, 10}}},
        {'t', "Flute", 0, {{-100, -5, 10}, {12, 0, 7560}}},
        {'t', "", 0, {{2, 0, 1}}},  // an unnamed track given a staff
    };
    write_bytes(dir / "song.str", f.bytes());
    const e2e::PlainRun r = vamtool({"midi", "song.str", "--tempo", "90"});
    ASSERT_EQ(r.exit_code, 0) << described(r);
    EXPECT_EQ(r.out, "song.mid: 7 tracks, 12 notes, a beat 2520 ticks, 90 beats per minute\n");
    EXPECT_EQ(r.err,
              "vamtool: song.str: staff 4: 2 notes outside the MIDI range of notes and times left "
              "out\nvamtool: song.str: staff 5: 1 note outside the MIDI range of notes and times "
              "left out\n");

    const nlohmann::json m = read_midi(dir / "song.mid");
    ASSERT_FALSE(m.is_discarded());
    EXPECT_EQ(m["type"], 1);
    // A beat is 2520 units whatever note it stands for. Here it is a dotted quarter, three eighths
    // long, so a quarter is 2520 x 2 / 3 = 1680 ticks. With that division the units of the stream
    // file can be used as ticks unchanged.
    EXPECT_EQ(m["ticks_per_beat"], 1680);
    ASSERT_EQ(m["tracks"].size(), 7u);
    const nlohmann::json& conductor = m["tracks"][0];
    ASSERT_EQ(conductor.size(), 4u) << conductor.dump();
    EXPECT_EQ(conductor[0]["meta"], "time_signature");
    EXPECT_EQ(conductor[0]["numerator"], 6);
    EXPECT_EQ(conductor[0]["denominator"], 8);
    // MIDI counts 24 clocks to a quarter note, so a dotted quarter takes 36.
    EXPECT_EQ(conductor[0]["clocks_per_click"], 36);  // a click a dotted quarter
    EXPECT_EQ(conductor[0]["notated_32nd_notes_per_beat"], 8);
    EXPECT_EQ(conductor[1]["meta"], "key_signature");
    EXPECT_EQ(conductor[1]["key"], "Bb");
    EXPECT_EQ(conductor[2]["meta"], "set_tempo");
    // At 90 beats a minute a beat lasts 666666.7 microseconds. The MIDI tempo is per quarter note,
    // two thirds of this beat, which gives 444444.4, stored without the fraction.
    EXPECT_EQ(conductor[2]["tempo"], 444444);  // 60e6 / 90 per dotted quarter, in quarters
    EXPECT_EQ(conductor[3]["meta"], "end_of_track");

    const char* const names[] = {"Piano 1 (Treble)", "Piano 2 (Bass)", "Drums (Drum)",
                                 "Viola (Alto)",     "Flute (Treble)", "Staff 6 (Treble)"};
    // Channels are given to instruments in order from 0: the two Piano staves share 0, Drums goes
    // to 9 and uses up no number, so Viola takes 1, Flute 2 and the unnamed staff 3.
    const int channels[] = {0, 0, 9, 1, 2, 3};
    for (size_t t = 0; t < f.staves.size(); ++t) {
        SCOPED_TRACE(names[t]);
        const nlohmann::json& track = m["tracks"][t + 1];
        EXPECT_EQ(track.front()["meta"], "track_name");
        EXPECT_EQ(track.front()["name"], names[t]);
        EXPECT_EQ(track.back()["meta"], "end_of_track");
        std::vector<ReadNote> expected;
        for (const Note& n : f.staves[t].notes)
            if (n.pitch + 60 >= 0 && n.pitch + 60 <= 127 && n.start >= 0)
                expected.push_back({channels[t], n.pitch + 60, n.start, n.duration});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(track_notes(track), expected);
    }
}

// The division, the tempo and the metronome click all depend on which note the beat is. With the
// beat measured in 32nd notes the division is 2520 x 8 / beat and the click is 3 x beat clocks: a
// sixteenth is 2 of them and gives 10080 and 6, a dotted half is 24 and gives 840 and 72.
TEST_F(Tool, MidiDivisionAndTempoFollowTheBeat) {
    struct Case {
        int beat;
        const char* tempo;  // "" for the default
        int division;
        int microseconds;  // a quarter note
        int clocks;
    };
    // The tempo in each row is given in beats and expected in microseconds per quarter note. Row
    // two: 20 sixteenths a minute are 3000000 microseconds each, four to the quarter, so 12000000,
    // which still fits the three bytes of a MIDI tempo. Row three: 120 dotted sixteenths are
    // 500000 each and a quarter holds 8/3 of them, so 1333333.
    const Case cases[] = {
        {4, "", 2520, 500000, 24},    {0, "20", 10080, 12000000, 6}, {1, "120", 6720, 1333333, 9},
        {3, "60", 3360, 1333333, 18}, {6, "100", 1260, 300000, 48},  {7, "500", 840, 40000, 72},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.beat);
        StreamFixture f;
        f.beat = k.beat;
        f.numerator = 1;
        f.denominator = 32;
        f.staves = {{'t', "Solo", 0, {{0, 2520, 2520}}}};
        write_bytes(dir / "one.str", f.bytes());
        std::vector<std::string> args = {"midi", "one.str", "-o", "out.mid"};
        // With an empty tempo the option is not passed at all, so the first row sees the program's
        // own default: 500000 microseconds for a quarter beat, that is 120 beats a minute.
        if (*k.tempo) args.insert(args.end(), {"--tempo", k.tempo});
        const e2e::PlainRun r = vamtool(args);
        ASSERT_EQ(r.exit_code, 0) << described(r);
        const nlohmann::json m = read_midi(dir / "out.mid");
        EXPECT_EQ(m["ticks_per_beat"], k.division);
        EXPECT_EQ(m["tracks"][0][0]["denominator"], 32);
        EXPECT_EQ(m["tracks"][0][0]["clocks_per_click"], k.clocks);
        // Event 2 of the conductor track is the tempo because the time and key signatures come
        // before it. The lines above read event 0 for the same reason; another event put in front
        // would shift them all.
        EXPECT_EQ(m["tracks"][0][2]["tempo"], k.microseconds);
        // A beat later, a beat long, in ticks as in units.
        EXPECT_EQ(track_notes(m["tracks"][1]), (std::vector<ReadNote>{{0, 60, 2520, 2520}}));
    }
}

// Damage in a later staff must not cost the earlier ones, and a staff without its end mark keeps
// the notes that were read. The file is written and the exit code is still 1, so a script can tell
// this result from a whole one.
TEST_F(Tool, MidiOfDamagedFileAsFarAsItGoes) {
    StreamFixture f;
    f.staves = {{'t', "A", 0, {{0, 0, 100}}}, {'t', "B", 0, {{2, 0, 100}, {4, 100, 100}}}};
    Bytes b = f.bytes();
    // Removes just the ten-byte end mark of staff B, so both of its notes are complete and both
    // are expected in track 2, the third track after the conductor and staff A.
    b.resize(b.size() - 10);
    write_bytes(dir / "cut.str", b);
    const e2e::PlainRun r = vamtool({"midi", "cut.str"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(contains(r.err, "vamtool: cut.str: damaged stream file: the note list of staff 2"));
    const nlohmann::json m = read_midi(dir / "cut.mid");
    ASSERT_EQ(m["tracks"].size(), 3u);
    EXPECT_EQ(track_notes(m["tracks"][2]).size(), 2u);

    // Without the header's beat there is no time base: nothing is written.
    write_bytes(dir / "short.str", Bytes(b.begin(), b.begin() + 40));
    const e2e::PlainRun s = vamtool({"midi", "short.str"});
    EXPECT_EQ(s.exit_code, 1);
    EXPECT_FALSE(fs::exists(dir / "short.mid"));
}

// The MIDI file a stream file was converted from sits where its MIDI file would go: it is
// replaced only when -o names it.
TEST_F(Tool, MidiKeepsTheFileItWasConvertedFrom) {
    fs::copy_file(PLANETBLUPI_MIDI "/music003.mid", dir / "music003.mid");
    const Bytes source = read_bytes(dir / "music003.mid");
    // The stream file takes the name of its input, music003.str, and the midi command would in
    // turn derive music003.mid from that: the very file the song came from.
    ASSERT_EQ(vamtool({"convert", "music003.mid"}).exit_code, 0);

    const e2e::PlainRun kept = vamtool({"midi", "music003.str"});
    EXPECT_EQ(kept.exit_code, 1) << described(kept);
    EXPECT_EQ(kept.out, "");
    EXPECT_EQ(kept.err,
              "vamtool: music003.mid: exists (it may be the MIDI file the stream file came from); "
              "not replaced: name the output with -o\n");
    EXPECT_EQ(read_bytes(dir / "music003.mid"), source);
    // The refusal must also leave no other file behind, such as a MIDI file under a changed name.
    // Here the output name was derived; the run after this one gives it with -o and the same file
    // is replaced.
    EXPECT_EQ(listing(), (std::vector<std::string>{"music003.mid", "music003.str"}));

    const e2e::PlainRun named = vamtool({"midi", "music003.str", "-o", "music003.mid"});
    EXPECT_EQ(named.exit_code, 0) << described(named);
    EXPECT_NE(read_bytes(dir / "music003.mid"), source);
    EXPECT_EQ(read_midi(dir / "music003.mid")["tracks"].size(), 9u);
}

// ---- roll ----

e2e::PlainRun xmllint(std::vector<std::string> args) {
    e2e::Options o;
    o.program = "/usr/bin/xmllint";
    o.args = std::move(args);
    return e2e::run_without_terminal(o);
}

// Wraps an XPath expression in count(), so xmllint prints one number and an expression that
// matches nothing gives 0. Expressions on pictures compare local-name() because SVG elements are
// in a namespace for which no prefix is set here: a plain //rect would match none of them.
int svg_count(const fs::path& svg, const std::string& path) {
    const e2e::PlainRun r = xmllint({"--xpath", "count(" + path + ")", svg.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return std::stoi(r.out);
}

// The picture is checked as XML, never as pixels: each element carries a class, and each staff
// group its number, so the test can count what was drawn. The staff name holds the characters XML
// reserves and must come back from the parser unchanged.
TEST_F(Tool, RollIsWellFormedWithABarPerNoteOnItsStaff) {
    StreamFixture f;
    f.staves = {{'t', "R<&>", '1', {{0, 0, 2520}, {4, 2520, 2520}, {7, 5040, 5040}}},
                {'b', "Left", '2', {}},
                {'d', "Kit", 0, {{-24, 0, 630}, {-22, 630, 0}, {100, 0, 10}}}};
    // In a bar of 10080 units this note begins 5 units into the third bar and ends inside it, so
    // the picture needs exactly three bars.
    f.staves[0].notes.push_back({12, 10080 * 2 + 5, 2520});  // into bar 3
    write_bytes(dir / "song.str", f.bytes());
    const e2e::PlainRun r = vamtool({"roll", "song.str"});
    ASSERT_EQ(r.exit_code, 0) << described(r);
    EXPECT_EQ(r.out, "song.svg: 3 staves, 6 notes, 3 bars\n");
    EXPECT_TRUE(contains(r.err, "staff 3: 1 note outside the MIDI range")) << r.err;

    const fs::path svg = dir / "song.svg";
    const e2e::PlainRun lint = xmllint({"--noout", svg.string()});
    EXPECT_EQ(lint.exit_code, 0) << lint.err;
    EXPECT_EQ(lint.err, "");
    auto notes_of = [&](int staff) {
        return svg_count(svg, "//*[local-name()='g'][@data-staff='" + std::to_string(staff) +
                                  "']/*[local-name()='rect'][@class='note']");
    };
    EXPECT_EQ(notes_of(1), 4);
    EXPECT_EQ(notes_of(2), 0);
    EXPECT_EQ(notes_of(3), 2);
    EXPECT_EQ(svg_count(svg, "//*[local-name()='g'][@class='staff']"), 3);
    // Bar lines at the start of each of the 3 bars and at the end.
    EXPECT_EQ(svg_count(svg, "//*[local-name()='line'][@class='bar-line']"), 4);
    EXPECT_EQ(svg_count(svg, "//*[local-name()='text'][@class='bar-number']"), 3);
    // The band labels: name and clef.
    EXPECT_EQ(svg_count(svg, "//*[local-name()='text'][@class='name'][.='R<&> 1']"), 1);
    EXPECT_EQ(svg_count(svg, "//*[local-name()='text'][@class='clef'][.='Drum']"), 1);
    EXPECT_GE(svg_count(svg, "//*[local-name()='text'][@class='pitch'][.='C4']"), 1);

    // A file name XML cannot hold as it is (a control character, bytes that are not UTF-8,
    // a surrogate) still gives a well-formed picture.
    const std::string odd = "odd\x01\xFF\xED\xA0\x80\xC3\xA9";
    fs::copy_file(dir / "song.str", dir / (odd + ".str"));
    const e2e::PlainRun o = vamtool({"roll", odd + ".str", "-o", "odd.svg"});
    ASSERT_EQ(o.exit_code, 0) << described(o);
    const e2e::PlainRun odd_lint = xmllint({"--noout", (dir / "odd.svg").string()});
    EXPECT_EQ(odd_lint.exit_code, 0) << odd_lint.err;
    EXPECT_TRUE(
        contains(read_text(dir / "odd.svg"), "odd\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\u00e9.str"));
}

// A bar is the time signature's length in the header's beats; four beats where that is no
// whole number of units.
TEST_F(Tool, RollBarsFollowTheTimeSignature) {
    struct Case {
        int beat, numerator, denominator;
        int32_t end;  // of the one note, in units
        const char* bars;
        int lines;
        int numbers;  // bars numbered: every bar, or every few where bars stand close
    };
    // A bar in units is numerator x 32 / denominator x 2520 / the beat in 32nds. 6/8 with a dotted
    // quarter gives 24 x 2520 / 12 = 5040, and 1/32 with a half note 2520 / 16 = 157.5, so that
    // row uses four beats, 10080. A note ending right on a bar line opens no further bar; in the
    // third row one unit more does.
    const Case cases[] = {
        {5, 6, 8, 3 * 5040, "3 bars", 4, 3},                  // dotted quarter: two beats a bar
        {6, 2, 2, 3 * 5040, "3 bars", 4, 3},                  // half note: two beats a bar
        {2, 3, 8, 2 * 7560 + 1, "3 bars", 4, 3},              // eighth: three beats a bar
        {4, 3, 4, 4 * 7560, "4 bars", 5, 4},                  // quarter: three beats a bar
        {4, 1, 8, 5 * 1260, "5 bars", 6, 2},                  // a bar of half a beat
        {6, 1, 32, 2 * 10080, "2 bars of four beats", 3, 2},  // 157.5 units a bar
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.beat) + " " + std::to_string(k.numerator) + "/" +
                     std::to_string(k.denominator));
        StreamFixture f;
        f.beat = k.beat;
        f.numerator = k.numerator;
        f.denominator = k.denominator;
        f.staves = {{'t', "Solo", 0, {{0, 0, k.end}}}};
        write_bytes(dir / "one.str", f.bytes());
        const e2e::PlainRun r = vamtool({"roll", "one.str", "-o", "one.svg"});
        ASSERT_EQ(r.exit_code, 0) << described(r);
        EXPECT_EQ(r.out, std::string("one.svg: 1 staff, 1 note, ") + k.bars + "\n");
        // There is one line more than there are bars, for the end of the last one. The count of
        // numbers can be lower: in the row of five short bars only 2 are numbered.
        EXPECT_EQ(svg_count(dir / "one.svg", "//*[local-name()='line'][@class='bar-line']"),
                  k.lines);
        EXPECT_EQ(svg_count(dir / "one.svg", "//*[local-name()='text'][@class='bar-number']"),
                  k.numbers);
    }
}

// ---- Output files: whole or not at all ----

TEST_F(Tool, OutputReplacesALinkAndLeavesNoTemporaryFile) {
    StreamFixture f;
    f.staves = {{'t', "A", 0, {{0, 0, 100}}}};
    write_bytes(dir / "a.str", f.bytes());
    write_bytes(dir / "elsewhere", {'k', 'e', 'e', 'p'});
    // The link points to a file with known contents. Writing through it would change that file;
    // the checks below want the link gone, a regular file in its place and the target untouched.
    fs::create_symlink("elsewhere", dir / "a.mid");
    const e2e::PlainRun r = vamtool({"midi", "a.str", "-o", "a.mid"});
    ASSERT_EQ(r.exit_code, 0) << described(r);
    EXPECT_FALSE(fs::is_symlink(dir / "a.mid"));
    // The header chunk of a MIDI file is 14 bytes long, so anything above that means that track
    // data followed.
    EXPECT_EQ(read_bytes(dir / "a.mid").size() > 14, true);
    EXPECT_EQ(read_bytes(dir / "elsewhere"), (Bytes{'k', 'e', 'e', 'p'}));

    // A place that cannot take the file: nothing written, nothing left.
    fs::create_directory(dir / "taken.svg");
    // Two ways for a write to fail: a folder stands under the wanted name, or the folder of the
    // output does not exist. The second shows that -o makes no folders, unlike --output-dir.
    // Nothing may be printed on standard output then, as the summary would claim a file that is
    // not there.
    for (const auto& args : {std::vector<std::string>{"roll", "a.str", "-o", "taken.svg"},
                             std::vector<std::string>{"midi", "a.str", "-o", "no/such/dir.mid"}}) {
        const e2e::PlainRun bad = vamtool(args);
        EXPECT_EQ(bad.exit_code, 1) << described(bad);
        EXPECT_TRUE(contains(bad.err, ": cannot write: ")) << bad.err;
        EXPECT_EQ(bad.out, "");
    }
    // Nor does the stream file give way to its own picture.
    const Bytes stream = read_bytes(dir / "a.str");
    // The output is spelled "./a.str" and the input "a.str", so comparing the two texts would not
    // notice that they are one file.
    const e2e::PlainRun self = vamtool({"roll", "a.str", "-o", "./a.str"});
    EXPECT_EQ(self.exit_code, 1);
    EXPECT_EQ(self.err, "vamtool: ./a.str: is the stream file being read; not replaced\n");
    EXPECT_EQ(read_bytes(dir / "a.str"), stream);
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.mid", "a.str", "elsewhere", "taken.svg"}));
    EXPECT_TRUE(fs::is_empty(dir / "taken.svg"));
}

// The suite's temporary files in a directory.
int temporaries_in(const fs::path& where) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(where)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".dos") && name.ends_with(".tmp")) ++n;
    }
    return n;
}

// The three writing commands are tried against links to a user's file and against other names of
// their own input. A symbolic link is replaced even when it leads to the input, since the input
// stays where it is. A hard link is the input itself under a second name and is refused.
TEST_F(Tool, EveryWriterReplacesALinkAndSparesTheFileItReads) {
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.SNG", dir / "song.sng");
    ASSERT_EQ(vamtool({"convert", "song.sng"}).exit_code, 0);
    const Bytes song = read_bytes(dir / "song.sng");
    const Bytes keep{'k', 'e', 'e', 'p'};
    write_bytes(dir / "user.txt", keep);
    struct Case {
        std::vector<std::string> args;
        const char* output;
        int exit_code;
    };
    // A link to a file of the user is replaced; the input under another name is refused.
    // A name is taken exactly: SONG.SNG is a file of its own beside song.sng.
    fs::create_symlink("user.txt", dir / "link.str");
    fs::create_symlink("user.txt", dir / "link.mid");
    fs::create_symlink("user.txt", dir / "link.svg");
    fs::create_symlink("song.sng", dir / "self.str");
    fs::create_hard_link(dir / "song.sng", dir / "hard.str");
    fs::create_hard_link(dir / "song.str", dir / "hard.mid");
    const Case cases[] = {
        {{"convert", "song.sng", "-o", "link.str"}, "link.str", 0},
        {{"midi", "song.str", "-o", "link.mid"}, "link.mid", 0},
        {{"roll", "song.str", "-o", "link.svg"}, "link.svg", 0},
        {{"convert", "song.sng", "-o", "self.str"}, "self.str", 0},
        {{"convert", "song.sng", "-o", "hard.str"}, "hard.str", 1},
        {{"convert", "song.sng", "-o", "SONG.SNG"}, "SONG.SNG", 0},
        {{"midi", "song.str", "-o", "hard.mid"}, "hard.mid", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.output);
        const e2e::PlainRun r = vamtool(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << described(r);
        if (c.exit_code == 0) {
            EXPECT_FALSE(fs::is_symlink(dir / c.output));
        }
        // Checked after every row and not just at the end, so a failure names the command that
        // changed one of these files.
        EXPECT_EQ(read_bytes(dir / "user.txt"), keep);
        EXPECT_EQ(read_bytes(dir / "song.sng"), song);
    }
    EXPECT_EQ(read_bytes(dir / "hard.str"), song);
    EXPECT_EQ(read_bytes(dir / "hard.mid"), read_bytes(dir / "song.str"));
    EXPECT_EQ(temporaries_in(dir), 0);
}

// Lets a write fail halfway without needing a full disk. The output must keep its earlier
// contents, so the new data may not go into that file until it is complete, and the partly written
// temporary file must be gone.
TEST_F(Tool, AFileSizeLimitFailsTheWriteAndKeepsTheEarlierFile) {
    write_busy_song(dir / "busy.sng");
    ASSERT_EQ(vamtool({"convert", "busy.sng"}).exit_code, 0);
    // Guards the test itself: the failure below depends on output larger than the 16384 bytes
    // allowed, and a small song would convert without reaching the limit.
    ASSERT_GT(fs::file_size(dir / "busy.str"), 100000u);
    struct Case {
        std::vector<std::string> args;
        const char* output;
        const char* message;
    };
    const Case cases[] = {
        {{"convert", "busy.sng", "-o", "out.str"}, "out.str", "Cannot write stream file"},
        {{"midi", "busy.str", "-o", "out.mid"}, "out.mid", "out.mid: cannot write: "},
        {{"roll", "busy.str", "-o", "out.svg"}, "out.svg", "out.svg: cannot write: "},
    };
    const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        write_bytes(dir / c.output, earlier);
        e2e::Options o;
        o.program = VAMTOOL_PROGRAM;
        o.args = c.args;
        o.cwd = dir.string();
        // Writing past a file size limit raises SIGXFSZ, which by default ends a process; the exit
        // code 1 and message expected below mean the tool reports the failure instead. The core
        // limit of 0 keeps a process that does die of the signal from leaving a core file in the
        // directory.
        o.limits = {{RLIMIT_FSIZE, 16384}, {RLIMIT_CORE, 0}};
        const e2e::PlainRun r = e2e::run_without_terminal(o, "", 20000);
        EXPECT_EQ(r.exit_code, 1) << described(r);
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_EQ(read_bytes(dir / c.output), earlier);
        EXPECT_EQ(temporaries_in(dir), 0);
    }
}

// Whatever the moment of the signal, the output must be the earlier file or the finished one and
// no temporary file may remain. The test does not aim at a particular step; it sweeps the delay
// across the whole run and counts how the conversions ended.
TEST_F(Tool, NoTemporaryFileOutlivesAConversionEndedByASignal) {
    write_busy_song(dir / "busy.sng");
    ASSERT_EQ(vamtool({"convert", "busy.sng", "-o", "good.str"}).exit_code, 0);
    const Bytes good = read_bytes(dir / "good.str");
    const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    // Signals at growing delays, from before the start to past the end of the work: some
    // land in the middle of the write.
    int sent = 0, ended = 0, left = 0, finished = 0;
    // The delay grows by 100 microseconds plus a twentieth of itself: 0, 100, 205, 315 and so on,
    // dense at first and coarser later. The loop stops after three conversions that finished
    // before their signal, or at five seconds.
    for (int delay_us = 0; delay_us < 5000000 && finished < 3; delay_us += 100 + delay_us / 20) {
        write_bytes(dir / "sig.str", earlier);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // In the child, _exit ends the process without running the destructors and exit
            // handlers copied from the test, which would act on the test's own directory and
            // output. It is reached only if changing folder or starting the program fails, and the
            // status 127 then fails the check for a normal end.
            if (chdir(dir.c_str()) != 0) _exit(127);
            execl(VAMTOOL_PROGRAM, "vamtool", "convert", "busy.sng", "-o", "sig.str", nullptr);
            _exit(127);
        }
        usleep(static_cast<useconds_t>(delay_us));
        const int sig = sent % 2 ? SIGINT : SIGTERM;
        // If the conversion is already over, the child waits as a zombie, the signal changes
        // nothing and waitpid reports its normal exit. That run counts as finished.
        kill(pid, sig);
        ++sent;
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) {
            // The process must be seen to die of the signal it was sent. A handler that tidied up
            // and then called exit would hide the interruption from a shell that runs the tool in
            // a loop.
            EXPECT_EQ(WTERMSIG(status), sig);
            ++ended;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            ++finished;
        }
        const Bytes after = read_bytes(dir / "sig.str");
        EXPECT_TRUE(after == earlier || after == good) << "after a signal at " << delay_us;
        left += temporaries_in(dir);
        // Clears what this round left after it has been counted, so the next round does not count
        // it a second time.
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().starts_with(".dos")) fs::remove(e.path());
    }
    std::printf("signals sent to conversions: %d, ended by them: %d, temporary files left: %d\n",
                sent, ended, left);
    // Both outcomes must have occurred, or the sweep proves little: at least one conversion cut
    // off by a signal, and three that came to their end.
    EXPECT_GT(ended, 0);
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(left, 0);
}

// A temporary file carries the id of its writer, so a later run can tell an abandoned one from one
// in use. Only names with the id of a process that no longer exists are removed; a running one's
// file, a name without a number and an unrelated file stay.
TEST_F(Tool, WritersRemoveTheTemporaryFilesOfEndedProcessesOnly) {
    StreamFixture f;
    f.staves = {{'t', "A", 0, {{0, 0, 100}}}};
    write_bytes(dir / "a.str", f.bytes());
    // A process that has ended, and one that runs (this test).
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    // The child must be waited for: until then its id still belongs to a zombie and would look
    // like a running process. After this call the id stands for a process that has ended.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string stale = ".dos" + std::to_string(gone) + "-3.tmp";
    const std::string live = ".dos" + std::to_string(getpid()) + "-0.tmp";
    for (const std::string& name : {stale, live, std::string(".dosx-0.tmp"), std::string("keep")})
        write_bytes(dir / name, {'t'});
    ASSERT_EQ(vamtool({"show", "a.str"}).exit_code, 0);
    EXPECT_TRUE(fs::exists(dir / stale)) << "show writes nothing and removes nothing";
    ASSERT_EQ(vamtool({"midi", "a.str"}).exit_code, 0);
    // The name with this test's process id sorts before ".dosx-0.tmp" because digits come before
    // letters.
    EXPECT_EQ(listing(), (std::vector<std::string>{live, ".dosx-0.tmp", "a.mid", "a.str", "keep"}));

    // The same in a folder that a command writes into by -o or --output-dir: the first
    // write there removes what ended processes left.
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.SNG", dir / "song.sng");
    const std::vector<std::vector<std::string>> writes = {
        {"midi", "a.str", "-o", "out/a.mid"},
        {"roll", "a.str", "-o", "out/a.svg"},
        {"musicxml", "a.str", "-o", "out/a.musicxml"},
        {"show", "a.str", "-o", "out/a.txt"},
        {"convert", "song.sng", "-o", "out/song.str"},
        {"convert", "song.sng", "--output-dir", "out"},
        {"musicxml", "song.sng", "--output-dir", "out"},
    };
    fs::create_directory(dir / "out");
    for (const std::vector<std::string>& args : writes) {
        SCOPED_TRACE(args[0] + " " + args.back());
        // The stale file is put back for each command, since the one before has removed it. Every
        // command thus has to do the removal itself, on its first write into the folder.
        for (const std::string& name : {stale, live, std::string("keep")})
            write_bytes(dir / "out" / name, {'t'});
        const e2e::PlainRun r = vamtool(args);
        ASSERT_EQ(r.exit_code, 0) << described(r);
        EXPECT_FALSE(fs::exists(dir / "out" / stale));
        EXPECT_TRUE(fs::exists(dir / "out" / live));
        EXPECT_TRUE(fs::exists(dir / "out" / "keep"));
    }
}

// kill -9 cannot be caught: a write into another folder ended so while its temporary file
// is there leaves it, and the next run that writes into that folder removes it.
TEST_F(Tool, TheNextWriteIntoAFolderRemovesWhatAKillLeftThere) {
    write_busy_song(dir / "busy.sng");
    fs::create_directory(dir / "out");
    const std::vector<std::vector<std::string>> writes = {
        {"convert", "-q", "--output-dir", "out", "busy.sng"},
        {"musicxml", "-q", "--output-dir", "out", "busy.sng"},
        {"midi", "-q", "-o", "out/busy.mid", "busy.str"},
    };
    // Makes busy.str, the input of the midi row, in the test's directory. It is not put into
    // "out", which is emptied before every attempt.
    ASSERT_EQ(vamtool({"convert", "-q", "busy.sng"}).exit_code, 0);
    for (const std::vector<std::string>& args : writes) {
        SCOPED_TRACE(args[0]);
        // Killed as soon as its temporary file shows, until one is caught so.
        bool caught = false;
        for (int attempt = 0; attempt < 50 && !caught; ++attempt) {
            // The folder starts empty on each attempt, so a temporary file seen below was made by
            // the child now running.
            for (const auto& e : fs::directory_iterator(dir / "out")) fs::remove(e.path());
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                if (chdir(dir.c_str()) != 0) _exit(127);
                // execv wants an array of non-const pointers ended by a null pointer, hence the
                // casts and the last push_back. The pointers refer to strings in args, which the
                // child holds as its own copy after fork.
                std::vector<char*> argv{const_cast<char*>("vamtool")};
                for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
                argv.push_back(nullptr);
                execv(VAMTOOL_PROGRAM, argv.data());
                _exit(127);
            }
            int status = 0;
            // waitpid gives 0 while the child is still running, so this polls without pausing.
            // When the child ends by itself the loop ends too, caught stays false and the next
            // attempt begins.
            while (waitpid(pid, &status, WNOHANG) == 0) {
                if (temporaries_in(dir / "out") > 0) {
                    kill(pid, SIGKILL);
                    ASSERT_EQ(waitpid(pid, &status, 0), pid);
                    // Between the sighting and the kill the child may have renamed its file into
                    // place or finished. The folder is therefore looked at again once the child is
                    // dead: only a file still there makes this the case under test.
                    caught = WIFSIGNALED(status) && temporaries_in(dir / "out") > 0;
                    break;
                }
            }
        }
        ASSERT_TRUE(caught) << "no kill -9 landed while the temporary file was there";
        // The next write there removes it, and leaves none of its own.
        const e2e::PlainRun r = vamtool(args);
        ASSERT_EQ(r.exit_code, 0) << described(r);
        EXPECT_EQ(temporaries_in(dir / "out"), 0);
    }
}

// The scratch folder that holds a copy of standard input, left in $TMPDIR by a kill -9, is
// removed by a later run: only this user's folders of processes that no longer run.
TEST_F(Tool, ALaterRunRemovesTheScratchFoldersOfEndedProcesses) {
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const fs::path tmp = dir / "tmp";
    fs::create_directory(tmp);
    // A scratch folder is named after the process that made it, with six more characters. The five
    // built here differ in one respect each: an ended process, a running one (this test), an ended
    // one whose folder holds a folder, no process id at all, and a link. Only the first is
    // expected to go.
    const std::string dead = "vamtool-" + std::to_string(gone) + "-a1B2c3";
    const std::string alive = "vamtool-" + std::to_string(getpid()) + "-a1B2c3";
    const std::string holding = "vamtool-" + std::to_string(gone) + "-zzzzzz";
    for (const std::string& name : {dead, alive, holding, std::string("vamtool-a1B2c3")}) {
        fs::create_directory(tmp / name);
        write_bytes(tmp / name / "input", {'i'});
    }
    write_bytes(tmp / dead / "output.str", {'o'});
    // A folder inside is nothing the tool puts there. Removing everything below a matching name
    // would delete it, so its survival shows that the clean-up does not descend.
    fs::create_directory(tmp / holding / "inner");
    // A link named like one leads nowhere it may remove.
    fs::create_directory(dir / "elsewhere");
    write_bytes(dir / "elsewhere" / "input", {'u'});
    const std::string linked = "vamtool-" + std::to_string(gone) + "-linked";
    // Following this link would empty a folder outside the temporary one. Its name has the right
    // form and an ended process id, so only its being a link can spare it. Both the link and the
    // file behind it are checked afterwards.
    fs::create_directory_symlink(dir / "elsewhere", tmp / linked);

    StreamFixture f;
    f.staves = {{'t', "A", 0, {{0, 0, 100}}}};
    write_bytes(dir / "a.str", f.bytes());
    e2e::Options o;
    o.program = VAMTOOL_PROGRAM;
    o.args = {"midi", "a.str"};
    o.cwd = dir.string();
    // Points the program at a temporary folder inside the test's directory, so the clean-up acts
    // on the prepared folders alone and the listing afterwards can be exact. The midi command
    // reads a named file and needs no scratch folder of its own, yet it is expected to do the
    // clean-up.
    o.env = {{"TMPDIR", tmp.string()}};
    const e2e::PlainRun r = e2e::run_without_terminal(o, "", 20000);
    ASSERT_EQ(r.exit_code, 0) << described(r);
    std::vector<std::string> kept = {alive, holding, "vamtool-a1B2c3", linked};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(listing(tmp), kept);
    EXPECT_TRUE(fs::exists(tmp / holding / "inner"));
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / "input"));
    EXPECT_TRUE(fs::exists(tmp / alive / "input"));

    // A run from standard input makes its own folder there and removes it at its end.
    o.args = {"convert", "-", "-o", "-"};
    const Bytes song = read_bytes(fs::path(SUITE_FOLDER) / "DEMO.SNG");
    const e2e::PlainRun piped =
        e2e::run_without_terminal(o, std::string(song.begin(), song.end()), 20000);
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(listing(tmp), kept);
}

// Beside two inputs whose names differ only in case, each command writes and reads the
// stream file of its own input's name, exactly: never the other's, nor its settings.
TEST_F(Tool, AStreamFileIsNamedAfterItsOwnInputExactly) {
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.SNG", dir / "song.sng");
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.SNG", dir / "Song.sng");
    // Leaves song.str with a 3/4 that differs from the song's own 4/4. If Song.sng were matched to
    // it without regard to case, the 3/4 would show in the score and in the conversion below.
    ASSERT_EQ(vamtool({"convert", "--time", "3/4", "song.sng"}).exit_code, 0);
    const Bytes lower = read_bytes(dir / "song.str");
    // The score of Song.sng takes no settings from song.str: the song's own 4/4.
    const e2e::PlainRun score = vamtool({"musicxml", "Song.sng", "-o", "Song.musicxml"});
    ASSERT_EQ(score.exit_code, 0) << described(score);
    const std::string xml = read_text(dir / "Song.musicxml");
    EXPECT_TRUE(contains(xml, "<beats>4</beats>"));
    EXPECT_FALSE(contains(xml, "<beats>3</beats>"));
    const e2e::PlainRun upper = vamtool({"convert", "-v", "Song.sng"});
    ASSERT_EQ(upper.exit_code, 0) << described(upper);
    EXPECT_TRUE(contains(upper.out, "Song.sng -> Song.str")) << upper.out;
    // In verbose mode the tool says when it took settings from a stream file already present, so
    // the missing remark shows that song.str was not read for Song.sng. The comparison after it
    // shows that it was not overwritten either.
    EXPECT_FALSE(contains(upper.out, "from the stream file there")) << upper.out;
    EXPECT_EQ(read_bytes(dir / "song.str"), lower);
    ASSERT_TRUE(fs::exists(dir / "Song.str"));
    EXPECT_NE(read_bytes(dir / "Song.str"), lower);
    // Into a folder as well.
    ASSERT_EQ(vamtool({"convert", "--output-dir", "out", "song.sng"}).exit_code, 0);
    ASSERT_EQ(vamtool({"convert", "--output-dir", "out", "Song.sng"}).exit_code, 0);
    EXPECT_EQ(listing(dir / "out"), (std::vector<std::string>{"Song.str", "song.str"}));
}

// ---- convert ----

// Choices as the settings screen shows them; "" leaves a field as it is offered.
struct TrackClefs {
    int row;  // 1 to 24
    const char* first;
    const char* second;  // nullptr: None
};
// One set of choices that can be made in two ways: options() turns it into command line options,
// and convert_on_screen enters it by keys. Comparing the two results is meaningful only because
// both start from the same texts, so a new field has to be added to both.
struct Choices {
    const char* key = "";
    const char* bars = "";
    const char* staves = "";
    const char* beat = "";
    const char* numerator = "";
    const char* denominator = "";
    std::vector<TrackClefs> clefs;

    std::vector<std::string> options() const {
        std::vector<std::string> o;
        if (*key) o.insert(o.end(), {"--key", key});
        if (*bars) o.insert(o.end(), {"--bars", bars});
        if (*staves) o.insert(o.end(), {"--staves", staves});
        if (*beat) o.insert(o.end(), {"--beat", beat});
        // Numerator and denominator are two fields on the screen but one option, so they are set
        // together: "6" and "8" become --time 6/8. With an empty numerator the denominator is not
        // passed.
        if (*numerator) o.insert(o.end(), {"--time", std::string(numerator) + "/" + denominator});
        for (const TrackClefs& c : clefs)
            o.insert(o.end(), {"--clefs", std::to_string(c.row) + "=" + c.first +
                                              (c.second ? std::string(",") + c.second : "")});
        return o;
    }
};

// The field in focus is shown in attribute 0x70, dark text on a light background, and that is how
// the tests know where the cursor is. The column comes first in the parameters here, while the
// session's own functions take the row first.
testing::AssertionResult focus_at(e2e::Session& s, int column, int row) {
    return s.wait_until([&](e2e::Session& x) { return x.attribute(row, column) == 0x70; },
                        e2e::default_timeout_ms,
                        "focus at " + std::to_string(column) + "," + std::to_string(row));
}

// Waits for the focus to arrive before the next key is sent, so keys cannot run ahead of the
// program. A wrong move fails at once with the expected place, instead of changing some other
// field unnoticed.
testing::AssertionResult step(e2e::Session& s, Key key, int column, int row) {
    s.press(key);
    return focus_at(s, column, row);
}

// Steps the choice field at (column, row) with PgDn until it shows `wanted`.
testing::AssertionResult choose(e2e::Session& s, int column, int row, int width,
                                const std::string& wanted) {
    for (int i = 0; i < 13; ++i) {
        const std::string shown = trimmed(s.text(row, column, width));
        if (wanted.empty() || shown == wanted) return testing::AssertionSuccess();
        s.press(Key::PgDn);
        testing::AssertionResult moved = s.wait_until(
            [&](e2e::Session& x) {
                // Waits for a new text as well as for the highlight, since a field read while it
                // is being redrawn could show the old choice and cost an extra key. The next look
                // then starts from what is on the screen.
                return trimmed(x.text(row, column, width)) != shown &&
                       x.attribute(row, column) == 0x70;
            },
            e2e::default_timeout_ms, "the next choice after " + shown);
        if (!moved) return moved;
    }
    return testing::AssertionFailure()
           << "no choice \"" << wanted << "\" at " << column << "," << row << "\n"
           << s.dump();
}

// One pass of a converter on its screens: the input name, the offered stream name, the
// choices, Esc, "y" and "n" to the closing question.
testing::AssertionResult convert_on_screen(const char* program, const fs::path& cwd,
                                           const std::string& name, const Choices& c) {
    e2e::Options o;
    o.program = program;
    o.cwd = cwd.string();
    e2e::Session s(o);
    testing::AssertionResult r = s.started();
    if (!r) return r;
    if (!(r = s.wait_until([](e2e::Session& x) { return x.attribute(0, 22) == 0x70; }))) return r;
    s.type(name);
    s.press(Key::Enter);
    if (!(r = focus_at(s, 53, 0))) return r;
    // Accepts the stream file name the program offers, which is the input's name with another
    // extension. The caller relies on this when it looks for the result.
    s.press(Key::Enter);
    // Notices of the input (rows left out, notes dropped) each wait for a key.
    for (;;) {
        if (!(r = s.wait_until([](e2e::Session& x) {
                return x.text(24, 0, 31) == "Press <Esc> to save or continue" ||
                       contains(x.text(24), "Press any key.");
            })))
            return r;
        if (!contains(s.text(24), "Press any key.")) break;
        const std::string notice = s.text(24);
        s.type(" ");
        // Waits until the notice has gone before looking again, or the same notice would be
        // answered twice and the second key would land in the form.
        if (!(r = s.wait_until([&](e2e::Session& x) { return x.text(24) != notice; }))) return r;
    }
    // Key, bars, staves, beat, numerator, denominator: right, down, left, down, down. The walk
    // passes through every field even if a choice is empty, because the position of the focus
    // decides what the next arrow key reaches.
    if (!(r = focus_at(s, 16, 2)) || !(r = choose(s, 16, 2, 10, c.key))) return r;
    if (!(r = step(s, Key::Right, 65, 2)) || !(r = choose(s, 65, 2, 1, c.bars))) return r;
    if (!(r = step(s, Key::Down, 65, 4)) || !(r = choose(s, 65, 4, 2, c.staves))) return r;
    if (!(r = step(s, Key::Left, 16, 4)) || !(r = choose(s, 16, 4, 21, c.beat))) return r;
    if (!(r = step(s, Key::Down, 16, 6)) || !(r = choose(s, 16, 6, 2, c.numerator))) return r;
    if (!(r = step(s, Key::Down, 16, 7)) || !(r = choose(s, 16, 7, 2, c.denominator))) return r;
    int last_row = 0;
    for (const TrackClefs& t : c.clefs) last_row = std::max(last_row, t.row);
    for (int row = 1; row <= last_row; ++row) {
        const int column = (row <= 12 ? 0 : 40) + 18;
        const int line = 11 + (row - 1) % 12;
        if (!(r = step(s, Key::Down, column, line))) return r;
        for (const TrackClefs& t : c.clefs) {
            if (t.row != row) continue;
            if (!(r = choose(s, column, line, 6, t.first))) return r;
            // A row whose first clef is None gets no second one, so the walk goes straight on.
            // Otherwise the second field, ten columns to the right, is set as well, to None if no
            // clef was given, and Down leads from there to the first clef of the next row.
            if (std::string(t.first) == "None") continue;
            if (!(r = step(s, Key::Right, column + 10, line))) return r;
            if (!(r = choose(s, column + 10, line, 6, t.second ? t.second : "None"))) return r;
        }
    }
    s.press(Key::Esc);
    if (!(r = s.wait_for_text(24, 0, "Save information to stream file? (y/n)"))) return r;
    s.type("y");
    // The program asks whether to convert another file only after the stream file is done.
    // Answering "n" ends it normally, and a zero exit status is required before the caller reads
    // the file.
    if (!(r = s.wait_until([](e2e::Session& x) { return x.text(24, 0, 7) == "Convert"; })))
        return r;
    s.type("n");
    if (s.wait_exit() != 0) return testing::AssertionFailure() << "no normal end\n" << s.dump();
    return testing::AssertionSuccess();
}

// A song of 14 tracks, two of them unnamed, notes on both sides of middle C.
void write_wide_song(const fs::path& path) {
    // One static buffer for each track: the event writer is made anew in every turn of the loop,
    // while the blocks it hands over are used after the loop, when the file is written.
    static uint8_t storage[14][256];
    TexturePattern pattern;
    for (int t = 0; t < 14; ++t) {
        TextureEvents ev(storage[t], sizeof storage[t]);
        // The low notes run from 40 to 53 and the high ones from 62 to 75, so every track has
        // notes below and above 60, middle C, and each could fill two staves.
        const uint8_t low = static_cast<uint8_t>(40 + t), high = static_cast<uint8_t>(62 + t);
        ev.note_on(0, static_cast<uint8_t>(t), low, 90)
            .note_on(0, static_cast<uint8_t>(t), high, 90);
        ev.note_off(60, static_cast<uint8_t>(t), low).note_off(30, static_cast<uint8_t>(t), high);
        ev.note_on(30, static_cast<uint8_t>(t), 60, 80).note_off(120, static_cast<uint8_t>(t), 60);
        pattern.blocks[t] = ev.block();
    }
    TexturePlan plan = texture_song(96, 14);
    const char* names[14] = {"Violin 1", "Violin 2", "Viola", "",     "Cello",   "Bass",    "Flute",
                             "Oboe",     "Clarinet", "",      "Horn", "Trumpet", "Timpani", "Harp"};
    for (int t = 0; t < 14; ++t) set_track_name(plan, t, names[t]);
    plan.patterns = &pattern;
    plan.pattern_count = 1;
    plan.play_count = 2;
    ASSERT_TRUE(write_texture_file(plan, path.c_str()));
}

// A stream header of an earlier conversion: 9 staves a page, 4 bars a line, a dotted
// quarter beat, two flats, 6/8.
Bytes earlier_stream_file() {
    StreamFixture f;
    f.staves_per_page = 9;
    f.bars_per_line = 4;
    f.beat = 5;
    f.key_signature = -2;
    f.numerator = 6;
    f.denominator = 8;
    f.staves = {{'t', "Old", 0, {{0, 0, 1}}}};
    return f.bytes();
}

// The strongest check of the converter: for each row the command line and the screen program get
// the same input and choices, and the two stream files must agree in every byte. No expected
// contents are written down here, so a difference says that the two disagree, not which one is
// right.
TEST_F(Tool, ConvertWritesWhatTheScreensWrite) {
    struct Case {
        const char* what;
        const char* input;  // in the test's folder
        bool earlier_stream;
        Choices choices;
    };
    const fs::path demo = SUITE_FOLDER;
    write_wide_song(dir / "WIDE.SNG");
    fs::copy_file(demo / "DEMO.SNG", dir / "DEMO.SNG");
    fs::copy_file(demo / "DEMO.PTN", dir / "DEMO.PTN");
    // A real file: the reader offers its clefs, key and time signature, and tells of a row
    // that loses notes past the 3000th.
    fs::copy_file(PLANETBLUPI_MIDI "/music003.mid", dir / "music003.mid");
    const Case cases[] = {
        {"song as offered", "DEMO.SNG", false, {}},
        {"pattern as offered", "DEMO.PTN", false, {}},
        {"song, every setting",
         "DEMO.SNG",
         false,
         {"2 Flats",
          "4",
          "7",
          "Dotted Quarter Note",
          "6",
          "8",
          {{1, "Alto", nullptr}, {2, "Treble", "Bass"}, {3, "Bass", nullptr}}}},
        {"pattern, drum and two staves",
         "DEMO.PTN",
         false,
         {"3 Sharps",
          "",
          "16",
          "Half Note",
          "2",
          "2",
          {{1, "Drum", nullptr}, {2, "None", nullptr}, {3, "Bass", "Treble"}}}},
        {"settings of the earlier stream file", "DEMO.SNG", true, {"", "2", "", "", "", "", {}}},
        {"fourteen tracks cut to eight staves a page",
         "WIDE.SNG",
         false,
         {"1 Sharp",
          "",
          "8",
          "",
          "",
          "",
          {{4, "Bass", nullptr},
           {5, "None", nullptr},
           {13, "Treble", "Bass"},
           {14, "Drum", nullptr}}}},
        {"MIDI file as offered", "music003.mid", false, {}},
        {"MIDI file, settings and clefs",
         "music003.mid",
         false,
         {"4 Flats",
          "2",
          "12",
          "Eighth Note",
          "3",
          "8",
          {{1, "Treble", "Bass"}, {4, "None", nullptr}}}},
        {"MIDI file after an earlier stream file", "music003.mid", true, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each side works in a folder of its own, made afresh for every row. In a shared folder
        // the second run would find the stream file of the first and start from its settings.
        const fs::path by_tool = dir / "tool", by_screen = dir / "screen";
        fs::remove_all(by_tool);
        fs::remove_all(by_screen);
        for (const fs::path& d : {by_tool, by_screen}) {
            fs::create_directory(d);
            fs::copy_file(dir / k.input, d / k.input);
            if (k.earlier_stream)
                write_bytes(d / (fs::path(k.input).stem().string() + ".str"),
                            earlier_stream_file());
        }
        std::vector<std::string> args = {"convert"};
        for (const std::string& o : k.choices.options()) args.push_back(o);
        args.push_back(k.input);
        const e2e::PlainRun r = vamtool(args, by_tool);
        const std::string stem = fs::path(k.input).stem().string();
        ASSERT_EQ(r.exit_code, 0) << described(r);
        EXPECT_EQ(r.out, std::string(k.input) + " -> " + stem + ".str\n");
        // Every row with the MIDI file expects the same warning, also the one that sets the clefs
        // of row 4 to None: the notes are dropped on reading, before the choices are made.
        EXPECT_EQ(r.err, fs::path(k.input).extension() == ".mid"
                             ? std::string("vamtool: ") + k.input +
                                   ": row 4: 1190 notes past 3000 dropped\n"
                             : "");

        const std::string extension = fs::path(k.input).extension().string();
        const char* program = extension == ".SNG"   ? VAMDO_PROGRAM
                              : extension == ".PTN" ? VAMRE_PROGRAM
                                                    : VAMMID_PROGRAM;
        // The screen programs are given the name without its extension, and each looks for its own
        // kind of file. The command line tool gets the full name and picks the converter itself.
        ASSERT_TRUE(convert_on_screen(program, by_screen, stem, k.choices));
        const Bytes screen_bytes = read_bytes(by_screen / (stem + ".str"));
        // A missing or nearly empty file on both sides would also compare equal, so the size is
        // checked first.
        ASSERT_GT(screen_bytes.size(), 254u);
        EXPECT_EQ(read_bytes(by_tool / (stem + ".str")), screen_bytes);
    }
}

// The same settings are given once as a number and a hyphenated word and once in the wording of
// the screen, with capitals changed. The files must be equal, and two bytes are looked at besides,
// so that options ignored in both runs would not pass. A value that starts with a hyphen, as -2
// does, must not be taken for an option.
TEST_F(Tool, ConvertOptionsTakeTheScreensTextsInOtherForms) {
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.SNG", dir / "DEMO.SNG");
    const e2e::PlainRun a = vamtool({"convert", "--key", "-2", "--beat", "dotted-quarter", "--time",
                                     "6/8", "-o", "a.str", "DEMO.SNG"});
    const e2e::PlainRun b = vamtool({"convert", "--key", "2 FLATS", "--beat", "Dotted Quarter Note",
                                     "--time", "6/8", "-o", "b.str", "DEMO.SNG"});
    ASSERT_EQ(a.exit_code, 0) << described(a);
    ASSERT_EQ(b.exit_code, 0) << described(b);
    const Bytes written = read_bytes(dir / "a.str");
    EXPECT_EQ(written, read_bytes(dir / "b.str"));
    ASSERT_GT(written.size(), 14u);
    EXPECT_EQ(written[6], 5);     // dotted quarter
    EXPECT_EQ(written[8], 0xFE);  // -2
}

// The time signature is judged together with the beat, and the beat may come from the option or
// from a stream file already there: OTHER.str holds a dotted quarter, so 4/4 is refused without
// --beat being given. The exit code is 1, not 2, as each option is valid by itself.
TEST_F(Tool, IllegalTimeSignatureIsRefusedAndNothingWritten) {
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.SNG", dir / "DEMO.SNG");
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.SNG", dir / "OTHER.SNG");
    // The beat from the option, or from the earlier stream file the settings start from.
    write_bytes(dir / "OTHER.str", earlier_stream_file());
    struct Case {
        std::vector<std::string> args;
        const char* input;
    };
    for (const Case& k : {Case{{"--beat", "Dotted Quarter Note", "--time", "3/4"}, "DEMO.SNG"},
                          Case{{"--time", "4/4"}, "OTHER.SNG"}}) {
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        args.push_back(k.input);
        const e2e::PlainRun r = vamtool(args);
        EXPECT_EQ(r.exit_code, 1) << described(r);
        EXPECT_EQ(r.err, std::string("vamtool: ") + k.input +
                             ": Illegal time signature for the given beat.\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "DEMO.str"));
    EXPECT_EQ(read_bytes(dir / "OTHER.str"), earlier_stream_file());
    EXPECT_EQ(listing(), (std::vector<std::string>{"DEMO.SNG", "OTHER.SNG", "OTHER.str"}));
}

// One failing input must not stop the rest, nor be forgotten: the good files are written, each
// failure has its own message in the order of the inputs, and the exit code is 1 if any failed.
// The last input fails on writing, so both sides of a conversion are covered.
TEST_F(Tool, BatchGoesOnPastTheFilesThatFail) {
    const fs::path demo = SUITE_FOLDER;
    fs::copy_file(demo / "DEMO.SNG", dir / "a.sng");
    fs::copy_file(demo / "DEMO.PTN", dir / "c.PTN");
    fs::copy_file(demo / "DEMO.SNG", dir / "e.sng");
    write_bytes(dir / "bad.sng", Bytes(40, 0));  // neither format mark nor version 1
    write_bytes(dir / "notes.txt", {'x'});
    write_bytes(dir / "e.str", {1, 2, 3});
    // Putting a new file in place of an old one needs only the right to change the folder, so the
    // read-only mark would not prevent it by itself. The tool is expected to respect the mark and
    // leave the three bytes as they are.
    fs::permissions(dir / "e.str", fs::perms::owner_read);  // a read-only stream file

    const e2e::PlainRun r =
        vamtool({"convert", "a.sng", "bad.sng", "missing.ptn", "c.PTN", "notes.txt", "e.sng"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "a.sng -> a.str\nc.PTN -> c.str\n");
    EXPECT_EQ(r.err,
              "vamtool: bad.sng: Incorrect song version number\n"
              "vamtool: missing.ptn: Cannot open Texture pattern file\n"
              "vamtool: notes.txt: not a Texture song, Texture pattern or MIDI file\n"
              "vamtool: e.sng: Cannot write stream file\n");
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.sng", "a.str", "bad.sng", "c.PTN", "c.str",
                                                   "e.sng", "e.str", "notes.txt"}));
    EXPECT_EQ(read_bytes(dir / "e.str"), (Bytes{1, 2, 3}));
    // Each written file is a whole stream file.
    EXPECT_EQ(vamtool({"show", "a.str"}).exit_code, 0);
    EXPECT_EQ(vamtool({"show", "c.str"}).exit_code, 0);

    // All written: exit 0; a stream name taken twice in one run is refused the second time.
    const e2e::PlainRun again = vamtool({"convert", "a.sng", "c.PTN"});
    EXPECT_EQ(again.exit_code, 0) << described(again);
    fs::copy_file(demo / "DEMO.PTN", dir / "a.ptn");
    // Both names lead to a.str. The second input is refused, as it would overwrite what the same
    // run has just written. A stream file left by an earlier run is replaced without complaint, as
    // the run before this one shows.
    const e2e::PlainRun twice = vamtool({"convert", "a.sng", "a.ptn"});
    EXPECT_EQ(twice.exit_code, 1);
    EXPECT_EQ(twice.err, "vamtool: a.ptn: a.str is the stream file of a.sng already\n");
    // Names that differ in a hyphen and an underscore are two names.
    fs::copy_file(demo / "DEMO.SNG", dir / "x-y.sng");
    fs::copy_file(demo / "DEMO.PTN", dir / "x_y.ptn");
    const e2e::PlainRun both = vamtool({"convert", "x-y.sng", "x_y.ptn"});
    EXPECT_EQ(both.exit_code, 0) << described(both);
    EXPECT_TRUE(fs::exists(dir / "x-y.str"));
    EXPECT_TRUE(fs::exists(dir / "x_y.str"));
}

// UTF-8 names reach the converter as the CP437 names it works in, and back.
TEST_F(Tool, ConvertTakesUtf8NamesItsCharacterSetHolds) {
    const fs::path demo = SUITE_FOLDER;
    fs::create_directory(dir / "Lieder");
    fs::copy_file(demo / "DEMO.SNG", dir / "Lieder" / "M\u00fcller.sng");
    fs::copy_file(demo / "DEMO.SNG", dir / "\u66f2.sng");  // a character CP437 lacks
    // The first name has a letter CP437 contains, and the messages and the new file must show it
    // in UTF-8 again. The second cannot be expressed in that set; it is refused with a message
    // that lists what a name may not hold, and the first file is converted all the same.
    const e2e::PlainRun r = vamtool({"convert", "Lieder/M\u00fcller.sng", "\u66f2.sng"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Lieder/M\u00fcller.sng -> Lieder/M\u00fcller.str\n");
    EXPECT_EQ(r.err,
              "vamtool: \u66f2.sng: a name the converter cannot use: one with \\ : * ? \" < > |, a "
              "control character, or a character outside its character set\n");
    EXPECT_EQ(vamtool({"show", "Lieder/M\u00fcller.str"}).exit_code, 0);
    EXPECT_FALSE(fs::exists(dir / "\u66f2.str"));
}

// ---- Stream files of more staves than the 24 slots ----

// A MIDI file of 24 tracks as real ones come: 23 with notes on both sides of middle C
// (two staves each), then a drum track on channel 10. Its stream file holds 47 note lists.
void write_wide_midi(const fs::path& path) {
    static uint8_t storage[24][256];
    MidiChunk chunks[24];
    for (int t = 0; t < 24; ++t) {
        MidiEvents ev(storage[t], sizeof storage[t]);
        const std::string name = t < 23 ? "Part " + std::to_string(t + 1) : "Drums";
        ev.track_name(0, name.c_str());
        // Channels repeat after nine, from 0 to 8, so that no melodic track falls on 9, the drum
        // channel. A track there would be taken for drums and get one staff instead of two, and
        // the count of 47 lists, 23 x 2 + 1, would be off.
        const uint8_t channel = t < 23 ? static_cast<uint8_t>(t % 9) : 9;
        const uint8_t notes[] = {static_cast<uint8_t>(48 + t % 5), 55,
                                 static_cast<uint8_t>(64 + t % 7), 72};
        // Each track enters 12 ticks after the one before; within a track four notes of 48 ticks
        // alternate with rests of 48. The last track starts at 276 and ends at 612, which is 6.4
        // quarters at 96 ticks each, so the song fills the 2 bars expected in the summaries.
        uint32_t delta = static_cast<uint32_t>(t * 12);
        for (uint8_t note : notes) {
            // For the drums the four notes are folded into one octave from 35 up. In the last
            // track 51, 55, 66 and 72 become 38, 42, 41 and 35.
            const uint8_t n = t < 23 ? note : static_cast<uint8_t>(note % 12 + 35);
            ev.note_on(delta, channel, n, 90).note_off(48, channel, n);
            delta = 48;
        }
        ev.end_of_track();
        chunks[t] = midi_track(ev);
    }
    MidiPlan plan;
    plan.division = 96;
    plan.chunks = chunks;
    plan.chunk_count = 24;
    ASSERT_TRUE(write_midi_file(plan, path.c_str()));
}

// A stream file has room to describe 24 staves, yet it can hold more note lists than that. Such
// lists have no name and no clef, and each command must still show, play, draw or score them under
// their number. The numbers fit together: 47 lists, 10 on the page, 37 beyond it, 23 past the
// slots.
TEST_F(Tool, StavesPastTheSlotsAreShownPlayedAndDrawn) {
    write_wide_midi(dir / "wide.mid");
    const e2e::PlainRun converted = vamtool({"convert", "wide.mid"});
    ASSERT_EQ(converted.exit_code, 0) << described(converted);
    // The program on its screens writes the same file.
    fs::create_directory(dir / "screen");
    fs::copy_file(dir / "wide.mid", dir / "screen" / "wide.mid");
    ASSERT_TRUE(convert_on_screen(VAMMID_PROGRAM, dir / "screen", "wide", {}));
    EXPECT_EQ(read_bytes(dir / "screen" / "wide.str"), read_bytes(dir / "wide.str"));

    e2e::PlainRun r = vamtool({"show", "wide.str"});
    EXPECT_EQ(r.exit_code, 0) << described(r);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(contains(r.out,
                         "  Staves:                   10 (and 37 beyond the page, 23 of "
                         "them past the 24 staff slots)\n"))
        << r.out;
    // Two staves to a track put the second staff of Part 12 into slot 24, the last one described.
    // From 25 on the table shows a dash for the name and the clef.
    EXPECT_TRUE(contains(r.out, "     24  Part 12 2 Bass\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "     25  -         -\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nStaff 47, -, -: 4 notes\n")) << r.out;

    r = vamtool({"show", "--json", "wide.str"});
    EXPECT_EQ(r.exit_code, 0) << described(r);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["header"]["staff_count"], 10);
    EXPECT_EQ(j["header"]["note_lists"], 47);
    EXPECT_EQ(j["header"]["staves_beyond_count"], 37);
    EXPECT_EQ(j["header"]["staves_past_slots"], 23);
    ASSERT_EQ(j["staves"].size(), 47u);
    EXPECT_EQ(j["staves"][23]["clef"], "Bass");
    EXPECT_TRUE(j["staves"][24]["name"].is_null());
    EXPECT_TRUE(j["staves"][46]["clef"].is_null());
    EXPECT_EQ(j["staves"][46]["notes"].size(), 4u);
    EXPECT_TRUE(j["problems"].empty());

    r = vamtool({"midi", "wide.str", "-o", "wide-out.mid"});
    EXPECT_EQ(r.exit_code, 0) << described(r);
    EXPECT_EQ(r.err, "");
    const nlohmann::json m = read_midi(dir / "wide-out.mid");
    // 47 lists and the conductor track, so the track at index n belongs to staff n. All 24 tracks
    // of the source had four notes, and the sum below shows that none were lost past the slots.
    ASSERT_EQ(m["tracks"].size(), 48u);
    EXPECT_EQ(m["tracks"][24][0]["name"], "Part 12 2 (Bass)");
    EXPECT_EQ(m["tracks"][25][0]["name"], "Staff 25");
    EXPECT_EQ(m["tracks"][47][0]["name"], "Staff 47");
    size_t notes = 0;
    for (size_t t = 1; t < 48; ++t) notes += track_notes(m["tracks"][t]).size();
    EXPECT_EQ(notes, 24u * 4);

    r = vamtool({"roll", "wide.str"});
    EXPECT_EQ(r.exit_code, 0) << described(r);
    EXPECT_EQ(r.out, "wide.svg: 47 staves, 96 notes, 2 bars\n");
    const fs::path svg = dir / "wide.svg";
    EXPECT_EQ(xmllint({"--noout", svg.string()}).exit_code, 0);
    EXPECT_EQ(svg_count(svg, "//*[local-name()='g'][@class='staff']"), 47);
    EXPECT_EQ(svg_count(svg, "//*[local-name()='text'][@class='name'][.='Staff 47']"), 1);
    // 47 - 24 = 23 staves have no slot that could give them a clef, and the picture says so in
    // words.
    EXPECT_EQ(svg_count(svg, "//*[local-name()='text'][@class='clef'][.='no clef']"), 23);

    // A part for each of the 12 split tracks in the slots and for each list past them,
    // named by its number, in the treble clef: every note, and no warning.
    r = vamtool({"musicxml", "wide.str"});
    EXPECT_EQ(r.exit_code, 0) << described(r);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(contains(r.out, "wide.musicxml: 35 parts, 2 bars, ")) << r.out;
    EXPECT_TRUE(contains(r.out, ", 96 notes (")) << r.out;
    const fs::path score = dir / "wide.musicxml";
    // 12 described instruments and 23 lists past the slots make 35 parts. The score's elements are
    // in no namespace, so plain names work in these expressions.
    EXPECT_EQ(svg_count(score, "//score-part"), 35);
    EXPECT_EQ(svg_count(score, "//part[last()]/measure[1]/attributes/clef[sign='G'][line=2]"), 1);
    EXPECT_EQ(svg_count(score, "//score-part[last()]/part-name[.='Staff 47']"), 1);
    // From Staff 26 to Staff 47 there are 22 parts after that of Staff 25, so none is missing and
    // none is repeated.
    EXPECT_EQ(svg_count(score, "//score-part[part-name='Staff 25']/following-sibling::score-part"),
              22);

    // More lists than 24 rows can give: damage, as before.
    Bytes more = read_bytes(dir / "wide.str");
    // Ten bytes of 0xFF are the end mark of a list, and with no notes before it each adds an empty
    // list: 47 + 2 = 49. A song has at most 24 rows of two staves, 48, so the file can no longer
    // be a valid one.
    more.insert(more.end(), 10, 0xFF);
    more.insert(more.end(), 10, 0xFF);
    write_bytes(dir / "more.str", more);
    for (const char* command : {"show", "midi", "roll", "musicxml"}) {
        SCOPED_TRACE(command);
        r = vamtool({command, "more.str", "-o", "-"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
                  "vamtool: more.str: damaged stream file: the file holds 49 note lists for 48 "
                  "staves");
    }
}

// ---- Files in any order, standard input and output ----

// A shell command line in the test's folder.
e2e::PlainRun shell(const fs::path& cwd, const std::string& line, std::string_view input = "") {
    e2e::Options o;
    o.program = "/bin/sh";
    o.args = {"-c", line};
    o.cwd = cwd.string();
    return e2e::run_without_terminal(o, input, 20000);
}

TEST_F(Tool, OptionsAndFilesInAnyOrder) {
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.SNG", dir / "bs.sng");
    // A file name that looks like an option can be given only after "--", as in the last of the
    // orders below. Its contents equal those of bs.sng, so the same bytes are expected from it.
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.SNG", dir / "-o.sng");
    const std::vector<std::vector<std::string>> orders = {
        {"convert", "--clefs", "1=Alto", "--clefs", "2=Treble,Bass", "-o", "x.str", "bs.sng"},
        {"convert", "--clefs", "1=Alto", "bs.sng", "-o", "x.str", "--clefs", "2=Treble,Bass"},
        {"convert", "bs.sng", "--clefs", "1=Alto", "--clefs", "2=Treble,Bass", "-o", "x.str"},
        {"-q", "convert", "-o", "x.str", "--clefs", "1=Alto", "--clefs", "2=Treble,Bass", "--",
         "bs.sng"},
        {"convert", "--clefs", "1=Alto", "--clefs", "2=Treble,Bass", "-o", "x.str", "--", "-o.sng"},
    };
    Bytes first;
    for (const std::vector<std::string>& args : orders) {
        std::string joined;
        for (const std::string& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        // The earlier x.str is removed because convert would take settings from it: an order of
        // options that lost a clef could then still produce the right file.
        fs::remove(dir / "x.str");
        const e2e::PlainRun r = vamtool(args);
        ASSERT_EQ(r.exit_code, 0) << described(r);
        const Bytes written = read_bytes(dir / "x.str");
        ASSERT_GT(written.size(), 254u);
        // The staves' clefs start at byte 14, one letter each: alto for row 1, then treble and
        // bass for the two staves of row 2. This shows that both --clefs options took effect,
        // which comparing the files with each other would not.
        EXPECT_EQ(written[14], 'a');
        EXPECT_EQ(written[15], 't');
        EXPECT_EQ(written[16], 'b');
        if (first.empty()) first = written;
        EXPECT_EQ(written, first);
    }
    // -q and -v after the command, as before it.
    EXPECT_EQ(vamtool({"show", "x.str", "-q"}).exit_code, 0);
    EXPECT_EQ(vamtool({"roll", "x.str", "-q"}).out, "");
    EXPECT_EQ(listing(), (std::vector<std::string>{"-o.sng", "bs.sng", "x.str", "x.svg"}));
}

TEST_F(Tool, DashIsStandardInputAndOutput) {
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.SNG", dir / "song.sng");
    ASSERT_EQ(vamtool({"convert", "song.sng"}).exit_code, 0);
    ASSERT_EQ(vamtool({"midi", "song.str", "-o", "song.mid"}).exit_code, 0);
    ASSERT_EQ(vamtool({"roll", "song.str", "-o", "song.svg"}).exit_code, 0);
    const std::string stream = read_text(dir / "song.str");
    const e2e::PlainRun shown = vamtool({"show", "song.str"});
    const e2e::PlainRun json = vamtool({"show", "--json", "song.str"});
    // The picture of standard input has that for its title.
    std::string piped_svg = read_text(dir / "song.svg");
    // The search text includes the colon and space so that it meets the name in the title; only
    // its first 8 characters, the name itself, are replaced.
    piped_svg.replace(piped_svg.find("song.str: "), 8, "standard input");
    // A song and a MIDI file piped into musicxml: known by their contents, as from a file
    // whose stream file lends nothing (standard input has none beside it).
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.MID", dir / "demo.mid");
    // song.str lies beside song.sng and would lend its settings to the score. Standard input has
    // no such neighbour, so the reference is made with --fresh to be comparable. Nothing named
    // demo.str exists, and the MIDI file needs no such option.
    ASSERT_EQ(vamtool({"musicxml", "--fresh", "song.sng", "-o", "song.musicxml"}).exit_code, 0);
    ASSERT_EQ(vamtool({"musicxml", "demo.mid", "-o", "demo.musicxml"}).exit_code, 0);
    auto piped_score = [&](const char* name, const char* title) {
        std::string score = read_text(dir / name);
        const std::string from = std::string("<work-title>") + title + "<";
        if (score.find(from) != std::string::npos)
            score.replace(score.find(from) + 12, std::strlen(title), "standard input");
        return score;
    };
    struct Case {
        const char* line;
        std::string out;       // standard output, whole
        const char* err_line;  // the first line of standard error
    };
    // When the result goes to standard output, the summary moves to standard error so that the
    // data stays whole; the first rows check both. Where show reads standard input, "tail -n +2"
    // drops the first line, which names the file and therefore differs.
    const Case cases[] = {
        {"vamtool midi song.str -o -", read_text(dir / "song.mid"), "standard output: 4 tracks, "},
        {"vamtool roll song.str -o -", read_text(dir / "song.svg"), "standard output: 3 staves"},
        {"vamtool midi - -o - < song.str", read_text(dir / "song.mid"), "standard output: 4"},
        {"cat song.str | vamtool roll -o - -", piped_svg, "standard output: 3"},
        {"cat song.str | vamtool show - | tail -n +2", shown.out.substr(shown.out.find('\n') + 1),
         ""},
        {"vamtool show /dev/stdin < song.str | tail -n +2",
         shown.out.substr(shown.out.find('\n') + 1), ""},
        {"cat song.str | vamtool show --json - | grep -v '\"file\"'", "", ""},
        {"vamtool convert - -o - < song.sng", stream, "standard input -> standard output"},
        {"cat song.sng | vamtool -q convert - -o -", stream, ""},
        {"vamtool midi - < song.str", "",
         "vamtool: midi: standard input: name the output with -o (\"-o -\" for standard "
         "output)"},
        {"vamtool show - < song.sng", "",
         "vamtool: standard input: not a stream file (it is a Texture song or pattern)"},
        {"vamtool musicxml - -o - < song.sng", piped_score("song.musicxml", "song"), ""},
        {"cat demo.mid | vamtool musicxml -o - -", piped_score("demo.musicxml", "demo"), ""},
        {"vamtool musicxml - < song.str", "",
         "vamtool: musicxml: standard input: name the score with -o (\"-o -\" for standard "
         "output)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        const e2e::PlainRun r =
            shell(dir, "PATH=" + shell_quoted(fs::path(VAMTOOL_PROGRAM).parent_path().string()) +
                           ":\"$PATH\"; " + k.line);
        // The filter in that command line removes the line with the file name, the one field that
        // differs. The same field is erased from the reference and the two are compared as data;
        // the row's own text for standard output is not used.
        if (std::string(k.line).find("--json") != std::string::npos) {
            const nlohmann::json from_pipe = nlohmann::json::parse(r.out, nullptr, false);
            nlohmann::json from_file = nlohmann::json::parse(json.out);
            from_file.erase("file");
            EXPECT_EQ(from_pipe, from_file) << r.out;
        } else {
            // Compared with == inside EXPECT_TRUE so that a failure does not print two whole
            // files, one of them binary; 300 characters and the error text are enough to start
            // from.
            EXPECT_TRUE(r.out == k.out) << r.out.substr(0, 300) << r.err;
        }
        // Only as much as the row gives is compared, so a row can name the beginning of a message.
        // For an empty text nothing is compared.
        EXPECT_EQ(r.err.substr(0, std::string(k.err_line).size()), k.err_line) << r.err;
    }
    // show -o: the same text into a file, whole; never over the file it shows.
    const e2e::PlainRun into = vamtool({"show", "-o", "shown.txt", "song.str"});
    EXPECT_EQ(into.exit_code, 0) << described(into);
    EXPECT_EQ(into.out, "");
    EXPECT_TRUE(read_text(dir / "shown.txt") == shown.out);
    const e2e::PlainRun self = vamtool({"show", "song.str", "-o", "./song.str"});
    EXPECT_EQ(self.exit_code, 1);
    EXPECT_EQ(self.err, "vamtool: ./song.str: is the stream file being read; not replaced\n");
    EXPECT_TRUE(read_text(dir / "song.str") == stream);
    // Nothing named "-" was written, nor left in the temporary folder.
    EXPECT_FALSE(fs::exists(dir / "-"));
    EXPECT_FALSE(fs::exists(dir / "-.mid"));
    EXPECT_FALSE(fs::exists(dir / "-.musicxml"));
}

// Standard output redirected to a regular file: every name of it is written through the
// descriptor, the file gets the data, and the device folder is never written.
TEST_F(Tool, StandardOutputUnderAnyNameIsWrittenThroughItsDescriptor) {
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.SNG", dir / "song.sng");
    ASSERT_EQ(vamtool({"convert", "song.sng"}).exit_code, 0);
    ASSERT_EQ(vamtool({"musicxml", "song.sng", "-o", "song.musicxml"}).exit_code, 0);
    const std::string score = read_text(dir / "song.musicxml");
    const std::string program = shell_quoted(VAMTOOL_PROGRAM);
    const std::string midi_line = program + " midi song.str -o ";
    ASSERT_EQ(shell(dir, midi_line + "ref.mid").exit_code, 0);
    const std::string midi = read_text(dir / "ref.mid");
    const std::string stream = read_text(dir / "song.str");
    const std::string tool = program + " ";
    ASSERT_EQ(shell(dir, tool + "roll song.str -o ref.svg").exit_code, 0);
    const std::string roll = read_text(dir / "ref.svg");
    ASSERT_EQ(shell(dir, tool + "show song.str -o ref.txt").exit_code, 0);
    const std::string shown = read_text(dir / "ref.txt");
    // lstat looks at the entry itself, while stat would follow it to whatever it leads to. If a
    // command put a new file in its place, the inode number compared after each row would be
    // another.
    struct stat before, before_error;
    ASSERT_EQ(lstat("/dev/stdout", &before), 0);
    ASSERT_EQ(lstat("/dev/stderr", &before_error), 0);
    struct Case {
        std::string line;
        const std::string& expected;
    };
    // Every command, into standard output (or error) that the shell sends to a file.
    const Case cases[] = {
        {tool + "musicxml song.sng -o - > out.txt", score},
        {tool + "musicxml song.sng -o /dev/stdout > out.txt", score},
        {tool + "musicxml -q song.sng -o /dev/stderr 2> out.txt", score},
        {midi_line + "/dev/stdout > out.txt", midi},
        {midi_line + "/proc/self/fd/1 > out.txt", midi},
        {tool + "convert song.sng -o /dev/stdout > out.txt", stream},
        {tool + "convert -q song.sng -o /dev/stderr 2> out.txt", stream},
        {tool + "convert song.sng -o /proc/self/fd/1 > out.txt", stream},
        {tool + "roll song.str -o /dev/stdout > out.txt", roll},
        {tool + "show song.str -o /dev/stdout > out.txt", shown},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        // Starting without the file makes sure that its contents come from this row and not from
        // the one before.
        fs::remove(dir / "out.txt");
        const e2e::PlainRun r = shell(dir, k.line);
        EXPECT_EQ(r.exit_code, 0) << described(r);
        EXPECT_TRUE(read_text(dir / "out.txt") == k.expected);
        for (const auto& [name, earlier] :
             {std::pair{"/dev/stdout", &before}, std::pair{"/dev/stderr", &before_error}}) {
            struct stat after;
            ASSERT_EQ(lstat(name, &after), 0);
            EXPECT_EQ(after.st_ino, earlier->st_ino) << name;
            EXPECT_TRUE(S_ISLNK(after.st_mode) || S_ISCHR(after.st_mode)) << name;
        }
    }
    // A name in the device folder that is no device is refused, not made.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"midi", "song.str", "-o", "/dev/vamtool-test.mid"},
          std::vector<std::string>{"convert", "song.sng", "-o", "/dev/vamtool-test.str"}}) {
        const e2e::PlainRun made = vamtool(args);
        EXPECT_EQ(made.exit_code, 1) << args[0];
        EXPECT_FALSE(fs::exists(args.back())) << args[0];
    }
}

// The whole way from a MIDI file to the stream file's notes through two pipes.
TEST_F(Tool, PipelineFromMidiFileToShow) {
    fs::copy_file(PLANETBLUPI_MIDI "/music003.mid", dir / "x.mid");
    const fs::path tmp = dir / "tmp";
    fs::create_directory(tmp);
    const e2e::PlainRun r =
        shell(dir, "TMPDIR=" + shell_quoted(tmp.string()) + "; export TMPDIR; cat x.mid | " +
                       shell_quoted(VAMTOOL_PROGRAM) + " convert - -o - | " +
                       shell_quoted(VAMTOOL_PROGRAM) + " show -");
    EXPECT_EQ(r.exit_code, 0) << described(r);
    // The shell reports only the exit status of the last program, show. What convert did is seen
    // from standard error: the dropped notes, then its summary, which went there because its
    // output was the pipe.
    EXPECT_EQ(r.err,
              "vamtool: standard input: row 4: 1190 notes past 3000 dropped\n"
              "standard input -> standard output\n");
    ASSERT_EQ(vamtool({"convert", "x.mid"}).exit_code, 0);
    const e2e::PlainRun from_file = vamtool({"show", "x.str"});
    EXPECT_EQ(r.out,
              "Stream file standard input\n" + from_file.out.substr(from_file.out.find('\n') + 1));
    EXPECT_TRUE(fs::is_empty(tmp));
}

// ---- convert: kinds by content, folders, settings ----

TEST_F(Tool, ConvertKnowsInputsByTheirContents) {
    const fs::path demo = SUITE_FOLDER;
    fs::copy_file(PLANETBLUPI_MIDI "/music003.mid", dir / "ref.mid");
    fs::copy_file(demo / "DEMO.SNG", dir / "ref.sng");
    fs::copy_file(demo / "DEMO.PTN", dir / "ref.ptn");
    // An RMID file of the data of a small MIDI file.
    static uint8_t storage[64];
    MidiEvents ev(storage, sizeof storage);
    ev.track_name(0, "Solo").note_on(0, 0, 60, 90).note_off(96, 0, 60).end_of_track();
    const MidiChunk track = midi_track(ev);
    MidiPlan plan;
    plan.chunks = &track;
    plan.chunk_count = 1;
    ASSERT_TRUE(write_midi_file(plan, (dir / "solo.mid").c_str()));
    plan.rmid = true;
    ASSERT_TRUE(write_midi_file(plan, (dir / "solo.rmi").c_str()));
    // The stream files of the inputs under their own names.
    for (const char* name : {"ref.mid", "ref.sng", "ref.ptn", "solo.mid"}) {
        // The names are built from extension and stem, so that ref.mid, ref.sng and ref.ptn do not
        // share one: ref.mid gives like-mid-ref.str and solo.mid gives like-mid-solo.str.
        const std::string like = std::string("like-") +
                                 fs::path(name).extension().string().substr(1) + "-" +
                                 fs::path(name).stem().string() + ".str";
        // The comparison adds 1 to the allowed exit code for ref.mid alone, the file that loses
        // notes; for the other three it must be 0.
        ASSERT_LE(vamtool({"convert", name, "-o", like}).exit_code,
                  0 + (name == std::string("ref.mid")))
            << name;
    }

    struct Case {
        const char* source;  // copied under `name`
        const char* name;
        const char* like;  // the stream file of the same content under its own name
        const char* warning;
    };
    const Case cases[] = {
        {"ref.mid", "a.midi", "like-mid-ref.str", ""},
        {"ref.mid", "b.kar", "like-mid-ref.str", ""},
        {"ref.mid", "c", "like-mid-ref.str", ""},
        {"solo.rmi", "d.rmi", "like-mid-solo.str", ""},
        {"ref.sng", "e.dat", "like-sng-ref.str", ""},
        {"ref.ptn", "f", "like-ptn-ref.str", ""},
        {"ref.mid", "g.sng", "like-mid-ref.str",
         "vamtool: in/g.sng: a MIDI file, not a Texture song as its name says: converted as a "
         "MIDI file\n"},
        {"ref.sng", "h.mid", "like-sng-ref.str",
         "vamtool: in/h.mid: a Texture song, not a MIDI file as its name says: converted as a "
         "Texture song\n"},
    };
    fs::create_directory(dir / "in");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fs::copy_file(dir / k.source, dir / "in" / k.name);
        const e2e::PlainRun r =
            vamtool({"convert", (fs::path("in") / k.name).string(), "-o", "out.str"});
        EXPECT_EQ(r.exit_code, 0) << described(r);
        // Only the beginning is compared, because the warning about dropped notes may follow for
        // the copies of ref.mid. An empty expected text is a prefix of anything.
        EXPECT_EQ(r.err.rfind(k.warning, 0), 0u) << r.err;
        EXPECT_EQ(read_bytes(dir / "out.str"), read_bytes(dir / k.like));
    }
    // A stream file is no input; nor is a file of none of the kinds, whatever its name.
    write_bytes(dir / "in" / "text.mid", Bytes(300, 'x'));
    // Two inputs with one -o are a usage error, exit code 2, found before their contents are
    // looked at. The next run gives the same two without it and gets a message about each.
    const e2e::PlainRun r = vamtool({"convert", "like-sng-ref.str", "in/text.mid", "-o", "-"});
    EXPECT_EQ(r.exit_code, 2);
    const e2e::PlainRun bad = vamtool({"convert", "like-sng-ref.str", "in/text.mid"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err,
              "vamtool: like-sng-ref.str: a stream file: the converters write these, they do not "
              "read them\n"
              "vamtool: in/text.mid: Not a Standard MIDI File\n");
}

// Three options that change where a file goes or what counts as success. The stream file made
// beside the input serves as the reference for those made in other folders, so the folder may
// change nothing but the place.
TEST_F(Tool, ConvertIntoAFolderFreshAndStrict) {
    const fs::path demo = SUITE_FOLDER;
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    fs::copy_file(demo / "DEMO.SNG", dir / "a" / "song.sng");
    fs::copy_file(demo / "DEMO.PTN", dir / "b" / "song.ptn");
    fs::copy_file(demo / "DEMO.PTN", dir / "a" / "other.ptn");
    fs::copy_file(PLANETBLUPI_MIDI "/music003.mid", dir / "a" / "music003.mid");

    // Into one folder, made when missing; a second input of the same name refused.
    e2e::PlainRun r =
        vamtool({"convert", "--output-dir", "out", "a/song.sng", "b/song.ptn", "a/other.ptn"});
    EXPECT_EQ(r.exit_code, 1) << described(r);
    EXPECT_EQ(r.out, "a/song.sng -> out/song.str\na/other.ptn -> out/other.str\n");
    EXPECT_EQ(r.err,
              "vamtool: b/song.ptn: out/song.str is the stream file of a/song.sng already\n");
    // The refused input left nothing in the folder, and song.str is the one made from the first
    // input: the comparison below with a conversion made beside that input confirms it.
    EXPECT_EQ(listing(dir / "out"), (std::vector<std::string>{"other.str", "song.str"}));
    ASSERT_EQ(vamtool({"convert", "a/song.sng"}).exit_code, 0);
    EXPECT_EQ(read_bytes(dir / "out" / "song.str"), read_bytes(dir / "a" / "song.str"));
    write_bytes(dir / "file", {'x'});
    r = vamtool({"convert", "--output-dir", "file", "a/song.sng"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "vamtool: file: not a folder\n");
    // The folders on the way are made too, as mkdir -p makes them; a file on the way is
    // no folder.
    r = vamtool({"convert", "--output-dir", "new/deeper/out", "a/song.sng"});
    EXPECT_EQ(r.exit_code, 0) << described(r);
    EXPECT_EQ(r.out, "a/song.sng -> new/deeper/out/song.str\n");
    EXPECT_EQ(read_bytes(dir / "new" / "deeper" / "out" / "song.str"),
              read_bytes(dir / "a" / "song.str"));
    r = vamtool({"convert", "--output-dir", "file/out", "a/song.sng"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "vamtool: file/out: cannot make the folder: Not a directory\n");
    EXPECT_FALSE(fs::exists(dir / "file" / "out"));

    // --fresh: the same file whatever stream file was there.
    const Bytes offered = read_bytes(dir / "a" / "song.str");
    write_bytes(dir / "a" / "song.str", earlier_stream_file());
    r = vamtool({"convert", "a/song.sng", "--fresh"});
    EXPECT_EQ(r.exit_code, 0) << described(r);
    EXPECT_EQ(read_bytes(dir / "a" / "song.str"), offered);
    // The stream file with other settings has to be written again, as the run with --fresh
    // replaced it. Without that option its settings are taken over, so the result must differ from
    // the file as first offered.
    write_bytes(dir / "a" / "song.str", earlier_stream_file());
    ASSERT_EQ(vamtool({"convert", "a/song.sng"}).exit_code, 0);
    EXPECT_NE(read_bytes(dir / "a" / "song.str"), offered);

    // --strict: notes left out fail the input, which is still written.
    r = vamtool({"convert", "a/music003.mid", "--strict", "-o", "strict.str"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "vamtool: a/music003.mid: row 4: 1190 notes past 3000 dropped\n"
              "vamtool: a/music003.mid: rows or notes left out (--strict)\n");
    EXPECT_EQ(r.out, "a/music003.mid -> strict.str\n");
    r = vamtool({"convert", "a/music003.mid", "-o", "plain.str"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_bytes(dir / "strict.str"), read_bytes(dir / "plain.str"));
    EXPECT_EQ(vamtool({"convert", "--strict", "a/other.ptn"}).exit_code, 0);
}

TEST_F(Tool, QuietAndVerbose) {
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.SNG", dir / "song.sng");
    e2e::PlainRun r = vamtool(
        {"convert", "-v", "--clefs", "2=Treble,Bass", "--key", "-1", "--time", "3/4", "song.sng"});
    EXPECT_EQ(r.exit_code, 0) << described(r);
    EXPECT_EQ(r.out,
              "song.sng -> song.str\n"
              "  settings: key 1 Flat, beat Quarter Note, time 3/4, 3 bars per line, 10 staves "
              "per page\n"
              "  row 1 Flute: Treble\n"
              "  row 2 Piano: Treble, Bass\n"
              "  row 3 Bass: Treble\n");
    r = vamtool({"convert", "song.sng", "--verbose"});
    EXPECT_TRUE(contains(r.out, "10 staves per page (from the stream file there)\n")) << r.out;
    // The switches work on either side of the command, and when quiet and verbose are both given,
    // quiet wins. The listing at the end shows that the files were written all the same.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-q", "convert", "song.sng"},
          std::vector<std::string>{"convert", "song.sng", "--quiet", "-v"},
          std::vector<std::string>{"midi", "song.str", "-q", "-o", "song.mid"},
          std::vector<std::string>{"roll", "--quiet", "song.str"}}) {
        SCOPED_TRACE(args[0]);
        r = vamtool(args);
        EXPECT_EQ(r.exit_code, 0) << described(r);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(listing(),
              (std::vector<std::string>{"song.mid", "song.sng", "song.str", "song.svg"}));
}

// ---- midi --from ----

// A source of three rows after a conductor track with two tempos: a flute (program 73,
// one staff), strings on channel 3 (program 48, two staves) and drums.
void write_source_midi(const fs::path& path) {
    static uint8_t storage[4][128];
    MidiEvents conductor(storage[0], sizeof storage[0]);
    conductor.tempo(0, 500000).tempo(192, 400000).end_of_track();
    MidiEvents flute(storage[1], sizeof storage[1]);
    flute.track_name(0, "Flute").message(0, 0xC0, 73, 0, 1);
    flute.note_on(0, 0, 72, 90).note_off(96, 0, 72).note_on(96, 0, 74, 90).note_off(192, 0, 74);
    flute.end_of_track();
    MidiEvents strings(storage[2], sizeof storage[2]);
    strings.track_name(0, "Strings").message(0, 0xC2, 48, 0, 1);
    // Two of the notes lie below middle C and two above, so the converter splits this row into a
    // bass and a treble staff. Both are expected to carry the channel and program of the one
    // source track.
    for (uint8_t note : {48, 50, 64, 67}) strings.note_on(0, 2, note, 80).note_off(96, 2, note);
    strings.end_of_track();
    MidiEvents drums(storage[3], sizeof storage[3]);
    drums.track_name(0, "Drums").note_on(0, 9, 36, 100).note_off(24, 9, 36).end_of_track();
    const MidiChunk chunks[] = {midi_track(conductor), midi_track(flute), midi_track(strings),
                                midi_track(drums)};
    MidiPlan plan;
    plan.division = 96;
    plan.chunks = chunks;
    plan.chunk_count = 4;
    ASSERT_TRUE(write_midi_file(plan, path.c_str()));
}

TEST_F(Tool, MidiFromTheSourcePlaysAtItsTempoWithItsPrograms) {
    write_source_midi(dir / "src.mid");
    // The source's tempo is per quarter note, and so is the file's: under any beat it plays
    // the source's quarter notes at the source's tempo.
    struct Case {
        std::vector<std::string> convert;  // options
        int division;                      // ticks a quarter: 2520 x 8 / the beat's 32nds
        std::vector<int> tempos;           // microseconds a quarter, at 0 and two quarters
        std::vector<int> channels;         // of the staves' notes
        std::vector<int> programs;         // of the staves' tracks, -1 for none
        const char* warning;
    };
    // The staves as offered are flute, two for the strings, and drums. Where they match the
    // source, its channels and programs are used. Without the flute the staves no longer
    // correspond to the source's rows, so channels are given out in order again, 0 for the strings
    // and 9 for drums, and no programs are written.
    const Case cases[] = {
        {{}, 2520, {500000, 400000}, {0, 2, 2, 9}, {73, 48, 48, -1}, ""},
        {{"--beat", "Dotted Quarter Note", "--time", "6/8"},
         1680,
         {500000, 400000},
         {0, 2, 2, 9},
         {73, 48, 48, -1},
         ""},
        {{"--beat", "Half Note", "--time", "2/2"},
         1260,
         {500000, 400000},
         {0, 2, 2, 9},
         {73, 48, 48, -1},
         ""},
        // Other staves than the source offers: the tempo map only.
        {{"--clefs", "1=None"},
         2520,
         {500000, 400000},
         {0, 0, 9},
         {-1, -1, -1},
         "vamtool: src.mid: the staves are not those src.mid offers (other clefs were chosen): "
         "its channels and programs not taken over\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.convert.empty() ? "as offered" : k.convert[0]);
        // src.str remains from the row before, and --fresh keeps its beat and clefs from carrying
        // over into this one.
        std::vector<std::string> args = {"convert", "src.mid", "-o", "src.str", "--fresh"};
        args.insert(args.end(), k.convert.begin(), k.convert.end());
        ASSERT_EQ(vamtool(args).exit_code, 0);
        const e2e::PlainRun r = vamtool({"midi", "src.str", "--from", "src.mid", "-o", "out.mid"});
        ASSERT_EQ(r.exit_code, 0) << described(r);
        EXPECT_EQ(r.err, k.warning);
        EXPECT_TRUE(contains(r.out, std::string("a beat 2520 ticks, the tempo map") +
                                        (*k.warning ? "" : " and programs") + " of src.mid\n"))
            << r.out;
        const nlohmann::json m = read_midi(dir / "out.mid");
        EXPECT_EQ(m["ticks_per_beat"], k.division);
        std::vector<int> tempos, ticks;
        for (const nlohmann::json& e : m["tracks"][0])
            if (e.value("meta", "") == "set_tempo") {
                tempos.push_back(e["tempo"]);
                ticks.push_back(e["at"]);
            }
        EXPECT_EQ(tempos, k.tempos);
        // The second tempo sits two quarters from the start whatever the beat: at tick 5040, 3360
        // or 2520 for divisions of 2520, 1680 and 1260. Together with an unchanged tempo value
        // this keeps the playing time of the source.
        EXPECT_EQ(ticks, (std::vector<int>{0, 2 * k.division}));
        // The flute's quarter and half note where the source has them.
        if (!*k.warning) {
            EXPECT_EQ(track_notes(m["tracks"][1]),
                      (std::vector<ReadNote>{{0, 72, 0, k.division},
                                             {0, 74, 2 * k.division, 2 * k.division}}));
        }
        ASSERT_EQ(m["tracks"].size(), k.channels.size() + 1);
        for (size_t t = 0; t < k.channels.size(); ++t) {
            SCOPED_TRACE(t);
            const nlohmann::json& track = m["tracks"][t + 1];
            // The value -1 stays if the track has no program change, which is what the drum track
            // and the row with other clefs expect. Where there is one, it must be on the channel
            // the staff's notes use, or it would set the sound of another instrument.
            int program = -1;
            for (const nlohmann::json& e : track)
                if (e.value("type", "") == "program_change") {
                    EXPECT_EQ(e["channel"], k.channels[t]);
                    program = e["program"];
                }
            EXPECT_EQ(program, k.programs[t]);
            const std::vector<ReadNote> notes = track_notes(track);
            ASSERT_FALSE(notes.empty());
            for (const ReadNote& n : notes) EXPECT_EQ(n.channel, k.channels[t]);
        }
    }
    // A source that is no MIDI file.
    const e2e::PlainRun bad = vamtool({"midi", "src.str", "--from", "src.str", "-o", "x.mid"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err, "vamtool: src.str: cannot read: not a Standard MIDI File\n");
    EXPECT_FALSE(fs::exists(dir / "x.mid"));
}

// libsmf and libzip are loaded when midi --from and a compressed score first need them:
// every other run starts without them, and a run that needs one that cannot be loaded
// says so and writes nothing.
TEST_F(Tool, TheLibraryOfOneCommandIsLoadedWhenThatCommandNeedsIt) {
    write_source_midi(dir / "src.mid");
    ASSERT_EQ(vamtool({"convert", "src.mid", "-o", "src.str"}).exit_code, 0);
    // Files under the libraries' sonames that hold none of their functions, first on the
    // loader's path.
    const fs::path libraries = dir / "libraries";
    fs::create_directory(libraries);
    // The loader finds a file of the right name, so loading succeeds and the failure comes when a
    // function is looked up. The message must then name that function, the first one the tool asks
    // for.
    for (const char* soname : {SMF_SONAME, ZIP_SONAME})
        fs::copy_file(EMPTY_LIBRARY, libraries / soname);
    const auto with_empty_libraries = [&](std::vector<std::string> args) {
        e2e::Options o;
        o.program = VAMTOOL_PROGRAM;
        o.args = std::move(args);
        o.cwd = dir.string();
        o.env = {{"LD_LIBRARY_PATH", libraries.string()}};
        return e2e::run_without_terminal(o, "", 20000);
    };
    // Every command appears here in a form that needs neither library, midi without --from and a
    // score that is not compressed among them. With the empty libraries in front of the real ones
    // they must all still work.
    const std::vector<std::vector<std::string>> others = {
        {"--version"},
        {"show", "src.str"},
        {"midi", "src.str", "-o", "plain.mid"},
        {"roll", "src.str", "-o", "plain.svg"},
        {"musicxml", "src.str", "-o", "plain.musicxml"},
        {"convert", "src.mid", "-o", "again.str"},
    };
    for (const auto& args : others) {
        SCOPED_TRACE(args[0]);
        const e2e::PlainRun r = with_empty_libraries(args);
        EXPECT_EQ(r.exit_code, 0) << described(r);
    }
    struct Case {
        std::vector<std::string> args;
        const char* output;
        const char* message;
        const char* function;  // the first the tool looks for
    };
    const Case cases[] = {
        {{"midi", "src.str", "--from", "src.mid", "-o", "from.mid"},
         "from.mid",
         "vamtool: src.mid: cannot read: the library it needs cannot be loaded: ",
         "smf_load_from_memory"},
        {{"musicxml", "src.str", "-o", "packed.mxl"},
         "packed.mxl",
         "vamtool: packed.mxl: cannot compress: the library it needs cannot be loaded: ",
         "zip_error_init"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.output);
        const e2e::PlainRun r = with_empty_libraries(k.args);
        EXPECT_EQ(r.exit_code, 1) << described(r);
        EXPECT_TRUE(r.err.starts_with(k.message)) << r.err;
        EXPECT_TRUE(contains(r.err, std::string("undefined symbol: ") + k.function)) << r.err;
        EXPECT_FALSE(fs::exists(dir / k.output));
        // The libraries themselves: loaded, and the same runs done.
        const e2e::PlainRun loaded = vamtool(k.args);
        EXPECT_EQ(loaded.exit_code, 0) << described(loaded);
        EXPECT_GT(fs::file_size(dir / k.output), 200u);
    }
}

// ---- Shell completion ----

// What the bash completion offers for the words of a command line, the last being the one
// completed; the words as bash splits them (at "=" too).
std::string completion(const fs::path& cwd, const std::vector<std::string>& words) {
    // Sets the variables bash would set, calls the completion function by hand and prints its
    // answers. Each word is put in quotes so that an empty last word, a user pressing Tab after a
    // space, still counts; the index of the word being completed is the number of words less one.
    std::string line = "source " + shell_quoted(COMPLETION_SCRIPT) + "; COMP_WORDS=(";
    for (const std::string& w : words) line += "'" + w + "' ";
    line += "); COMP_CWORD=" + std::to_string(words.size() - 1) +
            "; _vamtool; printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' '";
    e2e::Options o;
    o.program = "/bin/bash";
    o.args = {"-c", line};
    o.cwd = cwd.string();
    const e2e::PlainRun r = e2e::run_without_terminal(o);
    EXPECT_EQ(r.err, "");
    return r.out;
}

TEST_F(Tool, BashCompletionOffersCommandsOptionsValuesAndFiles) {
    for (const char* name : {"a.sng", "b.PTN", "c.mid", "d.kar", "e.str", "f.txt"})
        write_bytes(dir / name, {'x'});
    fs::create_directory(dir / "sub");
    struct Case {
        std::vector<std::string> words;
        const char* offered;  // sorted, each followed by a space
    };
    // File names are offered according to what a command can read, and folders along with them, as
    // the wanted file may lie inside. f.txt is offered nowhere. After "=" the words continue a
    // clef choice, and a started second clef is completed together with the first.
    const Case cases[] = {
        {{"vamtool", ""}, "convert midi musicxml roll show "},
        {{"vamtool", "-"}, "--help --quiet --verbose --version -q -v "},
        {{"vamtool", "convert", "--beat", ""},
         "dotted-eighth dotted-half dotted-quarter dotted-sixteenth eighth half quarter "
         "sixteenth "},
        {{"vamtool", "convert", "--beat", "dotted-q"}, "dotted-quarter "},
        {{"vamtool", "convert", "--key", "-"}, "-1 -2 -3 -4 -5 "},
        {{"vamtool", "musicxml", "--key", "-"}, "-1 -2 -3 -4 -5 -6 -7 "},
        {{"vamtool", "convert", "--clefs", "2", "=", ""}, "Alto Bass Drum None Treble "},
        {{"vamtool", "convert", "--clefs", "2", "=", "Treble,B"}, "Treble,Bass "},
        {{"vamtool", "convert", "--st"}, "--staves --strict "},
        {{"vamtool", "-q", "convert", ""}, "a.sng b.PTN c.mid d.kar sub "},
        {{"vamtool", "show", ""}, "e.str sub "},
        {{"vamtool", "midi", "e.str", "--from", ""}, "c.mid d.kar sub "},
        {{"vamtool", "midi", "--"}, "--from --help --output --quiet --tempo --verbose "},
        {{"vamtool", "convert", "--output-dir", ""}, "sub "},
        {{"vamtool", "musicxml", ""}, "a.sng b.PTN c.mid d.kar e.str sub "},
        {{"vamtool", "musicxml", "--grid", ""}, "16 32 4 64 8 auto "},
    };
    for (const Case& k : cases) {
        std::string joined;
        for (const std::string& w : k.words) joined += w + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(completion(dir, k.words), k.offered);
    }
}

// ---- The manual page ----

// Every option a command's help lists, and every field show --json prints, has its place
// in vamtool(1).
TEST_F(Tool, ManualPageDescribesEveryOptionAndJsonField) {
    const std::string page = read_text(MANUAL_PAGE);
    auto in_page = [&page](std::string word) {
        // In the page's source a hyphen in an option is written as a backslash and a hyphen, so
        // --tempo is looked up as \-\-tempo. Moving on by 2 passes the pair just inserted; moving
        // by less would find the same hyphen again without end.
        for (size_t at = 0; (at = word.find('-', at)) != std::string::npos; at += 2)
            word.replace(at, 1, "\\-");
        return contains(page, word);
    };
    for (const char* command : {"show", "midi", "roll", "convert"}) {
        SCOPED_TRACE(command);
        const e2e::PlainRun help = vamtool({command, "--help"});
        ASSERT_EQ(help.exit_code, 0);
        size_t options = 0;
        // Picks the options out of the help text itself, so a newly added one is looked for in the
        // page without a change here. A word runs from "--" to the next space, comma or line end,
        // and the search continues from there. The count after the loop fails if the help listed
        // none.
        for (size_t at = 0; (at = help.out.find("--", at)) != std::string::npos;) {
            const size_t end = help.out.find_first_of(" ,\n", at);
            const std::string option = help.out.substr(at, end - at);
            at = end;
            if (option == "--help") continue;
            ++options;
            EXPECT_TRUE(in_page(option)) << option;
        }
        EXPECT_GT(options, 0u);
    }
    StreamFixture f;
    f.staves = {{'t', "A", 0, {{0, 0, 2520}}}};
    write_bytes(dir / "a.str", f.bytes());
    const nlohmann::json j = nlohmann::json::parse(vamtool({"show", "--json", "a.str"}).out);
    const size_t json_part = page.find(".SH JSON OUTPUT");
    ASSERT_NE(json_part, std::string::npos);
    // Only the section on JSON is searched, up to the next section heading, so a field name that
    // happens to occur elsewhere in the page does not count. If no heading follows, the length is
    // larger than the text and substr stops at its end.
    const std::string fields = page.substr(json_part, page.find(".SH", json_part + 1) - json_part);
    // The names are collected from a real document, level by level: the top, the header, its beat
    // and time signature, a staff and a note. That is why the fixture has one staff with one note;
    // without them the last levels would be missing.
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    for (const auto& [key, value] : j["header"].items()) keys.push_back(key);
    for (const auto& [key, value] : j["header"]["beat"].items()) keys.push_back(key);
    for (const auto& [key, value] : j["header"]["time_signature"].items()) keys.push_back(key);
    for (const auto& [key, value] : j["staves"][0].items()) keys.push_back(key);
    for (const auto& [key, value] : j["staves"][0]["notes"][0].items()) keys.push_back(key);
    for (const std::string& key : keys) {
        EXPECT_TRUE(contains(fields, " " + key + "\n") || contains(fields, " " + key + " ") ||
                    contains(fields, "\n" + key))
            << key;
    }
}

// A long convert on a terminal shows a progress line on standard error, gone at the end.
// Inputs from two named pipes hold the run at the second file.
TEST_F(Tool, ProgressLineOnATerminalForALongRun) {
    fs::copy_file(fs::path(SUITE_FOLDER) / "DEMO.SNG", dir / "a.sng");
    const Bytes song = read_bytes(dir / "a.sng");
    ASSERT_EQ(mkfifo((dir / "f1").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "f2").c_str(), 0600), 0);
    // Writes the song into the pipe once the tool opens it (for ten seconds at most).
    auto feed = [&song](const fs::path& fifo) {
        int fd = -1;
        for (int i = 0; i < 1000 && fd < 0; ++i) {
            // Opened for writing without blocking, a pipe refuses until someone has it open for
            // reading. The loop therefore waits until the tool has reached this input, and gives
            // up after 1000 tries of 10 milliseconds rather than hang.
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) usleep(10000);
        }
        ASSERT_GE(fd, 0) << "the tool did not open " << fifo;
        // Turns blocking back on for the write, so that the whole song goes through even if the
        // pipe holds less than that at a time.
        fcntl(fd, F_SETFL, 0);
        EXPECT_EQ(write(fd, song.data(), song.size()), static_cast<ssize_t>(song.size()));
        close(fd);
    };
    e2e::Options o;
    o.program = VAMTOOL_PROGRAM;
    o.args = {"convert", "a.sng", "f1", "f2"};
    o.cwd = dir.string();
    e2e::Session s(o);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for_anywhere("a.sng -> a.str"));
    usleep(2200 * 1000);  // past the two seconds after which the line shows
    feed(dir / "f1");
    // Two files are done and the third is being read. The tool cannot get further until f2 is fed,
    // so the line stays on the screen long enough to be found.
    ASSERT_TRUE(s.wait_for_anywhere("2 of 3 files: f2"));
    feed(dir / "f2");
    EXPECT_EQ(s.wait_exit(), 0);
    // The raw output must hold the line with a return to the first column and a sequence that
    // erases to the end of the line, so that it overwrites what stood there. The rows of the final
    // screen, checked next, must show no trace of it, while the ordinary result lines remain.
    EXPECT_TRUE(contains(s.output(), "\r\033[K2 of 3 files: f2")) << s.output();
    for (int row = 0; row < s.rows(); ++row) EXPECT_FALSE(contains(s.text(row), "of 3 files"));
    EXPECT_TRUE(contains(s.dump(), "f2 -> f2.str")) << s.dump();
    EXPECT_EQ(read_bytes(dir / "f2.str"), read_bytes(dir / "a.str"));
    // With -q, or standard error not a terminal, no such line.
    o.args = {"-q", "convert", "a.sng", "a.sng"};
    e2e::Session quiet(o);
    ASSERT_TRUE(quiet.started());
    quiet.wait_exit();
    EXPECT_FALSE(contains(quiet.output(), "files:"));
}

}  // namespace
