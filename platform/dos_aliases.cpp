// The aliases of long host names: made as the directory search lists the names, kept in a
// fixed table for the names typed afterwards.
#include "dos_aliases.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "dos_directory.h"
#include "dos_names.h"

namespace dos_layer {

namespace {

// An extension longer than this leaves no room for a first character, "~" and a digit: such
// a name is taken as having none.
constexpr size_t longest_extension = list_cell_length - 3;
constexpr int alias_capacity = 128;
constexpr int host_name_size = 256;  // a host name with its terminator, as getdents gives it

struct Alias {
    char base[name_field_length + 1];      // the part before the extension, as listed
    char extension[list_cell_length + 1];  // with its dot, as listed; may be empty
    char host[host_name_size];             // the long host name
    size_t host_base_length;               // its bytes before the extension
};

struct AliasTable {
    bool valid = false;  // made for the folder `device` and `inode`
    dev_t device = 0;
    ino_t inode = 0;
    int count = 0;
    Alias entries[alias_capacity];
};

AliasTable table;
DirectoryReader folder_reader;   // the real names of the folder, for a clash
DirectoryReader listing_reader;  // a listing made for a typed name

// Where the extension of a name starts (at its last dot, not the first character), or
// `length` when it has none worth keeping.
size_t extension_start(const char* name, size_t length) {
    for (size_t i = length; i-- > 1;) {
        if (name[i] == '.') return length - i <= longest_extension ? i : length;
    }
    return length;
}

// True for a character that a name field takes and a typed name may hold: not a control
// glyph, nor one from CP437 200 up (box glyphs, Greek letters, ß, µ, the small square that
// stands for a character CP437 lacks), which no key gives, nor one DOS refuses in names.
bool typed_back(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7F && u < 200 && std::strchr("\\/:*?\"<>|", c) == nullptr;
}

// A character as an alias holds it: one that a name field could not give back, and the
// dot, is "_".
char typable(char c) {
    return typed_back(c) && c != '.' ? c : '_';
}

// True when every character of the listed name can be typed back.
bool typable_name(const char* shown, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (!typed_back(shown[i])) return false;
    }
    return true;
}

bool same_bytes(const char* a, size_t a_length, const char* b, size_t b_length) {
    return a_length == b_length && std::memcmp(a, b, a_length) == 0;
}

// True when `base` (an alias's part before the extension) or the whole `alias` is a real
// name of the folder, or the part before the extension of one.
bool clashes_with_a_real_name(const char* base, size_t base_length, const char* alias) {
    if (!open_directory(folder_reader, ".")) return false;
    bool clash = false;
    unsigned char type;
    const char* name;
    static char seen[host_name_size];
    while (!clash && (name = next_entry(folder_reader, &type)) != nullptr) {
        const size_t length = std::strlen(name);
        if (length >= sizeof seen) continue;
        program_name(name, length, seen);
        const size_t seen_length = std::strlen(seen);
        size_t dot = seen_length;
        for (size_t i = seen_length; i-- > 1;) {
            if (seen[i] == '.') {
                dot = i;
                break;
            }
        }
        seen[dot] = '\0';
        clash = same_without_case(seen, base, base_length);
        seen[dot] = dot < seen_length ? '.' : '\0';
        clash = clash || same_without_case(seen, alias, std::strlen(alias));
    }
    close_directory(folder_reader);
    return clash;
}

// True when an alias of this listing already has `base` for another long base.
bool taken(const char* base, size_t base_length, const char* host, size_t host_base_length) {
    for (int i = 0; i < table.count; ++i) {
        const Alias& a = table.entries[i];
        if (!same_without_case(a.base, base, base_length)) continue;
        return !same_bytes(a.host, a.host_base_length, host, host_base_length);
    }
    return false;
}

// The folder the table was made for is the current one.
bool table_is_current() {
    struct stat st;
    return table.valid && stat(".", &st) == 0 && st.st_dev == table.device &&
           st.st_ino == table.inode;
}

// Lists every file of the current folder, as a search for "*.*" would, to make its aliases.
void list_every_file() {
    start_alias_listing();
    if (!open_directory(listing_reader, ".")) return;
    unsigned char type;
    const char* name;
    static char shown[host_name_size];
    char listed[list_cell_length + 1];
    while ((name = next_entry(listing_reader, &type)) != nullptr) {
        if (name[0] == '.') continue;
        if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) continue;
        struct stat st;
        if (fstatat(listing_reader.fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        const size_t length = std::strlen(name);
        if (length >= sizeof shown) continue;
        program_name(name, length, shown);
        listed_name(name, shown, listed);
    }
    close_directory(listing_reader);
}

}  // namespace

size_t alias_name(const char* shown, size_t length, unsigned number, char* out) {
    const size_t extension = extension_start(shown, length);
    const size_t extension_length = length - extension;
    size_t digits = 1;
    for (unsigned n = number; n >= 10; n /= 10) ++digits;
    const size_t before_extension = list_cell_length - extension_length < name_field_length
                                        ? list_cell_length - extension_length
                                        : name_field_length;
    if (number == 0 || before_extension < digits + 2) return 0;
    // A short name's whole base.
    size_t first = before_extension - 1 - digits;
    if (extension < first) first = extension;
    if (first == 0) return 0;
    size_t at = 0;
    for (size_t i = 0; i < first; ++i) out[at++] = typable(shown[i]);
    out[at++] = '~';
    for (size_t d = digits; d-- > 0;) {
        unsigned n = number;
        for (size_t k = 0; k < d; ++k) n /= 10;
        out[at++] = static_cast<char>('0' + n % 10);
    }
    const size_t base_length = at;
    if (extension_length > 0) {
        out[at++] = '.';
        for (size_t i = extension + 1; i < length; ++i) out[at++] = typable(shown[i]);
    }
    out[at] = '\0';
    return base_length;
}

void start_alias_listing() {
    table.count = 0;
    struct stat st;
    table.valid = stat(".", &st) == 0;
    table.device = table.valid ? st.st_dev : 0;
    table.inode = table.valid ? st.st_ino : 0;
}

void listed_name(const char* host, const char* shown, char* out) {
    const size_t length = std::strlen(shown);
    if (length <= list_cell_length && typable_name(shown, length)) {
        std::memcpy(out, shown, length + 1);
        return;
    }
    // The host name's extension starts at its last dot when the listed one has one.
    const size_t host_length = std::strlen(host);
    size_t host_base_length = host_length;
    if (extension_start(shown, length) < length) {
        while (host[host_base_length] != '.') --host_base_length;
    }
    if (host_length < host_name_size && table.count < alias_capacity) {
        char alias[list_cell_length + 1];
        for (unsigned number = 1; number < 1000; ++number) {
            const size_t base_length = alias_name(shown, length, number, alias);
            if (base_length == 0) break;
            if (taken(alias, base_length, host, host_base_length) ||
                clashes_with_a_real_name(alias, base_length, alias)) {
                continue;
            }
            Alias& a = table.entries[table.count++];
            std::memcpy(a.base, alias, base_length);
            a.base[base_length] = '\0';
            std::memcpy(a.extension, alias + base_length, std::strlen(alias + base_length) + 1);
            std::memcpy(a.host, host, host_length + 1);
            a.host_base_length = host_base_length;
            std::memcpy(out, alias, std::strlen(alias) + 1);
            return;
        }
    }
    // No alias: a short name as it is, a long one's beginning and "~" to show that the
    // name goes on.
    if (length <= list_cell_length) {
        std::memcpy(out, shown, length + 1);
        return;
    }
    std::memcpy(out, shown, list_cell_length - 1);
    out[list_cell_length - 1] = '~';
    out[list_cell_length] = '\0';
}

bool alias_host_name(const char* typed, char* out, size_t size) {
    if (std::strchr(typed, '\\') != nullptr || std::strchr(typed, '/') != nullptr) return false;
    if (!table_is_current()) list_every_file();
    const size_t length = std::strlen(typed);
    size_t dot = length;
    for (size_t i = length; i-- > 1;) {
        if (typed[i] == '.') {
            dot = i;
            break;
        }
    }
    for (int i = 0; i < table.count; ++i) {
        const Alias& a = table.entries[i];
        if (!same_without_case(a.base, typed, dot)) continue;
        const char* extension = typed + dot;
        if (same_without_case(a.extension, extension, length - dot)) {
            // The listed name itself.
            const size_t host_length = std::strlen(a.host);
            if (host_length + 1 > size) return false;
            std::memcpy(out, a.host, host_length + 1);
            return true;
        }
        // The long base with the typed extension, in the host's form.
        static char host_extension[path_size];
        host_extension[0] = '\0';
        if (length > dot && !translate_name(extension, host_extension)) return false;
        const size_t extension_length = std::strlen(host_extension);
        if (a.host_base_length + extension_length + 1 > size) return false;
        std::memcpy(out, a.host, a.host_base_length);
        std::memcpy(out + a.host_base_length, host_extension, extension_length + 1);
        return true;
    }
    return false;
}

}  // namespace dos_layer
