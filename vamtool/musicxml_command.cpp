// musicxml: the command around the score engine (score/): the options, the file to write
// (plain or compressed) for each input and the line a file.
#include "musicxml_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>

#include "batch_convert.h"
#include "commands.h"
#include "device_output.h"
#include "file_names.h"
#include "file_runner.h"
#include "from_pass.h"
#include "from_stream.h"
#include "input_kinds.h"
#include "mxl_container.h"
#include "output_file.h"
#include "score_engine.h"

namespace {

// Gives 0 for auto, N for an accepted 1/N and -1 for anything else. It serves twice: as the check
// on --grid, which passes whatever is not negative, and in write_musicxml_files, which stores the
// result in the settings. The text must match exactly, so "16" gives 16 while "016" or "12" gives
// -1.
int grid_of(const std::string& text) {
    if (text == "auto") return 0;
    for (int n : {4, 8, 16, 32, 64})
        if (text == std::to_string(n)) return n;
    return -1;
}

}  // namespace

// CLI11 keeps references to the fields of `r` and fills them while parsing, so `r` must live until
// the parse is over. Values refused by a check stop there and do not reach write_musicxml_files.
void add_musicxml_options(CLI::App& command, MusicxmlRequest& r) {
    command
        .add_option("INPUT", r.inputs,
                    "stream files (.str); Texture songs and patterns and MIDI files, known by "
                    "their contents and converted as convert does without writing a stream "
                    "file; - for standard input")
        ->required();
    // The option is kept in a variable because --output-dir names it below as excluded: one file
    // name and a folder cannot both be given.
    CLI::Option* output =
        command
            .add_option("-o,--output", r.output,
                        "MusicXML file to write, for a single input (- for standard output); "
                        "NAME.mxl the compressed form")
            ->type_name("FILE");
    command
        .add_option("--output-dir", r.output_dir,
                    "folder for the scores (made when missing), each named after its input")
        ->type_name("DIR")
        ->excludes(output);
    command
        .add_option("--grid", r.grid,
                    "auto, 4, 8, 16, 32 or 64: the 1/N note starts and ends "
                    "are rounded to (default auto)")
        ->type_name("N")
        ->check(choice_check([](const std::string& v) { return grid_of(v) >= 0; },
                             "auto, 4, 8, 16, 32 or 64"));
    command
        .add_option("--tempo", r.tempo,
                    "beats per minute, 20 to 500, the beat being the score's (default 120)")
        ->type_name("BPM")
        ->check(tempo_check());
    command.add_flag("--fresh", r.pass_options.fresh,
                     "for an input: start from the settings offered, not from an existing "
                     "stream file's");
    // These fill r.pass_options too. write_musicxml_files takes an empty key, time, clefs, bars or
    // staves there as not given.
    add_setting_options(command, r.pass_options, true);
    command.footer(
        "A stream file's score keeps its layout (bars per line, staves per page); a song's, "
        "pattern's or MIDI file's has no forced breaks unless --bars or --staves is given or "
        "a stream file lends its settings.\n"
        "Example: vamtool musicxml --grid 16 --output-dir scores song.str tune.mid");
}

