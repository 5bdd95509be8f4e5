// The scratch folder of a run and the copies in it.
#include "scratch_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "output_file.h"
#include "stream_contents.h"

namespace {

// A private folder for a copy of standard input and a stream file bound for standard
// output, named in fixed buffers so that a signal handler can remove them.
char scratch_folder[PATH_MAX];
// Standard input is held in memory before it is copied: no input the converter reads comes
// near this.
constexpr size_t largest_input = size_t{64} << 20;
char scratch_paths[2][PATH_MAX];

const char* scratch_file(int which, const char* leaf) {
    if (scratch_folder[0] == 0 && !make_scratch_folder(scratch_folder, sizeof scratch_folder))
        return nullptr;
    const std::string path = std::string(scratch_folder) + "/" + leaf;
    if (path.size() >= sizeof scratch_paths[which]) return nullptr;
    std::memcpy(scratch_paths[which], path.c_str(), path.size() + 1);
    return scratch_paths[which];
}

// The file's whole contents into the scratch folder: for standard input, and for a pipe
// or device, which the converter cannot seek in.
bool copy_to_scratch(const std::string& input, std::string& copy, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!read_whole_file(input, bytes, error, largest_input)) return false;
    const char* path = scratch_file(0, "input");
    if (path == nullptr) {
        error = std::string("no temporary folder: ") + std::strerror(errno);
        return false;
    }
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!write_output_file(path, data, error)) return false;
    copy = path;
    return true;
}

}  // namespace

bool seekable_source(const std::string& input, std::string& source, std::string& error) {
    source = input;
    struct stat st;
    if (input == "-" ||
        (stat(input.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
        return copy_to_scratch(input, source, error);
    return true;
}

const char* scratch_output(const char* leaf) {
    return scratch_file(1, leaf);
}

void remove_scratch_files() {
    if (scratch_folder[0] == 0) return;
    for (const char* path : scratch_paths)
        if (path[0] != 0) unlink(path);
    rmdir(scratch_folder);
}
