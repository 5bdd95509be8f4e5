// Input kinds by content: a MIDI or RMID header, the mark of a Texture file, the header
// of a stream file.
#include "input_kinds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "file_names.h"
#include "stream_contents.h"

namespace {

// The kinds the tool converts, and what they are called.
constexpr InputKind converted_kinds[] = {InputKind::texture_song, InputKind::texture_pattern,
                                         InputKind::midi_file};

const char* kind_name(InputKind kind) {
    return kind == InputKind::texture_song      ? "a Texture song"
           : kind == InputKind::texture_pattern ? "a Texture pattern"
                                                : "a MIDI file";
}

std::optional<InputKind> kind_by_extension(const std::string& input) {
    for (InputKind kind : converted_kinds)
        if (ends_with_folded(input, input_variant(kind).extension)) return kind;
    return std::nullopt;
}

// What the file's first bytes make it: a Standard MIDI File or RMID file by its header, a
// Texture file by the mark the converter accepts it by. Songs and patterns share that
// header: the extension tells them apart, else a file with a play list or an empty
// pattern is a song. `stream` is set for what reads as a stream file.
std::optional<InputKind> kind_by_content(const std::string& path, bool& stream) {
    stream = false;
    uint8_t b[254] = {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    ssize_t got;
    do got = read(fd, b, sizeof b);
    while (got < 0 && errno == EINTR);
    close(fd);
    const size_t n = got > 0 ? static_cast<size_t>(got) : 0;
    if (n >= 4 && std::memcmp(b, "MThd", 4) == 0) return InputKind::midi_file;
    if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "RMID", 4) == 0)
        return InputKind::midi_file;
    // A stream file's header: its values in the settings' tables (byte 0 may be 1 there).
    if (n == sizeof b) {
        const StreamContents c = read_stream_contents(std::vector<uint8_t>(b, b + n));
        if (c.unknown_header_values == 0) {
            stream = true;
            return std::nullopt;
        }
    }
    if (n < 32 || (b[30] != 0x54 && b[0] != 1)) return std::nullopt;
    if (const std::optional<InputKind> named = kind_by_extension(path))
        if (*named != InputKind::midi_file) return named;
    bool empty_pattern = false;
    for (int i = 18; i < 30; ++i) empty_pattern = empty_pattern || b[i] != 0;
    return b[5] != 0 || empty_pattern ? InputKind::texture_song : InputKind::texture_pattern;
}

}  // namespace

std::optional<InputKind> kind_of(const std::string& path, const std::string& shown,
                                 std::vector<std::string>& notices, std::string& failure) {
    bool stream = false;
    const std::optional<InputKind> content = kind_by_content(path, stream);
    const std::optional<InputKind> named = kind_by_extension(shown);
    if (content && named && *content != *named)
        notices.push_back(std::string(kind_name(*content)) + ", not " + kind_name(*named) +
                          " as its name says: converted as " + kind_name(*content));
    if (content) return content;
    // What the content does not show (a damaged file, one that cannot be read) the
    // converter reports in its own words.
    if (named && !stream) return named;
    failure = stream ? "a stream file: the converters write these, they do not read them"
                     : "not a Texture song, Texture pattern or MIDI file";
    return std::nullopt;
}

bool is_convertible(const std::string& input) {
    if (ends_with_folded(input, ".str")) return false;
    bool stream = false;
    return kind_by_content(input, stream).has_value() ||
           (!stream && kind_by_extension(input).has_value());
}
