// The output folder of a run and the names used in it.
#include "output_folder.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ostream>

#include "file_names.h"

bool make_output_folder(const std::string& folder, std::ostream& err) {
    // Each folder on the way that is missing, the outermost first.
    struct stat st;
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (stat(part.c_str(), &st) != 0 && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            err << "vamtool: " << folder << ": cannot make the folder: " << std::strerror(errno)
                << "\n";
            return false;
        }
        if (end == std::string::npos) break;
    }
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        err << "vamtool: " << folder << ": not a folder\n";
        return false;
    }
    return true;
}

std::string in_folder(const std::string& folder, const std::string& name) {
    const size_t slash = name.rfind('/');
    return folder + "/" + (slash == std::string::npos ? name : name.substr(slash + 1));
}

namespace {

// Names compared without regard to case only: a hyphen and an underscore stay apart.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::string RunOutputs::writer_of(const std::string& name) const {
    for (const auto& [written, by] : written_)
        if (same_name(written, name)) return by;
    return "";
}

void RunOutputs::add(const std::string& name, const std::string& writer) {
    written_.emplace_back(name, writer);
}
