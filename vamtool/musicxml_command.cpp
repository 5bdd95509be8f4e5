// musicxml: the command around the notation engine: the settings and parts of a stream
// file, the file to write (plain or compressed) and the line a file.
#include "musicxml_command.h"

#include <sys/stat.h>
#include <zip.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstring>
#include <ostream>

#include "batch_convert.h"
#include "commands.h"
#include "conversion_pass.h"
#include "loaded_libraries.h"
#include "midi_file.h"
#include "notation_settings.h"
#include "output_file.h"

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

// The compressed form: a zip container with the score and the container file naming it.
bool compressed(const std::string& xml, std::string& bytes, std::string& error) {
    if (!zip_library_loaded(error)) return false;
    static const char mimetype[] = "application/vnd.recordare.musicxml";
    static const char container[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<container>\n  <rootfiles>\n"
        "    <rootfile full-path=\"score.musicxml\" "
        "media-type=\"application/vnd.recordare.musicxml+xml\"/>\n"
        "  </rootfiles>\n</container>\n";
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* archive_source = zip_source_buffer_create(nullptr, 0, 0, &ze);
    zip_t* archive =
        archive_source ? zip_open_from_source(archive_source, ZIP_TRUNCATE, &ze) : nullptr;
    if (archive == nullptr) {
        error = zip_error_strerror(&ze);
        if (archive_source) zip_source_free(archive_source);
        zip_error_fini(&ze);
        return false;
    }
    zip_source_keep(archive_source);
    struct Entry {
        const char* name;
        const void* data;
        size_t size;
        bool stored;
    };
    const Entry entries[] = {
        {"mimetype", mimetype, sizeof mimetype - 1, true},
        {"META-INF/container.xml", container, sizeof container - 1, false},
        {"score.musicxml", xml.data(), xml.size(), false},
    };
    bool ok = true;
    for (const Entry& e : entries) {
        zip_source_t* source = zip_source_buffer(archive, e.data, e.size, 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, e.name, source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source) zip_source_free(source);
            ok = false;
            break;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    }
    if (!ok || zip_close(archive) != 0) {
        error = zip_strerror(archive);
        zip_discard(archive);
        zip_source_free(archive_source);
        return false;
    }
    bytes.clear();
    zip_stat_t st;
    if (zip_source_stat(archive_source, &st) == 0 && zip_source_open(archive_source) == 0) {
        bytes.resize(static_cast<size_t>(st.size));
        const zip_int64_t got = zip_source_read(archive_source, bytes.data(), st.size);
        zip_source_close(archive_source);
        ok = got == static_cast<zip_int64_t>(st.size);
    } else {
        ok = false;
    }
    if (!ok) error = "cannot read back the compressed score";
    zip_source_free(archive_source);
    return ok;
}

// The part names of a stream file: the stored name, or "Staff N" when it has none (as a
// staff past the 24 slots never has).
std::string part_name(const StreamHeader& h, int slot) {
    std::string name = slot < 24 ? name_from_cp437(h.staff_names[slot], 7) : std::string();
    return name.empty() ? "Staff " + std::to_string(slot + 1) : name;
}

// The clef of a staff: the stored one, or the treble clef for a staff whose byte names
// none and for a staff past the 24 slots, which has no byte.
uint8_t part_clef(const StreamHeader& h, int slot) {
    return slot < 24 && clef_name_of(h.staff_clefs[slot]) ? h.staff_clefs[slot] : uint8_t{'t'};
}

bool pairs_with_next(const StreamHeader& h, int slot) {
    if (slot + 1 >= 24) return false;
    const uint8_t* a = h.staff_names[slot];
    const uint8_t* b = h.staff_names[slot + 1];
    return a[7] == '1' && b[7] == '2' && std::memcmp(a, b, 7) == 0 && h.staff_clefs[slot] != 'd' &&
           h.staff_clefs[slot + 1] != 'd';
}

// The pass's notes for a score: each row's notes, all of them (those past the note pool
// through the overflow), on the row's staves.
class ScoreSink : public NoteSink, public NoteOverflow {
  public:
    ScoreSink(Conversion& c, int16_t handle) : c_(c), handle_(handle) {}
    bool begin(const StreamHeader& header, const int16_t* track_staves) override {
        header_ = header;
        std::copy(track_staves, track_staves + max_tracks, staves_);
        return true;
    }
    void note(int16_t pitch, int32_t start, int32_t duration) override {
        overflow_.push_back({pitch, start, duration});
    }
    void row(int r, const NoteLists& notes) override {
        std::vector<StreamNote>* upper = nullptr;
        std::vector<StreamNote>* lower = nullptr;
        if (staves_[r] > 0) {
            rows_[r].resize(static_cast<size_t>(staves_[r]));
            upper = &rows_[r][0];
            lower = staves_[r] == 2 ? &rows_[r][1] : upper;
        }
        auto take = [&](const StreamNote& n) {
            if (upper != nullptr) (n.pitch >= 0 ? upper : lower)->push_back(n);
        };
        if (c_.kind == InputKind::midi_file) {
            // The MIDI reader hands over every note of a row on request: its track is read
            // again for them.
            if (upper != nullptr) {
                each_midi_row_note(
                    c_, handle_, r,
                    [](void* self, int16_t pitch, int32_t start, int32_t duration) {
                        static_cast<ScoreSink*>(self)->note(pitch, start, duration);
                    },
                    this);
            }
        } else {
            for (const NoteNode* n = notes.list_head.next; n != nullptr; n = n->next)
                take({n->pitch, n->start, n->duration});
        }
        for (const StreamNote& n : overflow_) take(n);
        overflow_.clear();
    }
    bool end(bool input_complete) override { return input_complete; }

    StreamHeader header_{};
    int16_t staves_[max_tracks] = {};
    std::vector<std::vector<std::vector<StreamNote>>> rows_ =
        std::vector<std::vector<std::vector<StreamNote>>>(max_tracks);

  private:
    Conversion& c_;
    int16_t handle_;
    std::vector<StreamNote> overflow_;  // the notes past the pool, or a MIDI row's notes
};

// The score of a pass: a part per row with staves, named as the track table names it.
ScoreSummary pass_score(const Conversion& c, ScoreSink& sink, const std::string& title,
                        const ScoreSettings& base, bool tempo_given, const ScoreOutput& out) {
    ScoreSettings s = base;
    const StreamHeader& h = sink.header_;
    s.title = title;
    s.beat = h.beat;
    s.key_signature = h.key_signature;
    s.numerator = h.time_numerator;
    s.denominator = h.time_denominator;
    s.bars_per_line = h.bars_per_line;
    s.staves_per_page = h.staves_per_page;
    if (!tempo_given && c.kind == InputKind::midi_file && c.midi.tempo_at_zero != 0)
        s.tempo = 60e6 / c.midi.tempo_at_zero;
    std::vector<ScorePart> parts;
    int slot = 0;
    for (int r = 0; r < max_tracks; ++r) {
        const int staves = sink.staves_[r];
        if (staves <= 0) continue;
        std::string name = name_from_cp437(c.track_records[r].bytes, sizeof(TrackRecord));
        if (name.empty()) name = "Track " + std::to_string(r + 1);
        auto clef = [&](int at) { return at < 24 ? h.staff_clefs[at] : uint8_t{'t'}; };
        const uint8_t first = clef(slot);
        const uint8_t second = staves == 2 ? clef(slot + 1) : 0;
        auto staff = [&](uint8_t letter, int index) {
            ScoreStaff st;
            st.clef = letter;
            st.notes = std::move(sink.rows_[r][static_cast<size_t>(index)]);
            return st;
        };
        ScorePart part;
        part.name = name;
        part.staves.push_back(staff(first, 0));
        if (staves == 2 && first != 'd' && second != 'd') {
            part.staves.push_back(staff(second, 1));
            parts.push_back(std::move(part));
        } else if (staves == 2) {
            parts.push_back(std::move(part));
            ScorePart lower;
            lower.name = name;
            lower.staves.push_back(staff(second, 1));
            parts.push_back(std::move(lower));
        } else {
            parts.push_back(std::move(part));
        }
        slot += staves;
    }
    return write_score(s, parts, out);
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

ScoreSummary stream_score(StreamContents& c, const std::string& title, const ScoreSettings& base,
                          const ScoreOutput& out) {
    ScoreSettings s = base;
    const StreamHeader& h = c.header;
    s.title = title;
    if (!c.header_complete()) {
        ScoreSummary none;
        none.warnings.push_back("no score without the whole header");
        return none;
    }
    s.beat = h.beat;
    s.key_signature = h.key_signature;
    s.numerator = h.time_numerator;
    s.denominator = h.time_denominator;
    s.bars_per_line = h.bars_per_line > 0 ? h.bars_per_line : 0;
    s.staves_per_page = h.staves_per_page > 0 ? h.staves_per_page : 0;

    // Every list the file holds: those past the 24 slots, which have no stored name or
    // clef, as parts of their own named "Staff N" in the treble clef.
    std::vector<ScorePart> parts;
    for (size_t i = 0; i < c.staves.size(); ++i) {
        const int slot = c.staves[i].slot;
        ScorePart part;
        part.name = part_name(h, slot);
        part.staves.push_back({part_clef(h, slot), std::move(c.staves[i].notes)});
        if (pairs_with_next(h, slot) && i + 1 < c.staves.size() &&
            c.staves[i + 1].slot == slot + 1) {
            part.staves.push_back({part_clef(h, slot + 1), std::move(c.staves[i + 1].notes)});
            ++i;
        }
        parts.push_back(std::move(part));
    }
    return write_score(s, parts, out);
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
                        ScoreSink sink(c, handle);
                        c.overflow = &sink;
                        const bool complete = run_notes(c, handle, sink);
                        c.overflow = nullptr;
                        if (!complete) return std::string("cannot read the whole input");
                        summary = pass_score(c, sink, title, base, r.tempo > 0, output);
                        return std::string();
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
            if (written && !compressed(xml, zipped, error)) {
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
            << summary.merged << " merged)\n";
    }
    return all_done ? 0 : 1;
}
