// convert: each input through the conversion pass (conversion_pass.h) that the
// converter's screens run, with the options in place of the fields, into a stream file;
// the runner (file_runner.h) takes the inputs in turn.
#include "batch_convert.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "conversion_pass.h"
#include "cp437.h"
#include "dos.h"
#include "file_names.h"
#include "file_runner.h"
#include "input_kinds.h"
#include "input_reader.h"
#include "output_file.h"
#include "scratch_copy.h"
#include "stream_contents.h"
#include "stream_file.h"

namespace {

// The settings a stream file was written with, for --verbose.
std::string settings_text(const StreamHeader& h, const TrackTable& t, bool from_existing) {
    std::string text = "  settings: key " + std::string(key_names[h.key_signature + 5]) +
                       ", beat " + beat_names[h.beat] + ", time " +
                       std::to_string(h.time_numerator) + "/" + std::to_string(h.time_denominator) +
                       ", " + std::to_string(h.bars_per_line) + " bars per line, " +
                       std::to_string(h.staves_per_page) + " staves per page" +
                       (from_existing ? " (from the stream file there)" : "") + "\n";
    for (int row = 0; row < max_tracks; ++row) {
        const int16_t first = t.clef1[row], second = t.clef2[row];
        if (first < 0 || first >= 4) continue;
        std::string name;
        for (int i = 0; i < 7 && t.track_names[row][i] != 0; ++i) {
            char glyph[4];
            name.append(glyph, static_cast<size_t>(cp437_to_utf8(t.track_names[row][i], glyph)));
        }
        text += "  row " + std::to_string(row + 1) + (name.empty() ? "" : " " + name) + ": " +
                clef_names[first];
        if (second >= 0 && second < 4) text += ", " + std::string(clef_names[second]);
        text += "\n";
    }
    return text;
}

// One input into one stream file through the conversion pass, as the screens run it, or
// with `last_step` into another output (which takes every note: none is said to be
// dropped). Empty when written, else the message.
std::string convert_one(const std::string& input, InputKind kind, const std::string& stream_name,
                        const Choices& choices, bool fresh, std::vector<std::string>& notices,
                        bool& dropped, std::string* verbose,
                        const PassLastStep* last_step = nullptr) {
    std::string input_dos, stream_dos;
    if (!dos_name_of(input, input_dos) || !dos_name_of(stream_name, stream_dos))
        return "a name the converter cannot use: one with \\ : * ? \" < > |, a control "
               "character, or a character outside its character set";
    const InputVariant& variant = input_variant(kind);

    // The program's state for one pass, fresh for every file.
    auto conversion = std::make_unique<Conversion>();
    Conversion& c = *conversion;
    c.kind = kind;
    NotationSettings settings;
    TrackTable tracks;

    // Read only: an input the user may read but not write converts.
    const int16_t handle = dos_open_read(input_dos.c_str());
    if (handle < 0) return variant.open_message;
    std::string failure;
    if (!accept_input_header(c, handle)) {
        failure = variant.version_message;
    } else {
        // The pass's steps, with the options where the screens have their fields; with
        // --fresh no stored settings.
        uint8_t stored[stream_header_size];
        const uint16_t stored_count =
            fresh ? 0 : read_stored_header(stream_dos.c_str(), stored, dos_open_output);
        const bool loaded = take_input(c, handle, settings, stored, stored_count);
        // What the screens tell before the settings screen.
        dropped = c.offers.rows_left_out > 0;
        if (c.offers.rows_left_out > 0)
            notices.push_back(std::to_string(c.offers.rows_left_out) + " more rows left out");
        for (int row = 0; row < max_tracks && last_step == nullptr; ++row)
            if (c.offers.notes_dropped[row] > 0) {
                dropped = true;
                notices.push_back("row " + std::to_string(row + 1) + ": " +
                                  std::to_string(c.offers.notes_dropped[row]) +
                                  " notes past 3000 dropped");
            }
        apply_settings(choices, settings);
        offer_clefs(tracks, c);
        apply_clefs(choices, tracks);
        if (!settle_stream_header(settings, tracks, c))
            failure = illegal_time_signature_message;
        else if (last_step != nullptr)
            failure = (*last_step)(c, handle, stream_dos);
        else if (!write_stream_file(c, handle, stream_dos.c_str(), dos_create_output))
            failure = "Cannot write stream file";
        else if (verbose != nullptr)
            *verbose = settings_text(c.stream_header, tracks, loaded);
    }
    dos_close(handle);
    return failure;
}

// The stream file of one input, for the runner: written by the pass (for standard output
// into the scratch folder, then copied there).
Made convert_input(const ConvertRequest& r, const Choices& choices, const OneFile& file,
                   std::ostream& err) {
    std::vector<std::string> notices;
    std::string failure;
    const std::optional<InputKind> kind = kind_of(file.source, file.input, notices, failure);
    const bool to_output = file.to_standard_output();
    const char* target = to_output ? scratch_output("output.str") : file.target.c_str();
    if (failure.empty() && target == nullptr)
        failure = std::string("no temporary folder: ") + std::strerror(errno);
    std::string settings;
    bool dropped = false;
    if (failure.empty())
        failure = convert_one(file.source, *kind, target, choices, r.fresh || to_output, notices,
                              dropped, r.verbose ? &settings : nullptr);
    for (const std::string& notice : notices)
        err << "vamtool: " << file.shown << ": " << notice << "\n";
    if (failure.empty() && to_output) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!read_whole_file(target, bytes, error) ||
            !write_standard_output(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error))
            failure = "standard output: cannot write: " + error;
        unlink(target);
    }
    Made made;
    if (!failure.empty()) {
        err << "vamtool: " << file.shown << ": " << failure << "\n";
        return made;
    }
    made.ok = made.written = true;
    made.summary = file.shown + " -> " + file.where() + "\n" + settings;
    made.damaged = dropped && r.strict;
    made.damage = "rows or notes left out (--strict)";
    return made;
}

}  // namespace

