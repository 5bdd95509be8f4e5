// The table pass over a Standard MIDI File: the rows of the track table (one per track and
// channel with notes), their names and default clefs, the key and time signature at time
// 0, the tempo map of an SMPTE time base, and the counts told before the settings screen.
#include <cstring>

#include "midi_file.h"
#include "midi_row_notes.h"
#include "midi_time.h"
#include "midi_track_scan.h"
#include "staff_list.h"

using namespace smf;

namespace {

constexpr int name_length = 15;  // a track record holds the name and its NUL

constexpr int drum_channel = 9;  // channel 10

// One track's events: the counts of its channels, the notes of the channels that will
// have rows, its name, and the tempo, key and time signature events.
struct TablePass {
    static constexpr bool wants_meta = true;
    MidiFile& m;
    int16_t handle;
    ReaderOffers& offers;
    bool smpte;
    int free_slots;  // RowKeeps this track's rows may take, from next_slot on
    int next_slot;
    int held = 0;  // of them taken by a channel
    bool named = false;
    // The name: its first bytes from the first that is not blank, and its length up to the
    // last that is not blank (possibly more than the bytes kept).
    uint8_t name[name_length] = {};
    uint32_t name_bytes = 0;

    // The RowKeep of a channel's first note-on. The channels that will have rows are the
    // lowest ones with notes, as many as there are rows left: while all of them are taken,
    // a lower channel takes the one of the highest.
    int8_t take_slot(uint8_t channel) {
        int8_t slot = -1;
        if (held < free_slots) {
            slot = static_cast<int8_t>(next_slot++);
            ++held;
        } else {
            for (int ch = 15; ch > channel && slot < 0; --ch) {
                if (m.channel_slot[ch] >= 0) {
                    slot = m.channel_slot[ch];
                    m.channel_slot[ch] = -1;
                }
            }
            if (slot < 0) return -1;
        }
        clear_kept(m.kept[slot]);
        m.channel_slot[channel] = slot;
        return slot;
    }
    void note_on(uint8_t channel, uint8_t note, uint64_t ticks) {
        ++m.pitches[channel][note];
        int8_t slot = m.channel_slot[channel];
        if (slot < 0) {
            // A channel refused or let go once has no row, whatever follows.
            if (m.note_ons[channel]++ != 0 || (slot = take_slot(channel)) < 0) return;
        } else {
            ++m.note_ons[channel];
        }
        RowKeep& k = m.kept[slot];
        KeptSink sink{m, k, smpte};
        pair_note_on(k.sounding, note, ticks, sink);
    }
    void note_off(uint8_t channel, uint8_t note, uint64_t ticks) {
        const int8_t slot = m.channel_slot[channel];
        if (slot < 0) return;
        RowKeep& k = m.kept[slot];
        KeptSink sink{m, k, smpte};
        pair_note_off(k.sounding, note, ticks, sink);
    }
    // The first name event only; blanks (spaces and NULs) trimmed over all its bytes.
    void track_name(uint32_t data, uint32_t length) {
        if (named) return;
        named = true;
        auto blank = [](uint8_t b) { return b == ' ' || b == 0; };
        bool found = false;
        uint32_t first = 0;
        uint32_t last = 0;
        for (uint32_t at = 0; at < length;) {
            uint8_t bytes[meta_bytes_kept];
            const uint32_t want = length - at < meta_bytes_kept ? length - at : meta_bytes_kept;
            const uint32_t got = copy_bytes(m, handle, data + at, want, bytes);
            if (got == 0) break;
            for (uint32_t k = 0; k < got; ++k) {
                if (!blank(bytes[k])) {
                    if (!found) first = at + k;
                    found = true;
                    last = at + k + 1;
                }
                if (found && at + k - first < name_length) name[at + k - first] = bytes[k];
            }
            at += got;
        }
        name_bytes = found ? last - first : 0;
    }
    void meta(uint8_t type, const uint8_t* data, uint32_t length, uint64_t ticks) {
        if (type == 0x51 && length >= 3 && ticks == 0 && m.tempo_at_zero == 0)
            m.tempo_at_zero = static_cast<uint32_t>(data[0] << 16 | data[1] << 8 | data[2]);
        if (type == 0x51 && smpte && length >= 3) {
            add_tempo(m, ticks, static_cast<uint32_t>(data[0] << 16 | data[1] << 8 | data[2]));
        } else if (type == 0x59 && length >= 2 && ticks == 0 && !m.key_seen) {
            // Only the file's first key signature at time 0 counts. Seven sharps or flats
            // are their enharmonic five flats or sharps; six of either has no key of its
            // own in the table.
            m.key_seen = true;
            const int sharps = static_cast<int8_t>(data[0]);
            if (sharps >= -7 && sharps <= 7) {
                offers.file_key = static_cast<int16_t>(sharps);
                offers.file_key_given = true;
            }
            if (sharps >= -5 && sharps <= 5) {
                offers.key_signature = static_cast<int16_t>(sharps);
            } else if (sharps == 7 || sharps == -7) {
                offers.key_signature = static_cast<int16_t>(sharps == 7 ? -5 : 5);
            } else {
                return;
            }
            offers.key_given = true;
        } else if (type == 0x58 && length >= 2 && ticks == 0 && !m.time_seen) {
            m.time_seen = true;  // the first one only, taken or not
            const int numerator = data[0];
            if (data[1] > 5) return;
            const int denominator = 1 << data[1];
            const bool compound = numerator == 6 || numerator == 9 || numerator == 12;
            int beat;
            if (compound && denominator == 8) {
                beat = 5;  // dotted quarter
            } else if (compound && denominator == 16) {
                beat = 3;  // dotted eighth
            } else if (denominator == 2) {
                beat = 6;
            } else if (denominator == 4) {
                beat = 4;
            } else if (denominator == 8) {
                beat = 2;
            } else if (denominator == 16) {
                beat = 0;
            } else {
                return;  // no beat of a whole or a thirty-second note
            }
            offers.time_given = true;
            offers.beat_index = static_cast<int16_t>(beat);
            offers.numerator = static_cast<int16_t>(numerator);
            offers.denominator = static_cast<int16_t>(denominator);
        }
    }
};

// Treble and Bass when at least a quarter of the notes lie on each side of middle C;
// otherwise the side of the median note; Drum on channel 10.
void default_clefs(const MidiFile& m, int channel, int16_t& clef1, int16_t& clef2) {
    clef2 = clef_none;
    if (channel == drum_channel) {
        clef1 = clef_drum;
        return;
    }
    const uint64_t n = m.note_ons[channel];
    uint64_t below = 0;
    for (int k = 0; k < middle_c; ++k) below += m.pitches[channel][k];
    const uint64_t above = n - below;
    if (below * 4 >= n && above * 4 >= n) {
        clef1 = clef_treble;
        clef2 = clef_bass;
        return;
    }
    // The median: the note of rank (n - 1) / 2 from the lowest.
    const uint64_t rank = (n - 1) / 2;
    uint64_t seen = 0;
    int median = 0;
    for (; median < 128; ++median) {
        seen += m.pitches[channel][median];
        if (seen > rank) break;
    }
    clef1 = median >= middle_c ? clef_treble : clef_bass;
}

// The track record of a row: the track's name (blanks trimmed), with " " and the
// channel number after it cut to fit when the track has notes on several channels; a row
// without a name is "Channel N".
void make_record(TrackRecord& record, const TablePass& pass, int channel, bool split) {
    std::memset(record.bytes, 0, sizeof record.bytes);
    char number[4];
    const int digits = channel + 1 >= 10 ? 2 : 1;
    number[0] = static_cast<char>(digits == 2 ? '1' : '1' + channel);
    if (digits == 2) number[1] = static_cast<char>('0' + (channel + 1) % 10);
    number[digits] = 0;
    char* out = reinterpret_cast<char*>(record.bytes);
    if (pass.name_bytes == 0) {
        std::memcpy(out, "Channel ", 8);  // NOLINT(bugprone-not-null-terminated-result): the
                                          // record is zeroed, the number follows
        std::memcpy(out + 8, number, static_cast<size_t>(digits));
        return;
    }
    uint32_t room = name_length;
    if (split) room -= static_cast<uint32_t>(1 + digits);
    uint32_t length = pass.name_bytes;
    if (length > room) length = room;
    std::memcpy(out, pass.name, length);
    if (split) {
        out[length] = ' ';
        std::memcpy(out + length + 1, number, static_cast<size_t>(digits));
    }
}
}  // namespace

