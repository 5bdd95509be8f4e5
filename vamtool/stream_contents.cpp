// Reading a stream file back: the header, the note lists, and what is wrong with them.
#include "stream_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cp437.h"
#include "notation_settings.h"
#include "staff_list.h"
#include "stream_file.h"

namespace {

// Low byte first. The cast makes the value signed, so FF FF reads as -1 and 2C 01 as 300. The
// caller must make sure that at + 1 lies inside the vector.
int16_t word_at(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}

// Goes from the highest byte down to the lowest, so 00 01 00 00 reads as 256. The shifting is done
// unsigned and only the result becomes signed.
int32_t long_at(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return static_cast<int32_t>(v);
}

// Compares as decimal text, so the tables of names also define which numbers are valid.
bool in_table(const char* const* names, int count, int value) {
    for (int i = 0; i < count; ++i)
        if (std::to_string(value) == names[i]) return true;
    return false;
}

// The glyph of a CP437 byte, in UTF-8, after `out`.
void append_glyph(std::string& out, uint8_t byte) {
    // Three bytes are enough for any CP437 glyph in UTF-8. The returned length is what counts, as
    // no terminating zero is relied on.
    char utf8[3];
    out.append(utf8, static_cast<size_t>(cp437_to_utf8(byte, utf8)));
}

// The header values that no settings table holds.
void check_header(StreamContents& c) {
    const StreamHeader& h = c.header;
    // Raises the count that judge_kind later reads. A finding that should not make the file look
    // like another kind goes straight into c.problems instead.
    auto problem = [&c](const std::string& text) {
        c.problems.push_back(text);
        ++c.unknown_header_values;
    };
    // Each field is checked only if the file held both its bytes. The rest of a short header is
    // zero padding, which would otherwise be reported as bad values and counted.
    if (c.has_field(2, 2) && !in_table(staves_names, 11, h.staves_per_page))
        problem("staves per page " + std::to_string(h.staves_per_page) + " is not 6 to 16");
    if (c.has_field(4, 2) && !in_table(bars_names, 8, h.bars_per_line))
        problem("bars per line " + std::to_string(h.bars_per_line) + " is not 1 to 8");
    if (c.has_field(6, 2) && (h.beat < 0 || h.beat > 7))
        problem("beat code " + std::to_string(h.beat) + " is not 0 to 7");
    if (c.has_field(8, 2) && (h.key_signature < -5 || h.key_signature > 5))
        problem("key signature " + std::to_string(h.key_signature) + " is not -5 to 5");
    if (c.has_field(10, 2) && !in_table(numerator_names, 12, h.time_numerator))
        problem("time signature numerator " + std::to_string(h.time_numerator) + " is not 1 to 12");
    if (c.has_field(12, 2) && !in_table(denominator_names, 6, h.time_denominator))
        problem("time signature denominator " + std::to_string(h.time_denominator) +
                " is not 1, 2, 4, 8, 16 or 32");
    // The comparison with staves per page runs only for a count in range, and is not counted as an
    // unknown value: 12 staves at 10 per page are two valid values that disagree.
    if (c.has_field(0, 2) && (h.staff_count < 0 || h.staff_count > 24))
        problem("staff count " + std::to_string(h.staff_count) + " is not 0 to 24");
    else if (c.has_field(2, 2) && h.staff_count > h.staves_per_page)
        c.problems.push_back("staff count " + std::to_string(h.staff_count) + " is above the " +
                             std::to_string(h.staves_per_page) + " staves per page");
}

void check_clefs(StreamContents& c) {
    if (!c.header_complete()) return;
    for (const StaffContents& s : c.staves) {
        // Slots rise with the index in c.staves, so the first one past the clef array ends the
        // search.
        if (s.slot >= 24) break;
        const uint8_t letter = c.header.staff_clefs[s.slot];
        if (clef_name_of(letter) == nullptr)
            c.problems.push_back("staff " + std::to_string(s.slot + 1) + " has no clef (byte " +
                                 std::to_string(letter) + ")");
    }
}

// What a file that is no stream file looks like it is, from its first bytes.
std::string other_kind(const std::vector<uint8_t>& b) {
    // The size is tested before the comparison, so a file shorter than the tag simply does not
    // match.
    auto text_at = [&b](size_t at, const char* text) {
        const size_t n = std::strlen(text);
        return b.size() >= at + n && std::memcmp(b.data() + at, text, n) == 0;
    };
    if (text_at(0, "MThd")) return "a Standard MIDI File";
    if (text_at(0, "RIFF") && text_at(8, "RMID")) return "an RMID file";
    // Tried after the text tags because single bytes are weaker evidence. The size test also keeps
    // the index 30 in range.
    if (b.size() >= 32 && (b[30] == 0x54 || b[0] == 1)) return "a Texture song or pattern";
    return "";
}

// Needs the count from check_header, so it must run after it. looks_like can stay empty even when
// the file is judged not to be a stream file.
void judge_kind(StreamContents& c, const std::vector<uint8_t>& bytes) {
    if (c.unknown_header_values < 3) return;
    c.not_a_stream_file = true;
    c.looks_like = other_kind(bytes);
}

}  // namespace

