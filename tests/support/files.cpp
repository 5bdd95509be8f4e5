/*
 * Gives tests a scratch folder tied to the life of an object, and moves whole files in and out of
 * memory. The byte and text functions share one reader and one writer. File failures come back as
 * empty data or false, while a folder that cannot be created throws.
 */
#include "files.h"

#include <stdlib.h>

#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

ScratchDir::ScratchDir(std::string_view prefix, Mode mode) {
    std::string pattern = (fs::temp_directory_path() / prefix).string() + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    path_ = pattern;
    if (mode == enter) {
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Leaves the folder before it is removed. Errors go into a code because a destructor must not
    // throw.
    if (!previous_.empty()) fs::current_path(previous_, ignored);
    // A test may leave entries without write or search permission.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Changing permissions follows links, so links are skipped to leave targets outside the
        // folder alone.
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

namespace {

template <typename Text>
Text read_whole(const fs::path& path) {
    Text data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return data;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    return data;
}

bool write_whole(const fs::path& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    // Closing flushes buffered data, so a full disk may show only here. fclose stands first so
    // that the file is closed even after a short write.
    return std::fclose(f) == 0 && written;
}

}  // namespace

Bytes read_bytes(const fs::path& path) {
    return read_whole<Bytes>(path);
}

std::string read_text(const fs::path& path) {
    return read_whole<std::string>(path);
}

bool write_bytes(const fs::path& path, const Bytes& bytes) {
    return write_whole(path, bytes.data(), bytes.size());
}

bool write_text(const fs::path& path, std::string_view text) {
    return write_whole(path, text.data(), text.size());
}

std::string shell_quoted(std::string_view text) {
    std::string word = "'";
    // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    for (const char ch : text) word += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return word + "'";
}
