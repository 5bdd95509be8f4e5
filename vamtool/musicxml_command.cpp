// musicxml: the command around the notation engine: the settings and parts of a stream
// file, the file to write (plain or compressed) and the line a file.
#include "musicxml_command.h"

#include <sys/stat.h>
#include <zip.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstring>
#include <ostream>

#include "commands.h"
#include "output_file.h"
#include "settings_screen.h"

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

// The part names of a stream file: the stored name, or "Staff N" when it has none.
std::string part_name(const StreamHeader& h, int slot) {
    std::string name = name_from_cp437(h.staff_names[slot], 7);
    return name.empty() ? "Staff " + std::to_string(slot + 1) : name;
}

bool pairs_with_next(const StreamHeader& h, int slot) {
    if (slot + 1 >= 24) return false;
    const uint8_t* a = h.staff_names[slot];
    const uint8_t* b = h.staff_names[slot + 1];
    return a[7] == '1' && b[7] == '2' && std::memcmp(a, b, 7) == 0 && h.staff_clefs[slot] != 'd' &&
           h.staff_clefs[slot + 1] != 'd';
}

}  // namespace

void add_musicxml_options(CLI::App& command, MusicxmlRequest& r) {
    command.add_option("INPUT", r.inputs, "stream files (.str)")->required();
    command.add_option("-o,--output", r.output,
                       "MusicXML file to write, for a single input; NAME.mxl writes the "
                       "compressed form");
    command
        .add_option("--grid", r.grid,
                    "auto, 4, 8, 16, 32 or 64: the 1/N note starts and ends "
                    "are rounded to (default auto)")
        ->check(CLI::IsMember({"auto", "4", "8", "16", "32", "64"}));
    command
        .add_option("--tempo", r.tempo,
                    "beats per minute, the beat being the score's (default 120)")
        ->check(CLI::Range(lowest_tempo, highest_tempo));
}

ScoreSummary stream_score(const StreamContents& c, const std::string& title,
                          const ScoreSettings& base, std::string& out) {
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

    std::vector<ScorePart> parts;
    size_t beyond_slots = 0;
    for (size_t i = 0; i < c.staves.size(); ++i) {
        const int slot = c.staves[i].slot;
        if (slot >= 24) {
            ++beyond_slots;
            continue;
        }
        ScorePart part;
        part.name = part_name(h, slot);
        const uint8_t clef = clef_name_of(h.staff_clefs[slot]) ? h.staff_clefs[slot] : 't';
        part.staves.push_back({clef, c.staves[i].notes});
        if (pairs_with_next(h, slot) && i + 1 < c.staves.size() &&
            c.staves[i + 1].slot == slot + 1) {
            const uint8_t lower =
                clef_name_of(h.staff_clefs[slot + 1]) ? h.staff_clefs[slot + 1] : 't';
            part.staves.push_back({lower, c.staves[i + 1].notes});
            ++i;
        }
        parts.push_back(std::move(part));
    }
    ScoreSummary summary = write_score(s, parts, out);
    if (beyond_slots > 0)
        summary.warnings.insert(
            summary.warnings.begin(),
            std::to_string(beyond_slots) + " note lists beyond the 24 staff slots left out");
    return summary;
}

int write_musicxml_files(const MusicxmlRequest& r, std::ostream& out, std::ostream& err) {
    if (!r.output.empty() && r.inputs.size() != 1) {
        err << "vamtool musicxml: -o names the score of a single input\n";
        return 2;
    }
    ScoreSettings base;
    base.grid = grid_of(r.grid);
    if (r.tempo > 0) base.tempo = r.tempo;
    bool all_done = true;
    for (const std::string& input : r.inputs) {
        StreamContents c;
        if (!load_stream(input, c, err)) {
            all_done = false;
            continue;
        }
        report_problems(input, c, err);
        if (!c.problems.empty()) all_done = false;
        const std::string target = r.output.empty() ? beside(input, ".musicxml") : r.output;
        std::string title = input.substr(input.rfind('/') + 1);
        std::string xml;
        const ScoreSummary summary = stream_score(c, title, base, xml);
        for (const std::string& w : summary.warnings)
            err << "vamtool: " << input << ": " << w << "\n";
        if (!summary.ok) {
            all_done = false;
            continue;
        }
        struct stat existing;
        if (r.output.empty() && lstat(target.c_str(), &existing) == 0) {
            err << "vamtool: " << target << ": exists; not replaced: name the output with -o\n";
            all_done = false;
            continue;
        }
        if (same_file(target, input)) {
            err << "vamtool: " << target << ": is the file being read; not replaced\n";
            all_done = false;
            continue;
        }
        std::string error;
        std::string zipped;
        const bool zip = ends_with_folded(target, ".mxl");
        if (zip && !compressed(xml, zipped, error)) {
            err << "vamtool: " << target << ": cannot compress: " << error << "\n";
            all_done = false;
            continue;
        }
        if (!write_output_file(target, zip ? zipped : xml, error)) {
            err << "vamtool: " << target << ": cannot write: " << error << "\n";
            all_done = false;
            continue;
        }
        out << target << ": " << summary.parts << (summary.parts == 1 ? " part, " : " parts, ")
            << summary.bars << (summary.bars == 1 ? " bar" : " bars") << ", grid "
            << grid_text(summary) << ", " << summary.notes
            << (summary.notes == 1 ? " note" : " notes") << " (" << summary.moved << " moved, "
            << summary.merged << " merged)\n";
    }
    return all_done ? 0 : 1;
}
