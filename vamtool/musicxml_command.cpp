// musicxml: the command around the score engine (score/): the options, the file to write
// (plain or compressed) for each input and the line a file.
#include "musicxml_command.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstring>
#include <ostream>

#include "batch_convert.h"
#include "commands.h"
#include "from_pass.h"
#include "from_stream.h"
#include "mxl_container.h"
#include "output_file.h"
#include "score_engine.h"

namespace {

bool ends_with_folded(const std::string& name, const char* extension) {
    const size_t n = std::strlen(extension);
    if (name.size() <= n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != extension[i])
            return false;
    return true;
}

int grid_of(const std::string& text) {
    if (text == "auto") return 0;
    for (int n : {4, 8, 16, 32, 64})
        if (text == std::to_string(n)) return n;
    return -1;
}

}  // namespace

void add_musicxml_options(CLI::App& command, MusicxmlRequest& r) {
    command
        .add_option("INPUT", r.inputs,
                    "stream files (.str); Texture songs and patterns and MIDI files, known by "
                    "their contents and converted as convert does without writing a stream "
                    "file; - for standard input")
        ->required();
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
    add_setting_options(command, r.pass_options);
    command.footer("Example: vamtool musicxml --grid 16 --output-dir scores song.str tune.mid");
}

int write_musicxml_files(const MusicxmlRequest& r, std::ostream& out, std::ostream& err) {
    if (!r.output.empty() && r.inputs.size() != 1) {
        err << "vamtool: musicxml: -o names the score of a single input\n";
        return 2;
    }
    size_t from_input = 0;
    for (const std::string& input : r.inputs) from_input += input == "-";
    if (from_input > 1) {
        err << "vamtool: musicxml: standard input can be read once only\n";
        return 2;
    }
    if (from_input > 0 && r.output.empty()) {
        err << "vamtool: musicxml: standard input: name the score with -o (\"-o -\" for "
               "standard output)\n";
        return 2;
    }
    if (!r.output_dir.empty() && !make_output_folder(r.output_dir, err)) return 1;
    RunOutputs scores;
    ScoreSettings base;
    base.grid = grid_of(r.grid);
    if (r.tempo > 0) base.tempo = r.tempo;
    base.keep_meter = !r.pass_options.time.empty();
    base.keep_key = !r.pass_options.key.empty();
    bool all_done = true;
    for (const std::string& input : r.inputs) {
        const std::string shown = shown_name(input);
        // "-": standard output.
        std::string target = r.output.empty()  ? beside(input, ".musicxml")
                             : r.output == "-" ? std::string("/dev/stdout")
                                               : r.output;
        if (!r.output_dir.empty()) target = in_folder(r.output_dir, target);
        std::string title = shown.substr(shown.rfind('/') + 1);
        title = title.substr(0, title.rfind('.'));
        if (const std::string by = scores.writer_of(target); !by.empty()) {
            err << "vamtool: " << shown << ": " << target << " is the score of " << by
                << " already\n";
            all_done = false;
            continue;
        }
        // A folder named for the scores is theirs to replace in; beside the input, an
        // existing file stays.
        struct stat existing;
        if (r.output.empty() && r.output_dir.empty() && lstat(target.c_str(), &existing) == 0) {
            err << "vamtool: " << target << ": exists; not replaced: name the output with -o\n";
            all_done = false;
            continue;
        }
        if (same_file(target, input)) {
            err << "vamtool: " << target << ": is the file being read; not replaced\n";
            all_done = false;
            continue;
        }
        // Standard input, a pipe or a device: read from a copy, its kind by its contents.
        std::string source, error;
        if (!seekable_source(input, source, error)) {
            err << "vamtool: " << shown << ": cannot read: " << error << "\n";
            all_done = false;
            continue;
        }
        // The score of the input into `output`; false when the input gave none (told).
        ScoreSummary summary;
        auto make = [&](const ScoreOutput& output) {
            if (is_convertible(source)) {
                // Through the pass, the settings of an existing stream file beside it lent
                // (none for standard input).
                std::vector<std::string> notices;
                const std::string failure = run_input_pass(
                    source, beside(input == "-" ? source : input, ".str"), r.pass_options,
                    [&](Conversion& c, int16_t handle, const std::string&) {
                        ScoreSettings settings = base;
                        settings.karaoke = ends_with_folded(input, ".kar");
                        return write_pass_score(c, handle, title, settings, r.tempo > 0, output,
                                                summary);
                    },
                    notices);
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
                if (!c.problems.empty()) all_done = false;
                summary = stream_score(c, title, base, output);
            }
            for (const std::string& w : summary.warnings)
                err << "vamtool: " << shown << ": " << w << "\n";
            return summary.ok;
        };
        bool written;
        if (ends_with_folded(target, ".mxl")) {
            // The container needs the whole score.
            std::string xml, zipped;
            written = make([&xml](std::string_view part) {
                xml += part;
                return true;
            });
            if (written && !compress_score(xml, zipped, error)) {
                err << "vamtool: " << target << ": cannot compress: " << error << "\n";
                all_done = false;
                continue;
            }
            if (written && !write_output_file(target, zipped, error)) {
                err << "vamtool: " << target << ": cannot write: " << error << "\n";
                all_done = false;
                continue;
            }
        } else {
            bool tried = false, made = false;
            written = write_output_file_in_parts(
                target,
                [&](const std::function<bool(std::string_view)>& write) {
                    tried = true;
                    made = make(write);
                    return made;
                },
                error);
            // A refused target (a directory, a read-only file) fails before anything is made;
            // an input that gave no score has been told already.
            if (!written && (made || summary.output_failed || (!tried && !error.empty()))) {
                err << "vamtool: " << target << ": cannot write: " << error << "\n";
                all_done = false;
                continue;
            }
        }
        if (!written) {
            all_done = false;
            continue;
        }
        // A score written to standard output stays alone there.
        if (is_standard_output(target)) continue;
        scores.add(target, shown);
        out << target << ": " << summary.parts << (summary.parts == 1 ? " part, " : " parts, ")
            << summary.bars << (summary.bars == 1 ? " bar" : " bars") << ", grid "
            << grid_text(summary) << ", " << summary.notes
            << (summary.notes == 1 ? " note" : " notes") << " (" << summary.moved << " moved, "
            << summary.merged << " merged)";
        // What the grid took for its lines without moving them, and the notes in triplets.
        if (summary.ends_snapped > 0)
            out << ", " << summary.ends_snapped << (summary.ends_snapped == 1 ? " end" : " ends")
                << " a little early taken for the grid";
        if (summary.triplet_notes > 0) out << ", " << summary.triplet_notes << " in triplets";
        if (summary.grace_notes > 0)
            out << ", " << summary.grace_notes
                << (summary.grace_notes == 1 ? " grace note" : " grace notes");
        out << "\n";
    }
    return all_done ? 0 : 1;
}
