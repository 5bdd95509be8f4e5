// vamtool musicxml run on stream files and real files: every score validates against the
// MusicXML 3.1 schema and an independent reader (read_musicxml.py, not the exporter's
// code) finds its bars whole, its values and ties sound and its notes those of the stream
// file after the grid and the merging, with the counts the summary line gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "harness.h"
#include "musicxml_cases.h"
#include "texture_writer.h"

namespace fs = std::filesystem;
using namespace tool_test;

namespace {

struct Shell {
    int status;
    std::string text;  // standard output and error
};

Shell shell(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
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
    const Shell s = shell("xmllint --noout --nonet --schema " + std::string(MUSICXML_SCHEMA) + " " +
                          quoted(score));
    EXPECT_EQ(s.status, 0) << s.text;
}

// The independent reading; its figures.
nlohmann::json expect_read_back(const fs::path& stream, const fs::path& score,
                                const std::string& grid = "auto") {
    const Shell s = shell(std::string("/usr/bin/python3 ") + READ_MUSICXML_SCRIPT + " check " +
                          quoted(stream) + " " + quoted(score) + " --grid " + grid);
    EXPECT_EQ(s.status, 0) << s.text;
    const std::string first = s.text.substr(0, s.text.find('\n'));
    return nlohmann::json::parse(first, nullptr, false);
}

// "X.musicxml: 3 parts, 8 bars, grid 1/16, 122 notes (0 moved, 0 merged)"
struct SummaryLine {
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
    ASSERT_EQ(inputs.size(), 13u);
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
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
        fs::remove(scratch / (stem + ".musicxml"));
    }
}

// Note-ons that sound, as mido reads the MIDI file.
long midi_note_ons(const fs::path& file) {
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
        const Shell read = shell(std::string("/usr/bin/python3 ") + READ_MUSICXML_SCRIPT +
                                 " score " + quoted(score));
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
                shell(std::string("/usr/bin/python3 ") + READ_MUSICXML_SCRIPT + " same " +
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
    const Shell read = shell(std::string("/usr/bin/python3 ") + READ_MUSICXML_SCRIPT + " score " +
                             quoted(scratch / "long.musicxml"));
    EXPECT_EQ(read.status, 0) << read.text;
    EXPECT_EQ(read.text.substr(0, 14), "{\"notes\": 3500");

    // The stream file of the same pattern keeps 3000 of them.
    const e2e::PlainRun converted = vamtool(scratch.path(), {"convert", "long.ptn"});
    EXPECT_EQ(converted.exit_code, 0);
    EXPECT_EQ(fs::file_size(scratch / "long.str"), 254u + 3000u * 10u + 10u);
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

TEST(Musicxml, NamesAreEscapedAndTrimmed) {
    ScratchDir scratch("vamtool_musicxml_names");
    for (const ScoreCase& c : score_cases()) {
        if (c.name != "hostile_names") continue;
        ASSERT_TRUE(write_bytes(scratch / "n.str", c.stream.bytes()));
    }
    ASSERT_EQ(vamtool(scratch.path(), {"musicxml", "n.str"}).exit_code, 0);
    const Shell names = shell(
        "/usr/bin/python3 -c \"import xml.etree.ElementTree as E,sys; "
        "print('|'.join(p.text for p in E.parse(sys.argv[1]).iter('part-name')))\" " +
        quoted(scratch / "n.musicxml"));
    EXPECT_EQ(names.status, 0);
    EXPECT_EQ(names.text, "<&]]>\"'|\u00fc\u00a2|Staff 3\n");
}

}  // namespace