StreamContents read_stream_contents(const std::vector<uint8_t>& bytes) {
    StreamContents c;
    c.header_length = static_cast<int>(bytes.size() < 254 ? bytes.size() : 254);
    // Zeroed so that a short file still decodes; header_length tells which fields are real. An
    // empty vector is not copied from, as its data pointer may be null.
    uint8_t header[stream_header_size] = {};
    if (c.header_length > 0)
        std::memcpy(header, bytes.data(), static_cast<size_t>(c.header_length));
    decode_stream_header(header, c.header);
    if (!c.header_complete()) {
        c.problems.push_back("the header ends after " + std::to_string(c.header_length) +
                             " of its 254 bytes");
        // A short file is still checked and judged, so that a small file of another kind can be
        // recognised. No note list is looked for.
        check_header(c);
        judge_kind(c, bytes);
        return c;
    }

    // Every list up to the end of the file, each up to its end mark.
    size_t at = stream_header_size;
    size_t stray = 0;      // bytes at the end too few for a note record
    size_t last_end = at;  // where the last complete list ends
    while (at < bytes.size()) {
        StaffContents staff;
        staff.slot = static_cast<int>(c.staves.size());
        staff.terminated = false;
        // The subtraction cannot wrap: at moves on only when a whole record is left. A list that
        // holds just its end mark gives a staff without notes.
        while (bytes.size() - at >= note_record_size) {
            const size_t record = at;
            at += note_record_size;
            bool end_mark = true;
            // All bytes of the record must be FF. A record with only its pitch at FF FF is still a
            // note, of pitch -1.
            for (size_t i = 0; i < note_record_size; ++i)
                end_mark = end_mark && bytes[record + i] == 0xFF;
            if (end_mark) {
                staff.terminated = true;
                break;
            }
            staff.notes.push_back(
                {word_at(bytes, record), long_at(bytes, record + 2), long_at(bytes, record + 6)});
        }
        if (staff.terminated) {
            last_end = at;
        } else {
            // Moving to the end stops the outer loop, which could not advance over a partial
            // record. So only the last list can lack its end mark.
            stray = bytes.size() - at;
            at = bytes.size();
        }
        c.staves.push_back(std::move(staff));
    }

    const int count = c.header.staff_count < 0 ? 0 : c.header.staff_count;
    // The converter counts at most staves_per_page staves but writes a list for each.
    const bool count_cut = c.header.staff_count == c.header.staves_per_page;
    int lists = static_cast<int>(c.staves.size());
    // Points into c.staves and is no longer valid after the pop_back below, so nothing after that
    // branch may use it.
    const StaffContents* last = c.staves.empty() ? nullptr : &c.staves.back();
    // Measured from last_end, so records already taken as notes count too: 13 bytes after the last
    // complete list may have given one note and 3 stray bytes, but are reported as 13 trailing
    // bytes.
    if (last != nullptr && !last->terminated && last->slot >= count) {
        // Bytes after the last list that end no list: not a staff.
        const size_t trailing = bytes.size() - last_end;
        c.problems.push_back(std::to_string(trailing) + " trailing byte" +
                             (trailing == 1 ? "" : "s") + " after the last note list");
        c.staves.pop_back();
        --lists;
    } else if (last != nullptr && !last->terminated) {
        // The unfinished staff stays in c.staves with the notes read so far, and counts as one of
        // the lists below.
        std::string text = "the note list of staff " + std::to_string(last->slot + 1) +
                           " has no end mark: the file ends after " +
                           std::to_string(last->notes.size()) + " note";
        if (last->notes.size() != 1) text += "s";
        if (stray > 0) text += " and " + std::to_string(stray) + " more bytes";
        c.problems.push_back(text);
    }
    if (lists < count) {
        c.problems.push_back("the file holds " + std::to_string(lists) + " of the " +
                             std::to_string(count) + " note lists");
    } else if (lists > count) {
        // A valid clef byte is the evidence that an extra list is a real staff. With 10 staves
        // counted, 10 per page and 12 lists, clefs in slots 10 and 11 give beyond = 2 and no
        // problem; if slot 11 has none, 12 lists are reported for 11 staves.
        int beyond = 0;
        while (count_cut && count + beyond < lists && count + beyond < staff_slots &&
               clef_name_of(c.header.staff_clefs[count + beyond]) != nullptr)
            ++beyond;
        // With every slot taken, the staves of the later rows follow without slots: up to
        // two staves for each of the 24 rows.
        if (count + beyond == staff_slots) {
            // With 30 lists this gives 6 staves past the slots. With 60 it stops at 24, and the
            // lists over 48 are reported as a problem.
            const int past = std::min(lists, 2 * max_tracks) - staff_slots;
            c.staves_past_slots = past > 0 ? past : 0;
            beyond += c.staves_past_slots;
        }
        c.staves_beyond_count = beyond;
        if (count + beyond < lists)
            c.problems.push_back("the file holds " + std::to_string(lists) + " note lists for " +
                                 std::to_string(count + beyond) +
                                 (count + beyond == 1 ? " staff" : " staves"));
    }
    // Comes after the list handling, so that check_clefs does not complain about a trailing list
    // that was dropped.
    check_header(c);
    check_clefs(c);
    judge_kind(c, bytes);
    return c;
}

