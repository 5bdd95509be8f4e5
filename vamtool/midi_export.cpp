// midi: the stream file as a Standard MIDI File of format 1, one beat 2520 ticks, so that
// every stream time is a tick count as it stands.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>

#include "commands.h"
#include "file_runner.h"
#include "midi_source.h"
#include "notation_settings.h"

namespace {

// The largest tick a variable-length delta can reach from 0.
constexpr int64_t last_tick = 0x0FFFFFFF;
constexpr uint8_t drum_channel = 9;  // channel 10 as players count

void put_number(std::string& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_variable(std::string& out, uint32_t v) {
    char groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<char>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out += static_cast<char>(groups[--n] | 0x80);
    out += groups[0];
}

void put_meta(std::string& track, uint32_t delta, uint8_t type, const std::string& data) {
    put_variable(track, delta);
    track += '\xFF';
    track += static_cast<char>(type);
    put_variable(track, static_cast<uint32_t>(data.size()));
    track += data;
}

void put_chunk(std::string& file, const char* type, const std::string& body) {
    file += type;
    put_number(file, static_cast<uint32_t>(body.size()), 4);
    file += body;
}

struct MidiEvent {
    int64_t tick;
    int order;  // at equal ticks: 0 note-off, 1 note-on, 2 the off of a note of no length
    uint8_t status;
    uint8_t note;
    uint8_t velocity;
};

// The staves of one track of the source share a channel: an upper staff "1" and the
// lower staff "2" that follows it with the same name.
bool same_track_as_previous(const StreamHeader& h, int slot) {
    if (slot <= 0 || slot >= 24) return false;
    return h.staff_names[slot - 1][7] == '1' && h.staff_names[slot][7] == '2' &&
           std::equal(h.staff_names[slot], h.staff_names[slot] + 7, h.staff_names[slot - 1]);
}

bool is_drum(const StreamHeader& h, int slot) {
    return slot < 24 && h.staff_clefs[slot] == 'd';
}

}  // namespace

Built build_midi(const StreamContents& c, double tempo_bpm, const SourcePlayback* source) {
    Built built;
    const StreamHeader& h = c.header;
    if (!c.header_complete() || h.beat < 0 || h.beat > 7) {
        built.warnings.push_back("no MIDI file without the header's beat");
        return built;
    }
    // Staves past the 24 slots of the header have neither name nor clef: they are
    // played and drawn as unnamed staves without a clef.
    const size_t staves = c.staves.size();
    const int beat_32nds = beat_length[h.beat];
    const uint32_t division = static_cast<uint32_t>(20160 / beat_32nds);  // ticks a quarter
    // Microseconds a quarter note: a beat lasts 60e6 / tempo, a quarter 8 / beat_32nds beats.
    const uint32_t tempo = static_cast<uint32_t>(std::lround(60e6 * 8 / (tempo_bpm * beat_32nds)));

    std::string conductor;
    int power = 0;
    while (power < 6 && (1 << power) < h.time_denominator) ++power;
    if (h.time_numerator >= 1 && h.time_numerator <= 255 && (1 << power) == h.time_denominator) {
        // Clocks a metronome click: one click a beat, 24 clocks a quarter note.
        const std::string time{static_cast<char>(h.time_numerator), static_cast<char>(power),
                               static_cast<char>(3 * beat_32nds), 8};
        put_meta(conductor, 0, 0x58, time);
    }
    if (h.key_signature >= -7 && h.key_signature <= 7)
        put_meta(conductor, 0, 0x59, {static_cast<char>(h.key_signature), 0});
    auto put_tempo = [&conductor](uint32_t delta, uint32_t microseconds) {
        std::string bytes;
        put_number(bytes, std::clamp<uint32_t>(microseconds, 1, 0xFFFFFF), 3);
        put_meta(conductor, delta, 0x51, bytes);
    };
    if (source != nullptr && !source->tempo.empty()) {
        // A unit is a tick here, and the source's quarter note is `division` units, a
        // quarter of this file: its tempo carries over as it is.
        int64_t at = 0;
        if (source->tempo.front().unit > 0) put_tempo(0, 500000);  // MIDI's own
        for (const SourcePlayback::Tempo& t : source->tempo) {
            if (t.unit > last_tick) break;
            const int64_t unit = std::max<int64_t>(t.unit, at);
            put_tempo(static_cast<uint32_t>(unit - at), t.microseconds);
            at = unit;
        }
    } else {
        put_tempo(0, tempo);
    }
    put_meta(conductor, 0, 0x2F, "");

    std::string& file = built.bytes;
    std::string header;
    put_number(header, 1, 2);  // format 1
    put_number(header, static_cast<uint32_t>(1 + staves), 2);
    put_number(header, division, 2);
    put_chunk(file, "MThd", header);
    put_chunk(file, "MTrk", conductor);

    // A channel for each track of the source that has a staff other than Drum, in
    // order, passing over channel 10; Drum staves all on channel 10.
    std::vector<uint8_t> channels(staves);
    uint8_t next_channel = 0;
    for (size_t i = 0; i < staves;) {
        size_t j = i + 1;
        while (j < staves && same_track_as_previous(h, c.staves[j].slot)) ++j;
        bool melodic = false;
        for (size_t k = i; k < j; ++k) melodic = melodic || !is_drum(h, c.staves[k].slot);
        for (size_t k = i; k < j; ++k)
            channels[k] = is_drum(h, c.staves[k].slot) ? drum_channel : next_channel;
        if (melodic) {
            next_channel = static_cast<uint8_t>((next_channel + 1) % 16);
            if (next_channel == drum_channel) next_channel = drum_channel + 1;
        }
        i = j;
    }

    // The source's channel for each staff, where the staves follow its rows.
    const bool source_channels = source != nullptr && source->channel.size() == staves;
    if (source_channels)
        for (size_t i = 0; i < staves; ++i)
            channels[i] = static_cast<uint8_t>(source->channel[i] & 0x0F);

    for (size_t index = 0; index < staves; ++index) {
        const StaffContents& s = c.staves[index];
        const uint8_t channel = channels[index];

        std::vector<MidiEvent> events;
        int outside = 0;
        for (const StreamNote& n : s.notes) {
            const int note = n.pitch + 60;
            const int64_t end = int64_t{n.start} + n.duration;
            if (note < 0 || note > 127 || n.start < 0 || n.duration < 0 || end > last_tick) {
                ++outside;
                continue;
            }
            const uint8_t number = static_cast<uint8_t>(note);
            events.push_back({n.start, 1, static_cast<uint8_t>(0x90 | channel), number, 100});
            events.push_back(
                {end, n.duration == 0 ? 2 : 0, static_cast<uint8_t>(0x80 | channel), number, 64});
        }
        if (outside > 0) built.warnings.push_back(left_out(s.slot, outside));
        std::stable_sort(events.begin(), events.end(), [](const MidiEvent& a, const MidiEvent& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });

        std::string track;
        std::string name = staff_name_text(h, s.slot);
        if (name.empty()) name = "Staff " + std::to_string(s.slot + 1);  // as the picture
        if (const char* clef = s.slot < 24 ? clef_name_of(h.staff_clefs[s.slot]) : nullptr)
            name += " (" + std::string(clef) + ")";
        put_meta(track, 0, 0x03, name);
        if (source_channels && source->program[channel] >= 0) {
            put_variable(track, 0);
            track += static_cast<char>(0xC0 | channel);
            track += static_cast<char>(source->program[channel]);
        }
        int64_t tick = 0;
        for (const MidiEvent& e : events) {
            put_variable(track, static_cast<uint32_t>(e.tick - tick));
            tick = e.tick;
            track += static_cast<char>(e.status);
            track += static_cast<char>(e.note);
            track += static_cast<char>(e.velocity);
        }
        put_meta(track, 0, 0x2F, "");
        put_chunk(file, "MTrk", track);
        built.notes += static_cast<int>(events.size() / 2);
    }
    built.tracks = static_cast<int>(1 + staves);
    built.ok = true;
    return built;
}

int write_midi(const std::string& path, const MidiOptions& options, std::ostream& out,
               std::ostream& err) {
    // The name beside the stream file is often the MIDI file it was converted from: only
    // an -o that names it replaces a file there.
    const OutputRules rules{
        .command = "midi",
        .output_noun = "the output",
        .extension = ".mid",
        .input_noun = "the stream file",
        .keeps_existing = " (it may be the MIDI file the stream file came from)",
        .reads_before_refusing = true};
    return run_files(
        {{path}, options.output, "", false}, rules,
        [&options](const OneFile& file, std::ostream& told) {
            Made made;
            StreamContents c;
            if (!load_stream(file.input, c, told)) return made;
            report_problems(file.input, c, told);
            SourcePlayback source;
            if (!options.from.empty()) {
                std::string error;
                if (!read_midi_source(options.from, c, source, error)) {
                    told << "vamtool: " << options.from << ": cannot read: " << error << "\n";
                    return made;
                }
                for (const std::string& w : source.warnings)
                    told << "vamtool: " << options.from << ": " << w << "\n";
            }
            Built built = build_midi(c, options.tempo, options.from.empty() ? nullptr : &source);
            made = made_output(built, c, file.shown, told);
            if (!made.ok) return made;
            std::ostringstream line;
            line << file.where() << ": " << built.tracks << " tracks, " << built.notes
                 << (built.notes == 1 ? " note" : " notes") << ", a beat 2520 ticks, ";
            if (options.from.empty())
                line << options.tempo << " beats per minute\n";
            else
                line << "the tempo map" << (source.channel.empty() ? "" : " and programs") << " of "
                     << options.from << "\n";
            made.summary = line.str();
            return made;
        },
        out, err);
}
