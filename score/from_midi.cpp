// The MIDI file's maps, names and texts into its score.
#include "from_midi.h"

#include <algorithm>
#include <map>

#include "identity.h"
#include "lyrics.h"
#include "meter_map.h"

namespace {

constexpr int64_t ticks_per_unit = 8;  // as the notes' units become ticks

int64_t ticks_of(int32_t time) {
    return int64_t{time} * ticks_per_unit;
}

bool starts_with(const std::string& s, const char* p) {
    return s.rfind(p, 0) == 0;
}

}  // namespace

void add_midi_identity(const Conversion& c, const MidiMeta& meta, const std::vector<int>& part_rows,
                       const ScoreSettings& settings, bool tempo_given,
                       const std::string& file_name, Score& score) {
    const int64_t tpq = score.ticks_per_quarter;
    // A few of the file's ticks: how early an end may lie before a grid line.
    if (meta.ticks_per_quarter > 0)
        score.end_slack = std::max<int64_t>(0, 4 * tpq / meta.ticks_per_quarter);
    (void)file_name;

    // A time of the file in ticks: exact from its own ticks where it counts quarters (the
    // notes' units are cut to the unit below), else from its time in units.
    auto at_of = [&](uint64_t tick, int32_t time) {
        if (meta.ticks_per_quarter <= 0) return ticks_of(time);
        const unsigned __int128 scaled =
            static_cast<unsigned __int128>(tick) * static_cast<uint64_t>(tpq);
        return static_cast<int64_t>((scaled + static_cast<uint64_t>(meta.ticks_per_quarter) / 2) /
                                    static_cast<uint64_t>(meta.ticks_per_quarter));
    };
    // Bar lines on the 128th grid, where written values can meet them.
    const int64_t part = tpq / 32;
    auto on_grid = [&](int64_t at) { return (at + part / 2) / part * part; };
    if (!settings.keep_meter && !meta.time_signatures.empty()) {
        score.meters.clear();
        for (const MidiMeta::TimeSignature& t : meta.time_signatures)
            score.meters.push_back({on_grid(at_of(t.tick, t.time)), t.numerator, t.denominator,
                                    meter_beat_ticks(tpq, t.numerator, t.denominator)});
    } else {
        for (ScoreMeter& m : score.meters)
            m.beat = meter_beat_ticks(tpq, m.numerator, m.denominator);
    }
    if (!settings.keep_key && !meta.key_signatures.empty()) {
        score.keys.clear();
        for (const MidiMeta::KeySignature& k : meta.key_signatures)
            score.keys.push_back({on_grid(at_of(k.tick, k.time)), k.fifths, k.minor});
    }
    settle_maps(score);
    // Tempi in the beat of the metre in force.
    auto beat_at = [&](int64_t at) {
        const ScoreMeter* in_force = &score.meters.front();
        for (const ScoreMeter& m : score.meters)
            if (m.at <= at) in_force = &m;
        return in_force->beat;
    };
    if (!tempo_given && !meta.tempi.empty()) {
        score.tempi.clear();
        if (ticks_of(meta.tempi.front().time) > 0)  // 120 quarters a minute until the first
            score.tempi.push_back(
                {0,
                 120.0 * static_cast<double>(tpq) / static_cast<double>(beat_at(0)),
                 beat_at(0),
                 true,
                 {}});
        for (const MidiMeta::Tempo& t : meta.tempi) {
            const int64_t at = at_of(t.tick, t.time);
            const int64_t beat = beat_at(at);
            const double quarters = 60e6 / t.microseconds;
            // Held to the range --tempo has, as the pass warns.
            score.tempi.push_back(
                {at,
                 std::clamp(quarters * static_cast<double>(tpq) / static_cast<double>(beat), 20.0,
                            500.0),
                 beat,
                 true,
                 {}});
        }
    } else {
        for (ScoreTempo& t : score.tempi) {
            // The settings' tempo counts the header's beat: the same quarters in the metre's.
            const double quarters =
                t.per_minute * static_cast<double>(t.beat) / static_cast<double>(tpq);
            t.beat = beat_at(t.at);
            t.per_minute = quarters * static_cast<double>(tpq) / static_cast<double>(t.beat);
        }
    }

    // Karaoke: the header lines ("@T" title then artist) and the track of the words.
    int words_track = -1;
    bool karaoke = settings.karaoke;
    std::vector<std::string> header_titles;
    for (const MidiMeta::Text& t : meta.texts) {
        if (t.type != 0x01 || t.bytes.empty() || t.bytes[0] != '@') continue;
        if (starts_with(t.bytes, "@K")) karaoke = true;
        if (words_track < 0 || starts_with(t.bytes, "@K")) words_track = t.track;
        if (starts_with(t.bytes, "@T")) header_titles.push_back(text_as_utf8(t.bytes.substr(2)));
    }
    if (!karaoke) words_track = -1;
    if (karaoke && words_track < 0) {
        // The track named "Words", else the one with most text events.
        std::map<int, int> texts;
        for (const MidiMeta::Text& t : meta.texts)
            if (t.type == 0x01) ++texts[t.track];
        int most = 0;
        for (const auto& [track, n] : texts)
            if (n > most) {
                most = n;
                words_track = track;
            }
        for (size_t i = 0; i < meta.tracks.size(); ++i)
            if (text_as_utf8(meta.tracks[i].name) == "Words") words_track = static_cast<int>(i);
    }

    // Title: the sequence name, else the karaoke header's, else the file name.
    std::string sequence;
    if (meta.format == 0) {
        for (const MidiMeta::Text& t : meta.texts)
            if (t.type == 0x03) {
                sequence = text_as_utf8(t.bytes);
                break;
            }
    } else if (!meta.tracks.empty() && meta.tracks[0].notes == 0 && meta.tracks[0].named) {
        sequence = text_as_utf8(meta.tracks[0].name);
    }
    if (!sequence.empty() && words_track != 0)
        score.title = sequence;
    else if (!header_titles.empty())
        score.title = header_titles[0];
    if (header_titles.size() > 1) score.creator = header_titles[1];
    for (const MidiMeta::Text& t : meta.texts)
        if (t.type == 0x02) {
            const std::string text = text_as_utf8(t.bytes);
            if (text.empty()) continue;
            if (!score.rights.empty()) score.rights += "\n";
            score.rights += text;
        }

    // Parts: the channel's program, the track's name whole, else the instrument's.
    std::map<int, int> track_rows;  // rows of each track
    for (int r = 0; r < c.midi.row_total; ++r)
        ++track_rows[meta.track_at(c.midi.rows[r].span.start)];
    for (size_t p = 0; p < score.parts.size() && p < part_rows.size(); ++p) {
        ScorePart& part = score.parts[p];
        const int row = part_rows[p];
        if (row < 0 || row >= c.midi.row_total) continue;
        const int channel = c.midi.rows[row].channel;
        const int track = meta.track_at(c.midi.rows[row].span.start);
        const bool drum = !part.staves.empty() && part.staves.front().drum;
        int program = -1;
        for (const MidiMeta::Program& pc : meta.programs)
            if (pc.channel == channel && pc.track == track) {
                program = pc.program;
                break;
            }
        if (program < 0) program = meta.first_program(channel);
        std::string name;
        if (track >= 0 && meta.tracks[static_cast<size_t>(track)].named)
            name = text_as_utf8(meta.tracks[static_cast<size_t>(track)].name);
        if (!drum) {
            part.channel = channel + 1;
            if (program >= 0) {
                part.program = program + 1;
                part.instrument = std::string(gm_instrument_name(program));
            }
            if (name.empty() && program >= 0) name = part.instrument;
        }
        if (name.empty() && drum) name = "Drums";
        if (!name.empty()) {
            if (track_rows[track] > 1) name += " " + std::to_string(channel + 1);
            part.name = name;
        }
    }
    // A split track's two parts (a drum staff apart) keep one name; others are numbered.
    number_same_names(score.parts);

    // Lyrics: lyric events, or the karaoke text of the words track.
    std::vector<LyricText> lyric_events, karaoke_events;
    int lyric_track = -1;
    for (const MidiMeta::Text& t : meta.texts) {
        if (t.type == 0x05) {
            lyric_events.push_back({at_of(t.tick, t.time), text_as_utf8(t.bytes)});
            if (lyric_track < 0) lyric_track = t.track;
        } else if (t.type == 0x01 && t.track == words_track && !t.bytes.empty() &&
                   t.bytes[0] != '@') {
            // Blanks matter here: they part the words.
            std::string text = text_as_utf8(t.bytes);
            if (t.bytes[0] == ' ' || t.bytes[0] == '/' || t.bytes[0] == '\\')
                text.insert(text.begin(), t.bytes[0]);
            if (t.bytes.back() == ' ') text += ' ';
            karaoke_events.push_back({at_of(t.tick, t.time), std::move(text)});
        }
    }
    const bool use_karaoke = karaoke && lyric_events.empty();
    score.lyrics_pending =
        use_karaoke ? syllables(karaoke_events, true) : syllables(lyric_events, false);
    const int own_track = use_karaoke ? words_track : lyric_track;
    for (size_t p = 0; p < score.parts.size() && p < part_rows.size(); ++p) {
        const int row = part_rows[p];
        if (row >= 0 && row < c.midi.row_total && own_track >= 0 &&
            meta.track_at(c.midi.rows[row].span.start) == own_track) {
            score.lyrics_part = static_cast<int>(p);
            break;
        }
    }

    // Text events as words, markers as rehearsal marks, cue points as words; not the
    // karaoke text, nor what the title and rights hold already.
    for (const MidiMeta::Text& t : meta.texts) {
        const bool words = t.type == 0x01 || t.type == 0x07;
        if (!words && t.type != 0x06) continue;
        if (t.track == words_track || (!t.bytes.empty() && t.bytes[0] == '@')) continue;
        std::string text = text_as_utf8(t.bytes);
        if (text.empty() || text == score.title || text == score.rights) continue;
        score.texts.push_back({at_of(t.tick, t.time), t.type == 0x06, std::move(text)});
    }
}