// Works out the settings common to all inputs once, then hands run_files a function that makes one
// score and returns its outcome with the summary line. What run_files returns is the result of the
// command.
int write_musicxml_files(const MusicxmlRequest& r, std::ostream& out, std::ostream& err) {
    // Beside the input an existing file stays; a folder named for the scores is theirs to
    // replace in.
    const OutputRules rules{.command = "musicxml",
                            .output_noun = "the score",
                            .extension = ".musicxml",
                            .seeks_in_input = true,
                            .input_noun = "the file",
                            .keeps_existing = ""};
    ScoreSettings base;
    base.grid = grid_of(r.grid);
    // Above 0 means --tempo was given; otherwise the tempo ScoreSettings starts with stays. The
    // same test is passed on to write_pass_score.
    if (r.tempo > 0) base.tempo = r.tempo;
    if (!r.pass_options.key.empty()) {
        base.key_signature = score_key_choice(r.pass_options.key).value_or(0);
        base.key_given = true;
    }
    // A meter or key given on the command line is to be kept. For converted inputs keep_key is
    // widened further down, when a stream file lends its settings.
    base.keep_meter = !r.pass_options.time.empty();
    base.keep_key = !r.pass_options.key.empty();
    return run_files(
        {r.inputs, r.output, r.output_dir, false}, rules,
        [&](const OneFile& file, std::ostream& err) {
            Made made;
            const std::string& input = file.input;
            const std::string& source = file.source;
            const std::string& shown = file.shown;
            // Standard output goes through the same writing code under a path of its own. As that
            // path does not end in .mxl, a score sent there is the plain form.
            const std::string target = file.to_standard_output() ? "/dev/stdout" : file.target;
            // The title is the shown name without folder and last extension: "songs/a.b.mid" gives
            // "a.b". Without a slash, npos + 1 wraps to 0 and the whole name is kept; without a
            // dot, substr up to npos keeps it all.
            std::string title = shown.substr(shown.rfind('/') + 1);
            title = title.substr(0, title.rfind('.'));
            std::string error;
            // The score of the input into `output`; false when the input gave none (told).
            // Its size is bounded by the input's.
            ScoreSummary summary;
            // A copy for each input, since `make` changes it: what one file's lent settings switch
            // on must not carry over to the next.
            ScoreSettings settings = base;
            struct stat source_status;
            settings.input_bytes =
                stat(source.c_str(), &source_status) == 0 ? source_status.st_size : 0;
            // Fills `summary`, which the messages and the summary line below read. Songs, patterns
            // and MIDI files go through the converter's pass, anything else is loaded as a stream
            // file; both send the score to `output` piece by piece.
            auto make = [&](const ScoreOutput& output) {
                if (is_convertible(source)) {
                    // Through the pass, the settings of an existing stream file beside it lent
                    // (none for standard input).
                    std::vector<std::string> notices;
                    // Engraving: without --key and lent settings the key is found from the
                    // notes where the input names none; breaks only with --bars, --staves or
                    // lent settings.
                    std::error_code ec;
                    // With song.str beside song.mid and no --fresh this is true: the key is not
                    // searched for, clefs are not chosen, and key and breaks are kept. The error
                    // code form of exists does not throw; a path that cannot be examined counts as
                    // not there.
                    const bool lent = input != "-" && !r.pass_options.fresh &&
                                      std::filesystem::exists(beside(input, ".str"), ec);
                    settings.find_key = r.pass_options.key.empty() && !lent;
                    settings.choose_clefs = r.pass_options.clefs.empty() && !lent;
                    // The stored key, like --key, wins over the file's key map.
                    settings.keep_key = base.keep_key || lent;
                    settings.keep_breaks =
                        lent || !r.pass_options.bars.empty() || !r.pass_options.staves.empty();
                    const std::string failure = run_input_pass(
                        source, beside(input == "-" ? source : input, ".str"), r.pass_options,
                        [&](Conversion& c, int16_t handle, const std::string&) {
                            settings.karaoke = ends_with_folded(input, ".kar");
                            return write_pass_score(c, handle, title, settings, r.tempo > 0, output,
                                                    summary);
                        },
                        notices);
                    // Told before the failure is looked at, so the notices appear even when the
                    // pass fails.
                    for (const std::string& notice : notices)
                        err << "vamtool: " << shown << ": " << notice << "\n";
                    if (!failure.empty()) {
                        err << "vamtool: " << shown << ": " << failure << "\n";
                        return false;
                    }
                } else {
                    StreamContents c;
                    if (!load_stream(source, input, c, err)) return false;
                    report_problems(input, c, err);
                    // Problems do not stop the score; the mark stays in `made` through every later
                    // return.
                    if (!c.problems.empty()) made.damaged = true;
                    summary = stream_score(c, title, settings, output);
                }
                for (const std::string& w : summary.warnings)
                    err << "vamtool: " << shown << ": " << w << "\n";
                return summary.ok;
            };
            // The score, or its compressed container: the score into a file without a name,
            // then the container of it into another, then that into the target.
            const bool packed = ends_with_folded(target, ".mxl");
            // Nothing reaches `output` until the score is complete and compressed, so a failure
            // before that leaves no partial container in it.
            auto make_packed = [&](const ScoreOutput& output, std::string& packing_error) {
                const int xml_fd = unnamed_scratch_file(target);
                const int zip_fd = xml_fd >= 0 ? unnamed_scratch_file(target) : -1;
                // zip_fd is -1 also when the first file could not be opened, so this one test
                // covers both.
                bool done = zip_fd >= 0;
                if (!done)
                    packing_error = std::string("no temporary file: ") + std::strerror(errno);
                done = done && make([xml_fd](std::string_view part) {
                           return write_device_output(xml_fd, part.data(), part.size());
                       });
                if (done && !compress_score(xml_fd, zip_fd, packing_error)) done = false;
                char block[65536];
                // pread takes its own offset, so it does not matter where compress_score left the
                // file position. A container of 70000 bytes may come as 65536, then 4464, then 0,
                // which ends the loop with `done` still true. An interrupted read is repeated at
                // the same offset.
                for (off_t at = 0; done;) {
                    const ssize_t got = pread(zip_fd, block, sizeof block, at);
                    if (got < 0 && errno == EINTR) continue;
                    if (got <= 0) {
                        if (got < 0) packing_error = std::strerror(errno);
                        done = got == 0;
                        break;
                    }
                    at += got;
                    if (!output(std::string_view(block, static_cast<size_t>(got)))) {
                        // packing_error stays empty here, so the failure is told as one of
                        // writing, not of compressing.
                        summary.output_failed = true;
                        done = false;
                    }
                }
                if (xml_fd >= 0) close(xml_fd);
                if (zip_fd >= 0) close(zip_fd);
                return done;
            };
            // These tell failures apart afterwards: `tried` stays false when the target was
            // refused before the callback ran, and `made_score` is true when the score was made
            // but the writing failed later.
            bool tried = false, made_score = false;
            std::string packing_error;
            const bool written = write_output_file_in_parts(
                target,
                [&](const std::function<bool(std::string_view)>& write) {
                    tried = true;
                    made_score = packed ? make_packed(write, packing_error) : make(write);
                    return made_score;
                },
                error);
            // Tested first, so a failure to compress gets one message and not a second about
            // writing.
            if (!written && !packing_error.empty()) {
                err << "vamtool: " << target << ": cannot compress: " << packing_error << "\n";
                return made;
            }
            // A refused target (a directory, a read-only file) fails before anything is made;
            // an input that gave no score has been told already.
            if (!written && (made_score || summary.output_failed || (!tried && !error.empty()))) {
                err << "vamtool: " << target << ": cannot write: " << error << "\n";
                return made;
            }
            made.ok = made.written = written;
            // A score written to standard output stays alone there.
            if (!written || file.to_standard_output()) return made;
            std::ostringstream line;
            line << target << ": " << summary.parts << (summary.parts == 1 ? " part, " : " parts, ")
                 << summary.bars << (summary.bars == 1 ? " bar" : " bars") << ", grid "
                 << grid_text(summary) << ", " << summary.notes
                 << (summary.notes == 1 ? " note" : " notes") << " (" << summary.moved << " moved, "
                 << summary.merged << " merged)";
            // What the grid took for its lines without moving them, and the notes in triplets.
            if (summary.ends_snapped > 0)
                line << ", " << summary.ends_snapped
                     << (summary.ends_snapped == 1 ? " end" : " ends")
                     << " a little early taken for the grid";
            // Like the other counts added after the brackets, it is named only when above 0.
            if (summary.triplet_notes > 0) line << ", " << summary.triplet_notes << " in triplets";
            if (summary.grace_notes > 0)
                line << ", " << summary.grace_notes
                     << (summary.grace_notes == 1 ? " grace note" : " grace notes");
            line << "\n";
            made.summary = line.str();
            return made;
        },
        out, err);
}
