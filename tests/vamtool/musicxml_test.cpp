// vamtool musicxml run on stream files and real files: every score validates against the
// MusicXML 3.1 schema and an independent reader (read_musicxml.py, not the exporter's
// code) finds its bars whole, its values and ties sound and its notes those of the stream
// file after the grid and the merging, with the counts the summary line gives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"
#include "midi_writer.h"
#include "musicxml_cases.h"
#include "texture_writer.h"

namespace fs = std::filesystem;
using namespace tool_test;

namespace {

// The status is the exit code, or -1 when the command did not exit normally, so a comparison with
// 0 covers both kinds of failure.
struct Shell {
    int status;
    std::string text;  // standard output and error
};

Shell shell(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string text;
    char buffer[4096];
    // The pipe is emptied before pclose waits for the child, since a child with more output than
    // the pipe holds would block and the wait would not end. Appending by count keeps zero bytes.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

std::string quoted(const fs::path& p) {
    return shell_quoted(p.string());
}

e2e::PlainRun vamtool(const fs::path& cwd, std::vector<std::string> args) {
    e2e::Options o;
    o.program = VAMTOOL_PROGRAM;
    o.args = std::move(args);
    o.cwd = cwd.string();
    return e2e::run_without_terminal(o, "", 60000);
}

// The schema check: xmllint against the MusicXML 3.1 schema taken from MuseScore's
// program at build time, offline.
void expect_valid(const fs::path& score) {
    const Shell s =
        shell("xmllint --noout --nonet --schema " + quoted(MUSICXML_SCHEMA) + " " + quoted(score));
    EXPECT_EQ(s.status, 0) << s.text;
}

// The independent reading; its figures.
nlohmann::json expect_read_back(const fs::path& stream, const fs::path& score,
                                const std::string& grid = "auto") {
    const Shell s = shell("/usr/bin/python3 " + quoted(READ_MUSICXML_SCRIPT) + " check " +
                          quoted(stream) + " " + quoted(score) + " --grid " + grid);
    EXPECT_EQ(s.status, 0) << s.text;
    const std::string first = s.text.substr(0, s.text.find('\n'));
    return nlohmann::json::parse(first, nullptr, false);
}

// "X.musicxml: 3 parts, 8 bars, grid 1/16, 122 notes (0 moved, 0 merged)"
struct SummaryLine {
    // Tells a line that did not parse from one whose counts are 0, as moved and merged are in the
    // example above.
    bool matched = false;
    long parts = 0, bars = 0, grid = 0, notes = 0, moved = 0, merged = 0;
};
SummaryLine summary_of(const std::string& line) {
    SummaryLine s;
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) return s;
    std::istringstream words(line.substr(colon + 2));
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // What follows the counts (ends taken for the grid, notes in triplets) is apart.
    if (w.size() < 12 || w[4] != "grid" || w[5].rfind("1/", 0) != 0 || w[7].rfind("note", 0) ||
        w[9] != "moved," || (w[11] != "merged)" && w[11] != "merged),"))
        return s;
    auto number = [](const std::string& text, size_t from) {
        return std::strtol(text.c_str() + from, nullptr, 10);
    };
    s.matched = true;
    s.parts = number(w[0], 0);
    s.bars = number(w[2], 0);
    s.grid = number(w[5], 2);
    s.notes = number(w[6], 0);
    s.moved = number(w[8], 1);
    s.merged = number(w[10], 0);
    return s;
}

void expect_figures_agree(const SummaryLine& line, const nlohmann::json& figures) {
    ASSERT_TRUE(line.matched);
    ASSERT_TRUE(figures.is_object());
    EXPECT_EQ(line.notes, figures["notes"].get<long>());
    // Beats in triplets: the reader checks each note against the file's, not the counts.
    if (figures.contains("tolerant")) return;
    EXPECT_EQ(line.moved, figures["moved"].get<long>());
    EXPECT_EQ(line.merged, figures["merged"].get<long>());
    EXPECT_EQ(line.bars, figures["bars"].get<long>());
}

TEST(Musicxml, EveryCaseValidatesAndReadsBackAsTheStreamFile) {
    ScratchDir scratch("vamtool_musicxml");
    for (const ScoreCase& c : score_cases()) {
        SCOPED_TRACE(c.name);
        const fs::path stream = scratch / (c.name + ".str");
        ASSERT_TRUE(write_bytes(stream, c.stream.bytes()));
        const e2e::PlainRun r =
            vamtool(scratch.path(), {"musicxml", "--grid", c.grid, stream.filename().string()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const fs::path score = scratch / (c.name + ".musicxml");
        expect_valid(score);
        expect_figures_agree(summary_of(r.out), expect_read_back(stream, score, c.grid));
    }
}

TEST(Musicxml, RealFilesValidateAndReadBackAsTheirStreamFiles) {
    ScratchDir scratch("vamtool_musicxml_real");
    std::vector<std::string> inputs = {"DEMO.SNG", "DEMO.PTN", "DEMO.MID"};
    for (const std::string& name : inputs)
        fs::copy_file(fs::path(SUITE_FOLDER) / name, scratch / name);
    for (const auto& e : fs::directory_iterator(PLANETBLUPI_MIDI)) {
        if (e.path().extension() != ".mid") continue;
        fs::copy_file(e.path(), scratch / e.path().filename());
        inputs.push_back(e.path().filename().string());
    }
    // Three demo files and ten MIDI files. A folder with fewer files fails here instead of letting
    // the loop below cover less.
    ASSERT_EQ(inputs.size(), 13u);
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        // The stream file takes the stem of its input, so the three demo files yield DEMO.str one
        // after the other, and it has to be scored before the next conversion.
        const e2e::PlainRun converted = vamtool(scratch.path(), {"convert", input});
        ASSERT_EQ(converted.exit_code, 0) << converted.err;
        const std::string stem = fs::path(input).stem().string();
        // Named apart from the input, which a score beside the stream file would not be.
        const e2e::PlainRun r = vamtool(scratch.path(), {"musicxml", stem + ".str"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        if (input == "DEMO.SNG") {
            EXPECT_EQ(r.out,
                      "DEMO.musicxml: 3 parts, 8 bars, grid 1/16, 122 notes (0 moved, 0 "
                      "merged)\n");
        }
        expect_valid(scratch / (stem + ".musicxml"));
        expect_figures_agree(summary_of(r.out), expect_read_back(scratch / (stem + ".str"),
                                                                 scratch / (stem + ".musicxml")));
        // The demo files share the score name DEMO.musicxml, and without -o a score that exists is
        // not replaced and the run ends with 1. Left in place, it would fail the second of them.
        fs::remove(scratch / (stem + ".musicxml"));
    }
}

// Note-ons that sound, as mido reads the MIDI file.
long midi_note_ons(const fs::path& file) {
    // A note_on with velocity 0 means a note-off in MIDI, so it is not counted.
    const Shell s = shell(
        "/usr/bin/python3 -c \"import mido,sys; print(sum(1 for t in mido.MidiFile(sys.argv[1])"
        ".tracks for e in t if e.type == 'note_on' and e.velocity > 0))\" " +
        quoted(file));
    EXPECT_EQ(s.status, 0) << s.text;
    return std::atol(s.text.c_str());
}

// The inputs through the pass: every note of the file is in the score (no limit per row),
// the score reads back whole and valid, and where the stream file lost nothing the score
// has its notes.
TEST(Musicxml, InputsKeepEveryNoteAndMatchTheirStreamFiles) {
    ScratchDir scratch("vamtool_musicxml_input");
    std::vector<std::string> inputs = {"DEMO.SNG", "DEMO.PTN", "DEMO.MID"};
    for (const std::string& name : inputs)
        fs::copy_file(fs::path(SUITE_FOLDER) / name, scratch / name);
    for (const auto& e : fs::directory_iterator(PLANETBLUPI_MIDI)) {
        if (e.path().extension() != ".mid") continue;
        fs::copy_file(e.path(), scratch / e.path().filename());
        inputs.push_back(e.path().filename().string());
    }
    int cut_by_the_stream_file = 0;
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const std::string stem = fs::path(input).stem().string();
        // The songs, patterns and MIDI files of one name apart.
        const e2e::PlainRun r =
            vamtool(scratch.path(), {"musicxml", input, "-o", input + ".musicxml"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err.find("dropped"), std::string::npos) << r.err;
        const SummaryLine line = summary_of(r.out);
        ASSERT_TRUE(line.matched) << r.out;
        const fs::path score = scratch / (input + ".musicxml");
        expect_valid(score);
        const Shell read =
            shell("/usr/bin/python3 " + quoted(READ_MUSICXML_SCRIPT) + " score " + quoted(score));
        EXPECT_EQ(read.status, 0) << read.text;
        const nlohmann::json figures =
            nlohmann::json::parse(read.text.substr(0, read.text.find('\n')), nullptr, false);
        ASSERT_TRUE(figures.is_object()) << read.text;
        EXPECT_EQ(figures["notes"].get<long>(), line.notes);
        if (fs::path(input).extension() == ".mid") {
            EXPECT_EQ(line.notes + line.merged, midi_note_ons(scratch / input));
        }

        const e2e::PlainRun converted = vamtool(scratch.path(), {"convert", input});
        ASSERT_EQ(converted.exit_code, 0) << converted.err;
        if (converted.err.find("dropped") != std::string::npos) {
            ++cut_by_the_stream_file;
        } else {
            ASSERT_EQ(
                vamtool(scratch.path(), {"musicxml", stem + ".str", "-o", "s.musicxml"}).exit_code,
                0);
            const Shell same =
                shell("/usr/bin/python3 " + quoted(READ_MUSICXML_SCRIPT) + " same-notes " +
                      quoted(score) + " " + quoted(scratch / "s.musicxml"));
            EXPECT_EQ(same.status, 0) << same.text;
        }
        fs::remove(scratch / (stem + ".str"));
    }
    // Some of the real files have rows beyond the stream file's 3000 notes.
    EXPECT_GT(cut_by_the_stream_file, 0);
}

// A Texture pattern whose one track has more notes than a stream file's row takes, and a
// name longer than a stream file's seven bytes: the score has them all, and whole.
TEST(Musicxml, APatternKeepsEveryNoteAndItsWholeName) {
    ScratchDir scratch("vamtool_musicxml_pattern");
    static uint8_t storage[40000];
    TextureEvents ev(storage, sizeof storage);
    for (int i = 0; i < 3500; ++i) {
        const auto pitch = static_cast<uint8_t>(48 + i % 24);
        ev.note_on(i == 0 ? 0 : 30, 0, pitch, 90).note_off(30, 0, pitch);
    }
    ASSERT_FALSE(ev.overflow);
    TexturePattern pattern;
    pattern.blocks[0] = ev.block();
    TexturePlan plan = texture_pattern(120, 1);
    set_track_name(plan, 0, "Grand & <Piano>");
    plan.patterns = &pattern;
    plan.pattern_count = 1;
    ASSERT_TRUE(write_texture_file(plan, (scratch / "long.ptn").c_str()));

    const e2e::PlainRun r = vamtool(scratch.path(), {"musicxml", "long.ptn"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const SummaryLine line = summary_of(r.out);
    EXPECT_EQ(line.notes, 3500) << r.out;
    EXPECT_EQ(line.merged, 0);
    expect_valid(scratch / "long.musicxml");
    const Shell names = shell(
        "/usr/bin/python3 -c \"import xml.etree.ElementTree as E,sys; "
        "print('|'.join(p.text for p in E.parse(sys.argv[1]).iter('part-name')))\" " +
        quoted(scratch / "long.musicxml"));
    EXPECT_EQ(names.text, "Grand & <Piano>\n");
    const Shell read = shell("/usr/bin/python3 " + quoted(READ_MUSICXML_SCRIPT) + " score " +
                             quoted(scratch / "long.musicxml"));
    EXPECT_EQ(read.status, 0) << read.text;
    EXPECT_EQ(read.text.substr(0, 14), "{\"notes\": 3500");

    // The stream file of the same pattern keeps 3000 of them.
    const e2e::PlainRun converted = vamtool(scratch.path(), {"convert", "long.ptn"});
    EXPECT_EQ(converted.exit_code, 0);
    EXPECT_EQ(fs::file_size(scratch / "long.str"), 254u + 3000u * 10u + 10u);
}

// A MIDI file's quarter note is a quarter whatever the beat, offered by its time signature
// or chosen with --beat: the stream file's notes read back with its header's beat, and the
// score's notes, written values and tempo as an independent reader finds them.
TEST(Musicxml, MidiNoteValuesAndTempoAreTheFilesWhateverTheBeat) {
    ScratchDir scratch("vamtool_musicxml_beats");
    struct Case {
        const char* what;
        uint8_t numerator, power;          // the file's time signature
        uint32_t tempo;                    // microseconds a quarter
        std::vector<std::string> options;  // the user's beat and time
        int beat;                          // the header's
        const char* beat_unit;             // the metronome's in the metre's beat, a dot each
        const char* per_minute;
        const char* sound;            // quarter notes a minute
        std::vector<int> sixteenths;  // the notes' lengths, a bar filled at a time
    };
    const Case cases[] = {
        {"2/2", 2, 1, 500000, {}, 6, "half", "60", "120", {4, 4, 2, 2, 4, 8, 8}},
        {"3/8", 3, 3, 500000, {}, 2, "eighth", "240", "120", {4, 2, 6}},
        {"6/8", 6, 3, 600000, {}, 5, "quarter.", "66.7", "100", {6, 2, 4, 2, 2, 2, 6}},
        {"9/8", 9, 3, 500000, {}, 5, "quarter.", "80", "120", {6, 6, 4, 2, 12, 6}},
        {"12/8", 12, 3, 400000, {}, 5, "quarter.", "100", "150", {6, 6, 6, 2, 2, 2, 12, 12}},
        {"6/16", 6, 4, 500000, {}, 3, "eighth.", "160", "120", {3, 1, 2, 1, 1, 1, 3}},
        {"3/4", 3, 2, 666666, {}, 4, "quarter", "90", "90.0001", {4, 2, 2, 4, 12}},
        {"4/4", 4, 2, 500000, {}, 4, "quarter", "120", "120", {4, 4, 8, 1, 1, 2, 4, 8}},
        {"3/4 in dotted halves",
         3,
         2,
         500000,
         {"--beat", "Dotted Half Note"},
         7,
         "quarter",
         "120",
         "120",
         {4, 2, 2, 4, 12}},
        {"4/4 in sixteenths",
         4,
         2,
         500000,
         {"--beat", "Sixteenth Note"},
         0,
         "quarter",
         "120",
         "120",
         {4, 4, 8, 1, 1, 2, 4, 8}},
        {"6/8 in eighths",
         6,
         3,
         500000,
         {"--beat", "Eighth Note"},
         2,
         "quarter.",
         "80",
         "120",
         {6, 2, 4, 2, 2, 2, 6}},
        {"6/32 in dotted sixteenths",
         6,
         3,
         500000,
         {"--beat", "Dotted Sixteenth Note", "--time", "6/32"},
         1,
         "16th.",
         "320",
         "120",
         {3, 3}},  // a bar each: shorter notes would be tied at its beats
    };
    constexpr int beat_32nds[8] = {2, 3, 4, 6, 8, 12, 16, 24};
    constexpr uint32_t division = 480;
    auto quarters = [](int sixteenths) {
        const int g = std::gcd(sixteenths, 4);
        return std::to_string(sixteenths / g) + (g == 4 ? "" : "/" + std::to_string(4 / g));
    };
    auto written = [](int sixteenths) -> std::string {
        switch (sixteenths) {
            case 1:
                return "16th";
            case 2:
                return "eighth";
            case 3:
                return "eighth.";
            case 4:
                return "quarter";
            case 6:
                return "quarter.";
            case 8:
                return "half";
            case 12:
                return "half.";
            default:
                return "?";
        }
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        static uint8_t storage[2][1024];
        MidiEvents conductor(storage[0], sizeof storage[0]);
        conductor.time_signature(0, k.numerator, k.power).tempo(0, k.tempo).end_of_track();
        MidiEvents melody(storage[1], sizeof storage[1]);
        melody.track_name(0, "Melody");
        nlohmann::json expected_notes = nlohmann::json::array();
        std::vector<std::string> values;
        int at = 0;
        for (size_t n = 0; n < k.sixteenths.size(); ++n) {
            const auto pitch = static_cast<uint8_t>(60 + n);
            melody.note_on(0, 0, pitch, 90).note_off(k.sixteenths[n] * division / 4, 0, pitch);
            expected_notes.push_back({quarters(at), pitch, quarters(k.sixteenths[n])});
            values.push_back(written(k.sixteenths[n]));
            at += k.sixteenths[n];
        }
        melody.end_of_track();
        const MidiChunk chunks[] = {midi_track(conductor), midi_track(melody)};
        MidiPlan plan;
        plan.division = division;
        plan.chunks = chunks;
        plan.chunk_count = 2;
        ASSERT_TRUE(write_midi_file(plan, (scratch / "in.mid").c_str()));

        // The stream file: units x L / (2520 x 8) quarters = ticks / 480 quarters.
        std::vector<std::string> convert = {"convert", "--fresh", "in.mid", "-o", "in.str"};
        convert.insert(convert.end(), k.options.begin(), k.options.end());
        const e2e::PlainRun converted = vamtool(scratch.path(), convert);
        ASSERT_EQ(converted.exit_code, 0) << converted.err;
        const Bytes stream = read_bytes(scratch / "in.str");
        ASSERT_EQ(stream.size(), 254 + 10 * (k.sixteenths.size() + 1));
        const int beat = stream[6] | stream[7] << 8;
        ASSERT_EQ(beat, k.beat);
        at = 0;
        for (size_t n = 0; n < k.sixteenths.size(); ++n) {
            const uint8_t* b = stream.data() + 254 + 10 * n;
            auto u32 = [&](int i) {
                return static_cast<int64_t>(b[i] | b[i + 1] << 8 | b[i + 2] << 16 |
                                            static_cast<uint32_t>(b[i + 3]) << 24);
            };
            EXPECT_EQ(u32(2) * beat_32nds[beat] * division, int64_t{at} * division / 4 * 20160)
                << n;
            EXPECT_EQ(u32(6) * beat_32nds[beat] * division,
                      int64_t{k.sixteenths[n]} * division / 4 * 20160)
                << n;
            at += k.sixteenths[n];
        }

        // The score of the MIDI file itself.
        std::vector<std::string> score = {"musicxml", "--fresh", "in.mid", "-o", "in.musicxml"};
        score.insert(score.end(), k.options.begin(), k.options.end());
        const e2e::PlainRun r = vamtool(scratch.path(), score);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        expect_valid(scratch / "in.musicxml");
        const Shell read = shell(std::string("/usr/bin/python3 ") + READ_MUSICXML_SCRIPT +
                                 " notes " + quoted(scratch / "in.musicxml"));
        ASSERT_EQ(read.status, 0) << read.text;
        const nlohmann::json found =
            nlohmann::json::parse(read.text.substr(0, read.text.find('\n')), nullptr, false);
        ASSERT_TRUE(found.is_object()) << read.text;
        EXPECT_EQ(found["parts"], nlohmann::json::array({expected_notes}));
        EXPECT_EQ(found["values"], values);
        EXPECT_EQ(found["tempo"]["beat_unit"], k.beat_unit);
        EXPECT_EQ(found["tempo"]["per_minute"], k.per_minute);
        EXPECT_EQ(found["tempo"]["sound"], k.sound);
    }
}

TEST(Musicxml, CommandLineOutcomes) {
    ScratchDir scratch("vamtool_musicxml_cli");
    StreamFixture f = one_staff(4, 4, 4, phrase());
    ASSERT_TRUE(write_bytes(scratch / "a.str", f.bytes()));
    ASSERT_TRUE(write_bytes(scratch / "b.str", f.bytes()));
    Bytes cut = f.bytes();
    cut.resize(100);
    ASSERT_TRUE(write_bytes(scratch / "cut.str", cut));
    ASSERT_TRUE(write_text(scratch / "kept.musicxml", "mine"));
    ASSERT_TRUE(write_bytes(scratch / "kept.str", f.bytes()));
    fs::create_directory(scratch / "sub");
    ASSERT_TRUE(write_bytes(scratch / "sub/a.str", f.bytes()));
    ASSERT_TRUE(write_text(scratch / "old.musicxml", "earlier"));
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* out_part;
        const char* err_part;
    };
    const Case cases[] = {
        {{"musicxml", "a.str", "b.str"}, 0, "b.musicxml: 1 part, 3 bars", ""},
        {{"musicxml", "kept.str"}, 1, "", "kept.musicxml: exists; not replaced"},
        {{"musicxml", "a.str", "b.str", "-o", "x.musicxml"}, 2, "", "single input"},
        {{"musicxml", "cut.str"}, 1, "", "the header ends after 100 of its 254 bytes"},
        {{"musicxml", "missing.str"}, 1, "", "missing.str: cannot read"},
        {{"musicxml", "--grid", "12", "a.str"}, 2, "", "--grid"},
        {{"musicxml", "a.str", "-o", "a.str"}, 1, "", "is the file being read"},
        {{"musicxml", "a.str", "-o", "packed.mxl", "--tempo", "90"}, 0, "packed.mxl: 1 part", ""},
        // Into a folder, made when missing: two inputs of one name, the second refused.
        {{"musicxml", "--output-dir", "scores", "a.str", "sub/a.str"},
         1,
         "scores/a.musicxml: 1 part",
         "vamtool: sub/a.str: scores/a.musicxml is the score of a.str already\n"},
        // With the folders on the way.
        {{"musicxml", "--output-dir", "new/deeper", "b.str"},
         0,
         "new/deeper/b.musicxml: 1 part",
         ""},
        // A folder named is the scores' to replace in.
        {{"musicxml", "b.str", "--output-dir", "."}, 0, "./b.musicxml: 1 part", ""},
        {{"musicxml", "--output-dir", "old.musicxml", "a.str"},
         1,
         "",
         "old.musicxml: not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const e2e::PlainRun r = vamtool(scratch.path(), c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out_part), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    }
    // An input that gives no score is told once, not as a failed write as well.
    const e2e::PlainRun cut_run = vamtool(scratch.path(), {"musicxml", "cut.str"});
    EXPECT_EQ(cut_run.err.find("cannot write"), std::string::npos) << cut_run.err;
    EXPECT_FALSE(fs::exists(scratch / "cut.musicxml"));
    EXPECT_EQ(read_text(scratch / "kept.musicxml"), "mine");
    EXPECT_EQ(read_bytes(scratch / "a.str"), f.bytes());
    EXPECT_EQ(read_text(scratch / "old.musicxml"), "earlier");
    expect_valid(scratch / "scores/a.musicxml");
    expect_valid(scratch / "b.musicxml");

    // The compressed form: a zip container whose first entry is the media type, stored,
    // and whose container file names the score, which is the plain score.
    const Shell unzipped = shell(
        "/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
        "i=z.infolist(); print(i[0].filename, i[0].compress_type, z.read('mimetype').decode()); "
        "print(b'full-path=\\\"score.musicxml\\\"' in z.read('META-INF/container.xml')); "
        "sys.stdout.buffer.write(z.read('score.musicxml'))\" " +
        quoted(scratch / "packed.mxl"));
    ASSERT_EQ(unzipped.status, 0) << unzipped.text;
    EXPECT_EQ(unzipped.text.substr(0, unzipped.text.find('<')),
              "mimetype 0 application/vnd.recordare.musicxml\nTrue\n");
    ASSERT_TRUE(
        write_text(scratch / "unpacked.musicxml", unzipped.text.substr(unzipped.text.find('<'))));
    expect_valid(scratch / "unpacked.musicxml");
    EXPECT_NE(read_text(scratch / "unpacked.musicxml").find("<per-minute>90</per-minute>"),
              std::string::npos);
}

// A one-track MIDI file of quarter notes one after another at 96 ticks a quarter: a key
// signature first unless `sharps` is absent, a tempo unless 0.
struct MidiTune {
    std::optional<int> sharps;
    uint32_t tempo = 0;
    std::vector<int> notes;
};
void write_tune(const fs::path& path, const MidiTune& t) {
    static uint8_t data[4096];
    MidiEvents ev(data, sizeof data);
    ev.track_name(0, "Tune");
    if (t.sharps) ev.key_signature(0, static_cast<int8_t>(*t.sharps));
    if (t.tempo != 0) ev.tempo(0, t.tempo);
    for (int n : t.notes)
        ev.note_on(0, 0, static_cast<uint8_t>(n), 90).note_off(96, 0, static_cast<uint8_t>(n));
    ev.end_of_track();
    ASSERT_FALSE(ev.overflow);
    const MidiChunk track = midi_track(ev);
    MidiPlan plan;
    plan.format = 0;
    plan.chunks = &track;
    plan.chunk_count = 1;
    ASSERT_TRUE(write_midi_file(plan, path.c_str()));
}

// What an independent reader finds in a score: the title, the first key's fifths and
// every pitched note as "STEP ALTER OCTAVE" in order.
std::string python_of(const fs::path& score, const std::string& code) {
    const Shell s = shell(
        "/usr/bin/python3 -c \"import xml.etree.ElementTree as E,sys; "
        "r=E.parse(sys.argv[1]).getroot(); " +
        code + "\" " + quoted(score));
    EXPECT_EQ(s.status, 0) << s.text;
    return s.text;
}
std::string fifths_and_pitches(const fs::path& score) {
    return python_of(score,
                     "print(r.find('.//fifths').text, ' '.join(p.findtext('step')+p.findtext("
                     "'alter','0')+p.findtext('octave') for p in r.iter('pitch')))");
}

// Inputs that gave scores the schema refuses: notes 0 to 11 (octave -1), a tempo under
// 60 microseconds a quarter, a title that is not UTF-8, an input without a staff. Each
// now gives a valid score, or none with a message and status 1.
TEST(Musicxml, HostileInputsGiveAValidScoreOrNone) {
    ScratchDir scratch("vamtool_musicxml_hostile");
    write_tune(scratch / "low.mid", {std::nullopt, 0, {0, 5, 11, 12, 60}});
    write_tune(scratch / "fast.mid", {std::nullopt, 1, {60, 62}});
    write_tune(scratch / "silent.mid", {std::nullopt, 0, {}});
    write_tune(scratch / "tune.mid", {std::nullopt, 0, {60}});
    const StreamFixture one = one_staff(4, 4, 4, {{0, 0, 2520}});
    ASSERT_TRUE(write_bytes(scratch / "caf\xe9.str", one.bytes()));
    ASSERT_TRUE(write_bytes(scratch / "x\x80y.str", one.bytes()));
    StreamFixture none = one_staff(4, 4, 4, {});
    none.staves.clear();
    ASSERT_TRUE(write_bytes(scratch / "nolists.str", none.bytes()));
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* err_part;
        const char* score_part;  // in the score, or nullptr when none is written
    };
    const Case cases[] = {
        {{"low.mid"},
         0,
         "3 notes outside the MIDI range of notes and times, below C0",
         "<step>C</step><octave>0</octave>"},
        {{"fast.mid"},
         0,
         "tempo of 60000000 beats a minute is held to 500",
         "<sound tempo=\"500\"/>"},
        {{"fast.mid", "--tempo", "72.125"}, 0, "", "<sound tempo=\"72.125\"/>"},
        {{"caf\xe9.str"}, 0, "", "<work-title>caf\u00e9</work-title>"},
        {{"x\x80y.str"}, 0, "", "<work-title>x\ufffdy</work-title>"},
        {{"silent.mid"}, 1, "no score: the input gives no staff", nullptr},
        {{"tune.mid", "--clefs", "1=None"}, 1, "no score: the input gives no staff", nullptr},
        {{"nolists.str"}, 1, "no score: the input gives no staff", nullptr},
    };
    for (const Case& c : cases) {
        for (const char* target : {"out.musicxml", "out.mxl"}) {
            SCOPED_TRACE(c.args.front() + " " + target);
            fs::remove(scratch / target);
            std::vector<std::string> args = {"musicxml", "-o", target};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const e2e::PlainRun r = vamtool(scratch.path(), args);
            EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
            EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("cannot write"), std::string::npos) << r.err;
            ASSERT_EQ(fs::exists(scratch / target), c.score_part != nullptr);
            if (c.score_part == nullptr || std::string(target) != "out.musicxml") continue;
            expect_valid(scratch / target);
            EXPECT_NE(read_text(scratch / target).find(c.score_part), std::string::npos);
        }
    }
}

// A stream file of `lists` note lists, the first with one note in bar 10,000 and the
// others empty, as a damaged or hostile file may be.
Bytes far_note(int lists) {
    StreamFixture f;
    f.staff_count = std::min(lists, 10);
    f.staves.resize(static_cast<size_t>(lists), Staff{'t', "", 0, {}});
    f.staves[0].notes = {{0, 9999 * 4 * 2520, 2520}};
    return f.bytes();
}

// Scores bounded by what the input holds: a 10 KB file that would make 1.3 GB and a
// 1 MiB file that would make 140 GB are refused at once, in every form; a real piece is
// not.
TEST(Musicxml, AScoreIsBoundedByItsInput) {
    ScratchDir scratch("vamtool_musicxml_bound");
    ASSERT_TRUE(write_bytes(scratch / "small.str", far_note(1000)));
    ASSERT_TRUE(write_bytes(scratch / "large.str", far_note(104000)));
    ASSERT_LT(fs::file_size(scratch / "large.str"), size_t{1} << 20);
    for (const char* input : {"small.str", "large.str"}) {
        for (const char* target : {"out.musicxml", "out.mxl", "-"}) {
            SCOPED_TRACE(std::string(input) + " " + target);
            const auto start = std::chrono::steady_clock::now();
            const e2e::PlainRun r = vamtool(scratch.path(), {"musicxml", input, "-o", target});
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.err.find("no score: it would be larger than"), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(fs::exists(scratch / target));
        }
    }
    // One note at bar 10,000 on its own makes a score of 10,000 bars, within the bound.
    ASSERT_TRUE(write_bytes(scratch / "alone.str", far_note(1)));
    const e2e::PlainRun alone = vamtool(scratch.path(), {"musicxml", "alone.str"});
    EXPECT_EQ(alone.exit_code, 0) << alone.err;
    expect_valid(scratch / "alone.musicxml");
}

// The keys of six and seven sharps and flats: a MIDI file's key is the score's as it is,
// in <fifths> and in the spelling of its scale; --key takes -7 to 7 and their names.
TEST(Musicxml, KeysOfSixAndSevenSharpsOrFlats) {
    ScratchDir scratch("vamtool_musicxml_keys");
    struct Case {
        int sharps;
        std::vector<int> scale;  // MIDI notes of the major scale from its tonic
        const char* expected;
    };
    const Case cases[] = {
        {6, {66, 68, 70, 71, 73, 75, 77}, "6 F14 G14 A14 B04 C15 D15 E15\n"},
        {7, {61, 63, 65, 66, 68, 70, 72}, "7 C14 D14 E14 F14 G14 A14 B14\n"},
        {-6, {66, 68, 70, 71, 73, 75, 77}, "-6 G-14 A-14 B-14 C-15 D-15 E-15 F05\n"},
        {-7, {71, 73, 75, 76, 78, 80, 82}, "-7 C-15 D-15 E-15 F-15 G-15 A-15 B-15\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sharps);
        const std::string name = "key" + std::to_string(c.sharps) + ".mid";
        write_tune(scratch / name, {c.sharps, 0, c.scale});
        const e2e::PlainRun r = vamtool(scratch.path(), {"musicxml", name, "-o", "k.musicxml"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        expect_valid(scratch / "k.musicxml");
        EXPECT_EQ(fifths_and_pitches(scratch / "k.musicxml"), c.expected);
    }
    // Asked for on a file without a key, by number and by name; the stream file's table
    // stays as it is.
    write_tune(scratch / "plain.mid", {std::nullopt, 0, {61, 65, 66, 71, 72}});
    struct Asked {
        const char* key;
        const char* expected;
    };
    const Asked asked[] = {{"7", "7 C14 E14 F14 B04 B14\n"},
                           {"-6", "-6 D-14 F04 G-14 C-15 C05\n"},
                           {"6 flats", "-6 D-14 F04 G-14 C-15 C05\n"},
                           {"7 Sharps", "7 C14 E14 F14 B04 B14\n"},
                           {"-2", "-2 D-14 F04 G-14 B04 C05\n"}};
    for (const Asked& a : asked) {
        SCOPED_TRACE(a.key);
        const e2e::PlainRun r =
            vamtool(scratch.path(), {"musicxml", "plain.mid", "--key", a.key, "-o", "a.musicxml"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        expect_valid(scratch / "a.musicxml");
        EXPECT_EQ(fifths_and_pitches(scratch / "a.musicxml"), a.expected);
    }
    for (const char* wrong : {"8", "-8", "8 Sharps"}) {
        const e2e::PlainRun r = vamtool(scratch.path(), {"musicxml", "plain.mid", "--key", wrong});
        EXPECT_EQ(r.exit_code, 2) << wrong;
        EXPECT_NE(r.err.find("-7 to 7"), std::string::npos) << r.err;
    }
    const e2e::PlainRun convert = vamtool(scratch.path(), {"convert", "plain.mid", "--key", "7"});
    EXPECT_EQ(convert.exit_code, 2);
    EXPECT_NE(convert.err.find("-5 to 5"), std::string::npos) << convert.err;
    // The stream file of a file in six sharps or seven flats keeps its table's key: none,
    // and seven flats as their five sharps. A score of that stream file has the key it
    // lends, and the score of the input beside it too, the stream file lending its
    // settings.
    const struct {
        int sharps;
        const char* shown;
        const char* fifths;
    } stored[] = {{6, "Key Signature:            None", "0 "}, {-7, "5 Sharps", "5 "}};
    for (const auto& k : stored) {
        SCOPED_TRACE(k.sharps);
        const std::string stem = "key" + std::to_string(k.sharps);
        ASSERT_EQ(vamtool(scratch.path(), {"convert", stem + ".mid"}).exit_code, 0);
        EXPECT_NE(vamtool(scratch.path(), {"show", stem + ".str"}).out.find(k.shown),
                  std::string::npos);
        for (const std::string& input : {stem + ".str", stem + ".mid"}) {
            ASSERT_EQ(vamtool(scratch.path(), {"musicxml", input, "-o", "s.musicxml"}).exit_code,
                      0);
            EXPECT_EQ(fifths_and_pitches(scratch / "s.musicxml").rfind(k.fifths, 0), 0u) << input;
        }
    }
}

TEST(Musicxml, NamesAreEscapedAndTrimmed) {
    ScratchDir scratch("vamtool_musicxml_names");
    for (const ScoreCase& c : score_cases()) {
        // The case is picked by name. Were it gone, n.str would not be written and the run below
        // would fail, so the test cannot pass on nothing.
        if (c.name != "hostile_names") continue;
        ASSERT_TRUE(write_bytes(scratch / "n.str", c.stream.bytes()));
    }
    ASSERT_EQ(vamtool(scratch.path(), {"musicxml", "n.str"}).exit_code, 0);
    const Shell names = shell(
        "/usr/bin/python3 -c \"import xml.etree.ElementTree as E,sys; "
        "print('|'.join(p.text for p in E.parse(sys.argv[1]).iter('part-name')))\" " +
        quoted(scratch / "n.musicxml"));
    EXPECT_EQ(names.status, 0);
    // The first name is made of characters with a meaning in XML, among them ]]>, which may not
    // stand unescaped in text. The parser has to give them back unchanged.
    EXPECT_EQ(names.text, "<&]]>\"'|\u00fc\u00a2|Staff 3\n");
}

}  // namespace
