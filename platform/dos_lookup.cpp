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

// The length of a name's base: the part before its last dot (not a first character).
size_t base_length(const char* name, size_t length) {
    for (size_t i = length; i-- > 1;) {
        if (name[i] == '.') return i;
    }
    return length;
}

// Appends the entry `part` (of `part_length` bytes) of the directory `path` (of `length`
// bytes): as typed when it exists, else the entry matching it without regard to case,
// comparing names as the programs see them (a host name that cannot be typed matches none).
// With `one_base`, such a match counts only when the folder holds no entry of another base
// that matches the wanted base without regard to case (NameUse::output).
// missing: neither exists, and `part` is appended as typed.
Step append_entry(char* path, size_t& length, const char* part, size_t part_length, bool one_base) {
    const size_t directory_length = length;
    if (!append_component(path, length, part, part_length)) return Step::failed;
    if (entry_exists(path)) return Step::found;
    static char wanted[path_size];
    static char seen[path_size];
    static char match[path_size];
    static char base[path_size];  // the host base of the first entry of the wanted base
    program_name(part, part_length, wanted);
    const size_t wanted_length = std::strlen(wanted);
    const size_t wanted_base = base_length(wanted, wanted_length);
    path[directory_length] = '\0';
    const bool opened = open_directory(lookup_reader, directory_length ? path : ".");
    bool matched = false, other_base = false;
    size_t first_base = 0;
    bool any_base = false;
    unsigned char type;
    const char* entry;
    while (opened && (entry = next_entry(lookup_reader, &type)) != nullptr) {
        const size_t entry_length = std::strlen(entry);
        if (entry_length >= path_size || !program_name(entry, entry_length, seen)) continue;
        if (!matched && same_without_case(seen, wanted, wanted_length)) {
            std::memcpy(match, entry, entry_length + 1);
            matched = true;
            if (!one_base) break;
        }
        if (!one_base) continue;
        // Compared as the programs see them, the bases; told apart by their host bytes.
        const size_t seen_length = std::strlen(seen);
        const size_t seen_base = base_length(seen, seen_length);
        seen[seen_base] = '\0';
        if (!same_without_case(seen, wanted, wanted_base)) continue;
        const size_t host_base = base_length(entry, entry_length);
        if (!any_base) {
            std::memcpy(base, entry, host_base);
            first_base = host_base;
            any_base = true;
        } else if (host_base != first_base || std::memcmp(base, entry, host_base) != 0) {
            other_base = true;
        }
    }
    close_directory(lookup_reader);
    if (other_base) matched = false;
    length = directory_length;
    const bool appended = matched ? append_component(path, length, match, std::strlen(match))
                                  : append_component(path, length, part, part_length);
    if (!appended) return Step::failed;
    return matched ? Step::found : Step::missing;
}

// A DOS name without a directory part.
bool single_component(const char* name) {
    return std::strchr(name, '\\') == nullptr && std::strchr(name, '/') == nullptr;
}

}  // namespace

Lookup resolve_name(const char* name, char* path, NameUse use) {
    static char typed[path_size];
    if (!translate_name(name, typed)) return Lookup::failed;
    if (entry_exists(typed) || use == NameUse::exact) {
        std::memcpy(path, typed, std::strlen(typed) + 1);
        return entry_exists(typed) ? Lookup::found : Lookup::last_missing;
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
        const bool one_base = last && use == NameUse::output;
        Step step = append_entry(path, length, part, part_length, one_base);
        if (step == Step::missing && last && single_component(name)) {
            // A name of the current folder may be an alias of a long name.
            static char host[path_size];
            if (alias_host_name(name, host, sizeof host)) {
                length = directory_length;
                path[length] = '\0';
                step = append_entry(path, length, host, std::strlen(host), one_base);
            }
        }
        if (step == Step::failed) return Lookup::failed;
        if (step == Step::missing) return last ? Lookup::last_missing : Lookup::failed;
        part = rest;
    }
}

}  // namespace dos_layer
