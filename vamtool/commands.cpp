// What the commands share: reading the stream file and reporting its problems.
#include "commands.h"

#include <ostream>

// The path serves as the name in messages too; the longer form keeps the two apart for a copy that
// is read under another path.
bool load_stream(const std::string& path, StreamContents& contents, std::ostream& err) {
    return load_stream(path, path, contents, err);
}

bool load_stream(const std::string& path, const std::string& name, StreamContents& contents,
                 std::ostream& err) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_whole_file(path, bytes, error)) {
        err << "vamtool: " << shown_name(name) << ": cannot read: " << error << "\n";
        return false;
    }
    // Damage does not fail the load: the problems stay in the contents for report_problems, and
    // only bytes that are no stream file at all give false.
    contents = read_stream_contents(bytes);
    if (contents.not_a_stream_file) {
        err << "vamtool: " << shown_name(name) << ": not a stream file";
        if (!contents.looks_like.empty()) err << " (it is " << contents.looks_like << ")";
        err << "\n";
        return false;
    }
    return true;
}

void report_problems(const std::string& path, const StreamContents& contents, std::ostream& err) {
    for (const std::string& problem : contents.problems)
        err << "vamtool: " << shown_name(path) << ": damaged stream file: " << problem << "\n";
}

// The two results are independent: a damaged file can still give ok, so its output is written and
// the run fails afterwards. The damage text stays empty, because the runner would otherwise tell
// the problems a second time.
Made made_output(Built& built, const StreamContents& contents, const std::string& shown,
                 std::ostream& err) {
    for (const std::string& w : built.warnings) err << "vamtool: " << shown << ": " << w << "\n";
    Made made;
    made.ok = built.ok;
    made.bytes = std::move(built.bytes);
    made.damaged = !contents.problems.empty();
    return made;
}

// Slots count from 0 and staves from 1: slot 2 with count 1 gives "staff 3: 1 note outside ...".
std::string left_out(int slot, int count) {
    return "staff " + std::to_string(slot + 1) + ": " + std::to_string(count) +
           (count == 1 ? " note" : " notes") +
           " outside the MIDI range of notes and times left out";
}
