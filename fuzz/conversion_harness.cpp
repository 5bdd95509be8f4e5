// One conversion run of arbitrary input bytes through the DOS layer, as the converter
// does it: the file is opened, its header tested, and the conversion pass run with the
// default settings and a staff layout from the input's bytes into the stream file. The stream file
// is then read back and checked; in the MIDI build the score of the same pass is made and
// checked too.
#include "conversion_harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversion_pass.h"
#include "dos.h"
#include "fuzz_target.h"
#include "input_reader.h"
#include "stream_file.h"
#ifdef FUZZ_SCORES
#include <string>

#include "from_pass.h"
#include "score_check.h"
#endif

namespace {

constexpr const char* extension = build_kind == InputKind::texture_song      ? "sng"
                                  : build_kind == InputKind::texture_pattern ? "ptn"
                                                                             : "mid";

Conversion conversion;
char input_name[256];
char stream_name[256];
int16_t first_handle = -1;
uint8_t stream[1 << 20];

char folder_name[64];

void remove_folder() {
    unlink(input_name);
    unlink(stream_name);
    rmdir(folder_name);
}

bool prepare_folder() {
    if (input_name[0] != '\0') return true;
    // In memory where there is such a file system: every run writes and replaces files.
    char folder[sizeof folder_name];
    std::snprintf(folder, sizeof folder, "/dev/shm/fuzz_conversion.XXXXXX");
    if (mkdtemp(folder) == nullptr) {
        std::snprintf(folder, sizeof folder, "/tmp/fuzz_conversion.XXXXXX");
        if (mkdtemp(folder) == nullptr) return false;
    }
    std::snprintf(input_name, sizeof input_name, "%s/INPUT.%s", folder, extension);
    std::snprintf(stream_name, sizeof stream_name, "%s/OUTPUT.STR", folder);
    std::memcpy(folder_name, folder, sizeof folder);
    std::atexit(remove_folder);
    return true;
}

bool write_input(const uint8_t* data, size_t size) {
    const int fd = open(input_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, data + done, size - done);
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    return close(fd) == 0 && done == size;
}

// The staves of each track come from the header's unused bytes 6 to 17, a nibble per
// track (0, 1 or 2 staves), so that the fuzzer reaches every staff layout; the rest is
// what the pass offers.
void choose_staves(TrackTable& t, const uint8_t* data, size_t size) {
    for (int r = 0; r < max_tracks; ++r) {
        const uint8_t nibble =
            size >= 18 ? static_cast<uint8_t>((data[6 + r / 2] >> (r % 2 * 4)) & 0x0F) : 1;
        const int staves = nibble % 3;
        t.clef1[r] = staves == 0 ? clef_none : clef_treble;
        t.clef2[r] = staves == 2 ? clef_bass : clef_none;
    }
}

int16_t get16(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}
int32_t get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

bool is_terminator(const uint8_t* p) {
    for (int i = 0; i < note_record_size; ++i) {
        if (p[i] != 0xFF) return false;
    }
    return true;
}

// Reads the stream file back: its header, then for every staff one list of notes in
// order of start and pitch, each ended by its terminator, and nothing after the last.
const char* check_stream(const Conversion& c) {
    const int fd = open(stream_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "the stream file is missing";
    size_t size = 0;
    while (size < sizeof stream) {
        const ssize_t got = read(fd, stream + size, sizeof stream - size);
        if (got <= 0) break;
        size += static_cast<size_t>(got);
    }
    close(fd);
    if (size >= sizeof stream) return "the stream file is larger than any conversion gives";
    if (size < stream_header_size) return "the stream file is shorter than its header";
    uint8_t header[stream_header_size];
    encode_stream_header(c.stream_header, header);
    if (std::memcmp(header, stream, stream_header_size) != 0) return "the stream header differs";

    const int tracks = input_reader(c.kind).row_count(c);
    size_t at = stream_header_size;
    for (int t = 0; t < 24; ++t) {
        const int lists = c.track_staves[t];
        int notes = 0;
        for (int list = 0; list < lists; ++list) {
            int32_t last_start = INT32_MIN;
            int16_t last_pitch = INT16_MIN;
            while (true) {
                if (at + note_record_size > size) return "a note list has no terminator";
                const uint8_t* record = stream + at;
                at += note_record_size;
                if (is_terminator(record)) break;
                const int16_t pitch = get16(record);
                const int32_t start = get32(record + 2);
                const int32_t duration = get32(record + 6);
                ++notes;
                if (t >= tracks) return "a staff beyond the file's tracks has notes";
                if (pitch < -60 || pitch > 67) return "a pitch outside the MIDI notes";
                if (start < 0 || duration < 0) return "a note starts or lasts less than 0";
                if (lists == 2 && (list == 0) != (pitch >= 0)) return "a note on the wrong staff";
                if (start < last_start || (start == last_start && pitch < last_pitch)) {
                    return "a note list is out of order";
                }
                last_start = start;
                last_pitch = pitch;
            }
        }
        if (notes > note_pool_size) return "a track has more notes than the pool holds";
    }
    if (at != size) return "bytes after the last note list";
    return nullptr;
}

#ifdef FUZZ_SCORES
const char* check_score(Conversion& c, int16_t handle, size_t size) {
    ScoreSettings settings;
    settings.input_bytes = static_cast<int64_t>(size);
    std::string xml;
    ScoreSummary summary;
    const std::string failure = write_pass_score(
        c, handle, "fuzz", settings, false,
        [&xml](std::string_view part) {
            xml += part;
            return true;
        },
        summary);
    if (!failure.empty()) return nullptr;  // the input could not be read whole: no score
    if (!summary.ok) return summary.warnings.empty() ? "no score and no reason" : nullptr;
    return score_fault(xml, size, summary.notes);
}
#endif

}  // namespace

const char* convert_input(const uint8_t* data, size_t size) {
    if (!prepare_folder()) return "no folder for the files";
    if (!write_input(data, size)) return "the input file cannot be written";
    std::memset(static_cast<void*>(&conversion), 0, sizeof conversion);
    Conversion& c = conversion;
    c.kind = build_kind;

    const int16_t handle = dos_open(input_name);
    if (handle < 0) return "the input file cannot be opened";
    // Handles are given lowest first: a handle left open by a run shows in the next.
    if (first_handle < 0) first_handle = handle;
    if (handle != first_handle) return "a handle was left open";

    const char* fault = nullptr;
    if (accept_input_header(c, handle)) {
        // The pass as the programs run it, the staff layout chosen by the input's bytes.
        NotationSettings settings;
        TrackTable tracks;
        take_input(c, handle, settings, nullptr, 0);
        offer_clefs(tracks, c);
        choose_staves(tracks, data, size);
        if (!settle_stream_header(settings, tracks, c)) {
            fault = "the offered time signature does not suit its beat";
        } else if (!write_stream_file(c, handle, stream_name)) {
            fault = "the stream file was not completed";
        } else {
            fault = check_stream(c);
        }
#ifdef FUZZ_SCORES
        // The score of the same pass: valid MusicXML within its size bound, or none with a
        // reason.
        if (fault == nullptr) fault = check_score(c, handle, size);
#endif
    }
    if (!dos_close(handle)) fault = fault ? fault : "the input file does not close";
    return fault;
}

const char* fuzz_check(const uint8_t* data, size_t size) {
    return convert_input(data, size);
}
