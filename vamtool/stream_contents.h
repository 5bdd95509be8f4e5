// A stream file read back whole: its header, one note list per staff, and every way in
// which the file departs from what the converter writes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion.h"

struct StreamNote {
    int16_t pitch;
    int32_t start;
    int32_t duration;
    bool operator==(const StreamNote&) const = default;
};

struct StaffContents {
    int slot;  // staff number from 0; slots 0 to 23 have a name and clef in the header
    std::vector<StreamNote> notes;
    bool terminated = true;  // the list ended with its end mark
};

struct StreamContents {
    // Bytes of the header the file held (254 when complete); fields beyond are absent.
    int header_length = 0;
    StreamHeader header{};
    std::vector<StaffContents> staves;
    // Lists beyond the header's staff count that belong to staves cut off by the limit of
    // staves per page (the converter writes them, the header does not count them).
    int staves_beyond_count = 0;
    // Of those, the lists after the 24 staff slots: staves of later rows, which have no
    // stored name or clef.
    int staves_past_slots = 0;
    // What is wrong with the file, one sentence each; empty for an intact file.
    std::vector<std::string> problems;
    // Header values outside the settings' tables. From three on, the file is taken for
    // another kind of file rather than a damaged stream file.
    int unknown_header_values = 0;
    bool not_a_stream_file = false;
    std::string looks_like;  // "a Standard MIDI File", or "" when unknown

    bool has_field(int offset, int width) const { return offset + width <= header_length; }
    bool header_complete() const { return header_length >= 254; }
};

// Reads the stream file's bytes. Everything that can be read is kept; problems lists
// a short header, a list without its end mark, trailing bytes, more lists than staves,
// fewer lists than staves and header values that have no entry in the settings' tables.
StreamContents read_stream_contents(const std::vector<uint8_t>& bytes);

// The largest stream file the commands read: the converter writes at most 24 tracks of
// 3000 notes, some 720 KB with the header and the end marks; nearly half as much again is
// room for files that others write. It bounds what any command holds in memory (the
// piano roll is the largest, about 30 bytes a byte of the file).
inline constexpr size_t largest_stream_file = 1u << 20;

// Reads the whole file at `path` ("-": standard input), a pipe or device to its end; one
// larger than `largest` is refused. False, with `error` set, when it cannot be read.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                     size_t largest = largest_stream_file);

// The length of one bar in units (2520 a beat), when the header's beat and time
// signature give a whole number of units.
std::optional<int64_t> bar_units(const StreamHeader& header);

// Clef name of a stored clef letter ("Treble", ...), or nullptr for an unknown byte.
const char* clef_name_of(uint8_t letter);

// The staff's name as text: the stored name up to its zero (CP437 glyphs as UTF-8), and
// the staff's part of a two-staff track ("1" upper, "2" lower) after a space.
std::string staff_name_text(const StreamHeader& header, int slot);
// 1 or 2 for the upper or lower staff of a two-staff track, 0 for a track's only staff.
int staff_part(const StreamHeader& header, int slot);