// On failure bytes is left empty and error holds the reason. Standard input is never closed here,
// whatever the outcome.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                     size_t largest) {
    bytes.clear();
    const bool standard_input = path == "-";
    // A named pipe is opened as any reader opens it, waiting for its writer; anything else
    // without waiting (a device that would block on open).
    struct stat named;
    // A pipe opened for reading with O_NONBLOCK would succeed before any writer had come, and the
    // first read would then look like the end of the file.
    const bool fifo = !standard_input && stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
    const int fd = standard_input ? STDIN_FILENO
                                  : open(path.c_str(),
                                         O_RDONLY | O_CLOEXEC | O_NOCTTY | (fifo ? 0 : O_NONBLOCK));
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const std::string too_large = largest == largest_stream_file
                                      ? "too large for a stream file"
                                      : "larger than " + std::to_string(largest >> 20) + " MB";
    // Callers build the text from errno before this runs, so close cannot change the reason
    // reported.
    auto fail = [&](const std::string& why) {
        error = why;
        if (!standard_input) close(fd);
        bytes.clear();
        return false;
    };
    struct stat st;
    if (fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail("is a directory");
    // Tested before the buffer is sized, so an oversized regular file costs no memory.
    if (S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) > largest) return fail(too_large);
    // O_NONBLOCK was wanted for the open only. Left on, a read from a device with no data ready
    // would fail instead of waiting.
    if (!standard_input) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A regular file as long as it is; a pipe or device to its end, up to the limit.
    size_t done = 0;
    bytes.resize(S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 65536);
    for (;;) {
        // A regular file is read up to the size fstat gave, even if it grows meanwhile; if it
        // shrinks, the read of 0 ends the loop early.
        if (done == bytes.size()) {
            if (S_ISREG(st.st_mode)) break;
            if (bytes.size() > largest) return fail(too_large);
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(std::strerror(errno));
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    // Doubling can overshoot the limit: with 1 MB allowed the buffer grows to 2 MB, so an input of
    // 1.5 MB ends normally and is caught only here.
    if (done > largest) return fail(too_large);
    bytes.resize(done);
    if (!standard_input) close(fd);
    return true;
}

std::optional<int64_t> bar_units(const StreamHeader& h) {
    // These tests keep the index into beat_length in range and the division below away from zero.
    if (h.beat < 0 || h.beat > 7 || h.time_numerator < 1 ||
        !in_table(denominator_names, 6, h.time_denominator))
        return std::nullopt;
    // The table's denominators all divide 32, so nothing is lost. In 4/4 the bar is 32 and scaled
    // is 80640; a beat length of 8 then gives 10080 units, four beats of 2520.
    const int64_t bar_32nds = int64_t{32} / h.time_denominator * h.time_numerator;
    const int64_t scaled = 2520 * bar_32nds;
    if (scaled % beat_length[h.beat] != 0) return std::nullopt;
    return scaled / beat_length[h.beat];
}

const char* clef_name_of(uint8_t letter) {
    const int16_t clef = clef_of_letter(letter);
    return clef < 0 ? nullptr : clef_names[clef];
}

std::string staff_name_text(const StreamHeader& header, int slot) {
    std::string text;
    if (slot < 0 || slot >= 24) return text;
    const uint8_t* name = header.staff_names[slot];
    // A name that fills all seven bytes has no zero, so the index limit must end it.
    for (int i = 0; i < 7 && name[i] != 0; ++i) append_glyph(text, name[i]);
    // Any nonzero eighth byte is shown, while staff_part accepts only '1' and '2'. "Piano" with
    // '1' there becomes "Piano 1".
    if (name[7] != 0) {
        text += ' ';
        append_glyph(text, name[7]);
    }
    return text;
}

int staff_part(const StreamHeader& header, int slot) {
    if (slot < 0 || slot >= 24) return 0;
    // The part is stored as a character, not as a number, so a byte of value 1 gives 0.
    const uint8_t part = header.staff_names[slot][7];
    return part == '1' ? 1 : part == '2' ? 2 : 0;
}
