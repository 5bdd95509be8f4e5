// The lookup of a typed DOS name in the directories: as typed, else component by component
// without regard to case, else through an alias of a long name.
#include "dos_lookup.h"

#include <sys/stat.h>

#include <cstring>

#include "dos_aliases.h"
#include "dos_directory.h"
#include "dos_names.h"

namespace dos_layer {

namespace {

DirectoryReader lookup_reader;

bool entry_exists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

// Appends `part` (of `part_length` bytes) to the path of `length` bytes, with a separator.
bool append_component(char* path, size_t& length, const char* part, size_t part_length) {
    const bool separator = length > 0 && path[length - 1] != '/';
    if (length + separator + part_length + 1 > path_size) return false;
    if (separator) path[length++] = '/';
    std::memcpy(path + length, part, part_length);
    length += part_length;
    path[length] = '\0';
    return true;
}

enum class Step : uint8_t { found, missing, failed };

// Appends the entry `part` (of `part_length` bytes) of the directory `path` (of `length`
// bytes): as typed when it exists, else the entry matching it without regard to case,
// comparing names as the programs see them (a host name that cannot be typed matches none).
// missing: neither exists, and `part` is appended as typed.
Step append_entry(char* path, size_t& length, const char* part, size_t part_length) {
    const size_t directory_length = length;
    if (!append_component(path, length, part, part_length)) return Step::failed;
    if (entry_exists(path)) return Step::found;
    static char wanted[path_size];
    static char seen[path_size];
    program_name(part, part_length, wanted);
    const size_t wanted_length = std::strlen(wanted);
    path[directory_length] = '\0';
    const bool opened = open_directory(lookup_reader, directory_length ? path : ".");
    const char* match = nullptr;
    unsigned char type;
    while (opened && (match = next_entry(lookup_reader, &type)) != nullptr) {
        const size_t match_length = std::strlen(match);
        if (match_length < path_size && program_name(match, match_length, seen) &&
            same_without_case(seen, wanted, wanted_length)) {
            break;
        }
    }
    length = directory_length;
    bool appended;
    if (match != nullptr) {
        appended = append_component(path, length, match, std::strlen(match));
    } else {
        appended = append_component(path, length, part, part_length);
    }
    close_directory(lookup_reader);
    if (!appended) return Step::failed;
    return match != nullptr ? Step::found : Step::missing;
}

// A DOS name without a directory part.
bool single_component(const char* name) {
    return std::strchr(name, '\\') == nullptr && std::strchr(name, '/') == nullptr;
}

}  // namespace

Lookup resolve_name(const char* name, char* path) {
    static char typed[path_size];
    if (!translate_name(name, typed)) return Lookup::failed;
    if (entry_exists(typed)) {
        std::memcpy(path, typed, std::strlen(typed) + 1);
        return Lookup::found;
    }
    size_t length = 0;
    path[0] = '\0';
    if (typed[0] == '/') {
        path[0] = '/';
        path[1] = '\0';
        length = 1;
    }
    const char* part = typed;
    while (true) {
        while (*part == '/') ++part;
        if (*part == '\0') return Lookup::found;
        size_t part_length = 0;
        while (part[part_length] != '\0' && part[part_length] != '/') ++part_length;
        const char* rest = part + part_length;
        while (*rest == '/') ++rest;
        const bool last = *rest == '\0';

        const size_t directory_length = length;
        Step step = append_entry(path, length, part, part_length);
        if (step == Step::missing && last && single_component(name)) {
            // A name of the current folder may be an alias of a long name.
            static char host[path_size];
            if (alias_host_name(name, host, sizeof host)) {
                length = directory_length;
                path[length] = '\0';
                step = append_entry(path, length, host, std::strlen(host));
            }
        }
        if (step == Step::failed) return Lookup::failed;
        if (step == Step::missing) return last ? Lookup::last_missing : Lookup::failed;
        part = rest;
    }
}

}  // namespace dos_layer
