// Runs every file given, or every file of every folder given, through the fuzz target's
// check; for the tests, which replay the committed corpus in every build.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace {

// Turns each argument into a list of paths, reads each path whole into memory and hands the bytes
// to fuzz_check, the function the fuzzer's entry also calls. A fault is printed and counted
// instead of ending the run, so the remaining files still get their turn. The two counts kept in
// main decide the exit code.
bool replay_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) data.insert(data.end(), chunk, chunk + got);
    close(fd);
    if (const char* fault = fuzz_check(data.data(), data.size())) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), fault);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int files = 0;
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            std::fprintf(stderr, "%s: not found\n", argv[i]);
            ++failed;
            continue;
        }
        std::vector<std::string> paths;
        if (S_ISDIR(st.st_mode)) {
            DIR* dir = opendir(argv[i]);
            while (dirent* e = dir ? readdir(dir) : nullptr) {
                // Leaves out the entries . and .. that readdir returns, and every other name with
                // a leading dot.
                if (e->d_name[0] != '.') paths.push_back(std::string(argv[i]) + "/" + e->d_name);
            }
            if (dir) closedir(dir);
        } else {
            paths.push_back(argv[i]);
        }
        for (const auto& path : paths) {
            ++files;
            if (!replay_file(path)) ++failed;
        }
    }
    std::printf("%d files replayed, %d faults\n", files, failed);
    // A run that replayed nothing fails as well, so an empty corpus folder cannot pass for a
    // success.
    return files > 0 && failed == 0 ? 0 : 1;
}
