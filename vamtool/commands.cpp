// What the commands share: reading the stream file and reporting its problems.
#include "commands.h"

#include <ostream>

bool load_stream(const std::string& path, StreamContents& contents, std::ostream& err) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_whole_file(path, bytes, error)) {
        err << "vamtool: " << path << ": cannot read: " << error << "\n";
        return false;
    }
    contents = read_stream_contents(bytes);
    return true;
}

void report_problems(const std::string& path, const StreamContents& contents, std::ostream& err) {
    for (const std::string& problem : contents.problems)
        err << "vamtool: " << path << ": damaged stream file: " << problem << "\n";
}

std::string left_out(int slot, int count) {
    return "staff " + std::to_string(slot + 1) + ": " + std::to_string(count) +
           (count == 1 ? " note" : " notes") +
           " outside the MIDI range of notes and times left out";
}