void read_midi_tracks(Conversion& c, int16_t handle) {
    MidiFile& m = c.midi;
    ReaderOffers& offers = c.offers;
    std::memset(&offers, 0, sizeof offers);
    std::memset(c.track_records, 0, sizeof c.track_records);
    std::memset(m.rows, 0, sizeof m.rows);
    m.row_total = 0;
    m.tempo_count = 0;
    m.tempo_at_zero = 0;
    m.key_seen = false;
    m.time_seen = false;
    offers.clefs_given = true;
    for (int r = 0; r < max_tracks; ++r) {
        offers.clef1[r] = clef_none;
        offers.clef2[r] = clef_none;
    }
    const bool smpte = m.ticks_per_quarter == 0;

    uint32_t pos = m.tracks_start;
    for (uint32_t counted = 0; counted < m.track_count; ++counted) {
        uint32_t body;
        uint64_t declared_end;
        if (!next_track_chunk(m, handle, pos, body, declared_end)) break;
        TrackSpan span = track_span(m, body, declared_end);
        std::memset(m.note_ons, 0, sizeof m.note_ons);
        std::memset(m.pitches, 0, sizeof m.pitches);
        std::memset(m.channel_slot, -1, sizeof m.channel_slot);
        TablePass pass{m, handle, offers, smpte, max_tracks - m.row_total, m.row_total};
        const TrackEnd end = scan_track(m, handle, span, pass);
        for (int ch = 0; ch < 16; ++ch) {
            const int8_t slot = m.channel_slot[ch];
            if (slot < 0) continue;
            KeptSink sink{m, m.kept[slot], smpte};
            pair_track_end(m.kept[slot].sounding, end.ticks, sink);
        }

        int channels = 0;
        for (int ch = 0; ch < 16; ++ch) channels += m.note_ons[ch] != 0;
        for (int ch = 0; ch < 16; ++ch) {
            if (m.note_ons[ch] == 0) continue;
            if (m.row_total >= max_tracks) {
                ++offers.rows_left_out;
                continue;
            }
            // The channels with rows hold a RowKeep each (see TablePass::take_slot).
            const int r = m.row_total++;
            const bool many = m.note_ons[ch] > static_cast<uint32_t>(note_pool_size);
            m.rows[r] = MidiRow{span,
                                static_cast<uint8_t>(ch),
                                static_cast<uint8_t>(m.channel_slot[ch]),
                                smpte && many,
                                many,
                                static_cast<uint16_t>(smpte ? 0 : m.units_per_quarter)};
            make_record(c.track_records[r], pass, ch, channels > 1);
            default_clefs(m, ch, offers.clef1[r], offers.clef2[r]);
            if (many) offers.notes_dropped[r] = m.note_ons[ch] - note_pool_size;
        }

        // Where the next chunk starts.
        if (!next_chunk(m, handle, span, end, declared_end, pos)) break;
    }
    if (smpte) settle_tempo_map(m);
}
