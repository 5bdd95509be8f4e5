// midi --from: the rows of the source as the converter's own MIDI reader makes them, and
// its tempo map and programs as libsmf reads them.
#include "midi_source.h"

#include <glib.h>
#include <smf.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "dos.h"
#include "file_names.h"
#include "input_reader.h"
#include "loaded_libraries.h"
#include "midi_time.h"
#include "staff_list.h"

namespace {

// The Standard MIDI File itself: the whole file, or the "data" chunk of an RMID file.
std::vector<uint8_t> midi_data(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "RMID", 4) != 0)
        return bytes;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t length =
            static_cast<uint32_t>(bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 |
                                  static_cast<uint32_t>(bytes[at + 7]) << 24);
        const size_t body = at + 8;
        const size_t end = length > bytes.size() - body ? bytes.size() : body + length;
        if (std::memcmp(bytes.data() + at, "data", 4) == 0)
            return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(end));
        at = end + (length & 1);
    }
    return {};
}

// libsmf's complaints about the file go nowhere: what matters is told in one line.
void quiet_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// The rows the converter offers for the file, and for each its staves as offered: the
// channel of each staff in order, with the seven name bytes of its row.
struct OfferedStaff {
    int channel;
    uint8_t name[7];
};

bool offered_staves(const std::string& path, std::vector<OfferedStaff>& staves,
                    std::string& error) {
    std::string dos;
    if (!dos_name_of(path, dos)) {
        error = "a name the converter cannot use";
        return false;
    }
    auto conversion = std::make_unique<Conversion>();
    Conversion& c = *conversion;
    c.kind = InputKind::midi_file;
    const int16_t handle = dos_open_read(dos.c_str());
    if (handle < 0) {
        error = std::strerror(errno);
        return false;
    }
    const bool accepted = accept_input_header(c, handle);
    if (accepted) make_track_records(c, handle);
    dos_close(handle);
    if (!accepted) {
        error = "not a Standard MIDI File";
        return false;
    }
    for (int row = 0; row < c.midi.row_total; ++row) {
        OfferedStaff staff{c.midi.rows[row].channel, {}};
        std::memcpy(staff.name, c.track_records[row].bytes, 7);
        if (c.offers.clef1[row] == clef_none) continue;
        staves.push_back(staff);
        if (c.offers.clef2[row] != clef_none) staves.push_back(staff);
    }
    return true;
}

}  // namespace

bool read_midi_source(const std::string& path, const StreamContents& contents,
                      SourcePlayback& source, std::string& error) {
    for (int& p : source.program) p = -1;
    std::vector<OfferedStaff> offered;
    if (!offered_staves(path, offered, error)) return false;

    // The staves follow the rows when there are as many and the names in the slots match.
    bool follows = offered.size() == contents.staves.size();
    for (size_t i = 0; follows && i < offered.size() && i < staff_slots; ++i)
        follows = std::memcmp(offered[i].name, contents.header.staff_names[i], 7) == 0;
    if (follows) {
        for (const OfferedStaff& s : offered) source.channel.push_back(s.channel);
    } else {
        source.warnings.push_back(
            "the staves are not those " + path +
            " offers (other clefs were chosen): its channels and programs not taken over");
    }

    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, bytes, error)) return false;
    const std::vector<uint8_t> data = midi_data(bytes);
    if (!smf_library_loaded(error)) return false;
    const GLogFunc before = g_log_set_default_handler(quiet_log, nullptr);
    smf_t* smf =
        data.empty() ? nullptr : smf_load_from_memory(data.data(), static_cast<int>(data.size()));
    g_log_set_default_handler(before, nullptr);
    if (smf == nullptr) {
        source.warnings.push_back(
            "its tempo map and programs cannot be read; played at 120 "
            "beats per minute");
        source.channel.clear();
        return true;
    }
    if (smf->ppqn <= 0 || smf->frames_per_second != 0) {
        source.warnings.push_back(
            "a time base of frames, not beats: played at 120 beats per "
            "minute");
    } else {
        // A quarter note of the source is as many units as the stream header's beat makes it.
        const int64_t per_quarter = units_per_quarter_of(contents.header.beat);
        for (int i = 0;; ++i) {
            const smf_tempo_t* t = smf_get_tempo_by_number(smf, i);
            if (t == nullptr) break;
            const int64_t unit = int64_t{t->time_pulses} * per_quarter / smf->ppqn;
            const auto microseconds = static_cast<uint32_t>(t->microseconds_per_quarter_note);
            if (!source.tempo.empty() && source.tempo.back().unit == unit)
                source.tempo.back().microseconds = microseconds;
            else
                source.tempo.push_back({unit, microseconds});
        }
    }
    smf_rewind(smf);
    for (smf_event_t* e; (e = smf_get_next_event(smf)) != nullptr;) {
        if (e->midi_buffer_length < 2 || (e->midi_buffer[0] & 0xF0) != 0xC0) continue;
        int& program = source.program[e->midi_buffer[0] & 0x0F];
        if (program < 0) program = e->midi_buffer[1] & 0x7F;
    }
    smf_delete(smf);
    return true;
}