void add_convert_options(CLI::App& command, ConvertRequest& r) {
    command
        .add_option("INPUT", r.inputs,
                    "Texture songs (.sng), Texture patterns (.ptn) and Standard MIDI Files "
                    "(.mid, .midi, .kar, RMID), known by their contents; - for standard input")
        ->required();
    CLI::Option* output =
        command
            .add_option("-o,--output", r.output,
                        "stream file to write, for a single input; - for standard output")
            ->type_name("FILE");
    command
        .add_option("--output-dir", r.output_dir,
                    "folder for the stream files (made when missing), each named after its input")
        ->type_name("DIR")
        ->excludes(output);
    command.add_flag("--fresh", r.fresh,
                     "start from the settings offered, not from an existing stream file's");
    command.add_flag("--strict", r.strict,
                     "exit 1 when rows or notes of an input are left out (the stream file is "
                     "still written)");
    add_setting_options(command, r);
    command.footer(
        "Example: vamtool convert --beat dotted-quarter --time 6/8 --clefs 2=Treble,Bass "
        "--output-dir out *.sng *.mid");
}

std::string run_input_pass(const std::string& input, const std::string& stream_name,
                           const ConvertRequest& options, const PassLastStep& last_step,
                           std::vector<std::string>& notices) {
    std::string failure;
    const std::optional<InputKind> kind = kind_of(input, input, notices, failure);
    if (!kind) return failure;
    bool dropped = false;
    return convert_one(input, *kind, stream_name, choices_of(options), options.fresh, notices,
                       dropped, nullptr, &last_step);
}

int convert_files(const ConvertRequest& r, std::ostream& out, std::ostream& err) {
    // An existing stream file is replaced (its settings were read first); the DOS layer
    // refuses to write over the input.
    const OutputRules rules{.command = "convert",
                            .output_noun = "the stream file",
                            .extension = ".str",
                            .seeks_in_input = true};
    const Choices choices = choices_of(r);
    return run_files(
        {r.inputs, r.output, r.output_dir, r.progress}, rules,
        [&](const OneFile& file, std::ostream& told) {
            return convert_input(r, choices, file, told);
        },
        out, err);
}
