// The scan of one track chunk's events, shared by the table pass and the notes of a row:
// delta times, running status, meta and system events, and runs of controller data passed
// over in one go. Each pass is a handler with the events it wants.
#pragma once
#include <cstdint>

#include "conversion.h"
#include "midi_run_skip.h"
#include "midi_window.h"

namespace smf {

constexpr int middle_c = 60;  // note number

// Where and why the events of a track ended.
struct TrackEnd {
    uint32_t pos;       // the byte after the last event read
    uint64_t ticks;     // the track's time there
    bool end_of_track;  // an end-of-track event ended it
};

// Meta events the table pass looks into, with at most this many of their bytes (a track
// name is looked at whole).
constexpr uint32_t meta_bytes_kept = 64;

// The span of a track chunk whose events start at `start` and whose length field says
// they end at `declared_end`.
inline TrackSpan track_span(const MidiFile& m, uint32_t start, uint64_t declared_end) {
    if (declared_end >= m.data_end) return TrackSpan{start, m.data_end, true};
    return TrackSpan{start, static_cast<uint32_t>(declared_end), false};
}

// Settles where the events of `span` end, the reading standing at `from`: at the declared
// end when "MTrk" or the end of the data follows there, otherwise at the end of the data
// (the events then end at the end-of-track).
inline void settle_span(MidiFile& m, int16_t handle, TrackSpan& span, uint32_t from) {
    if (span.settled) return;
    span.settled = true;
    if (!holds_at(m, handle, from, span.end, "MTrk", 4)) span.end = m.data_end;
}

// Reads the events of the track of `span` and hands note-ons, note-offs (note-ons of
// velocity 0 among them) and, when the handler wants them, meta events to `h` (a track
// name as where its bytes lie, so that it is looked at whole). A handler that has
// `wants_every_meta` gets every meta event as where its bytes lie instead, and one that
// has `wants_programs` the program changes. Running status starts
// afresh; only channel messages set it. `span` is settled once the events come near its
// end.
template <class Handler>
inline TrackEnd scan_track(MidiFile& m, int16_t handle, TrackSpan& span, Handler& h) {
    uint32_t pos = span.start;
    uint64_t ticks = 0;
    uint8_t running = 0;
    bool run_may_start = false;  // the run skipper has not yet seen the messages ahead
    for (;;) {
        if (!span.settled && span.end - pos < 16) settle_span(m, handle, span, pos);
        const uint32_t limit = span.end;
        const uint32_t left = limit - pos;
        if (left == 0) break;
        const uint32_t avail = left < 16 ? left : 16;
        const uint32_t offset = pos - m.window_start;
        const bool in_window =
            pos >= m.window_start && offset <= m.window_length && m.window_length - offset >= avail;
        if (!in_window && !fetch(m, handle, pos, avail)) break;  // the file ends early
        const uint8_t* p = window_at(m, pos);
        uint32_t i = 0;
        uint32_t delta;
        if (!read_number(p, i, avail, delta)) break;
        ticks += delta;
        if (i >= avail) break;
        const uint8_t b = p[i];
        uint8_t status;
        if (b < 0x80) {
            if (running == 0) {  // a data byte without running status
                pos += i + 1;
                continue;
            }
            status = running;
        } else if (b < 0xF0) {
            running = b;
            status = b;
            run_may_start = true;
            ++i;
        } else if (b == 0xFF) {
            if (i + 1 >= avail) break;
            const uint8_t type = p[i + 1];
            i += 2;
            uint32_t length;
            if (!read_number(p, i, avail, length)) break;
            const uint32_t data = pos + i;
            if (length > span.end - data) settle_span(m, handle, span, pos);
            if (length > span.end - data) {  // a meta event ends at the track's end at most
                pos = span.end;
                break;
            }
            if constexpr (requires { Handler::wants_every_meta; }) {
                h.every_meta(type, data, length, ticks);
            } else if constexpr (Handler::wants_meta) {
                if (type == 0x03) {
                    h.track_name(data, length);
                } else if (type == 0x51 || type == 0x58 || type == 0x59) {
                    uint8_t bytes[meta_bytes_kept];
                    const uint32_t got =
                        copy_bytes(m, handle, data,
                                   length < meta_bytes_kept ? length : meta_bytes_kept, bytes);
                    h.meta(type, bytes, got, ticks);
                }
            }
            pos = data + length;
            if (type == 0x2F) return TrackEnd{pos, ticks, true};
            continue;
        } else if (b == 0xF0 || b == 0xF7) {
            ++i;
            uint32_t length;
            if (!read_number(p, i, avail, length)) break;
            if (length > span.end - (pos + i)) settle_span(m, handle, span, pos);
            if (length > span.end - (pos + i)) {
                pos = span.end;
                break;
            }
            pos += i + length;
            continue;
        } else {
            // Other system bytes with their data bytes; running status stays.
            const uint32_t extra = (b == 0xF1 || b == 0xF3) ? 1 : b == 0xF2 ? 2 : 0;
            if (i + 1 + extra > left) {
                pos = limit;
                break;
            }
            pos += i + 1 + extra;
            continue;
        }
        const uint32_t count = (status & 0xE0) == 0xC0 ? 1 : 2;
        if (i + count > avail) {
            pos = limit;
            break;
        }
        const uint8_t d1 = p[i] & 0x7F;
        const uint8_t d2 = count == 2 ? p[i + 1] & 0x7F : 0;
        pos += i + count;
        const uint8_t kind = status >> 4;
        if (kind == 0x9 && d2 != 0) {
            h.note_on(status & 0x0F, d1, ticks);
        } else if (kind == 0x9 || kind == 0x8) {
            h.note_off(status & 0x0F, d1, ticks);
        } else if (requires { Handler::wants_programs; } && kind == 0xC) {
            if constexpr (requires { Handler::wants_programs; })
                h.program(status & 0x0F, d1, ticks);
        } else if (run_may_start) {
            // Controller data often comes in long runs under running status: passed over
            // in one go, within the window and the track. A run that ends short of the
            // window's end is not looked for again before the next status byte.
            const uint32_t window_end = m.window_start + m.window_length;
            const uint32_t end = window_end < limit ? window_end : limit;
            const uint32_t room = end > pos ? end - pos : 0;
            const uint32_t stride = count + 1;
            const uint32_t skipped = skip_run(window_at(m, pos), room, stride, ticks);
            pos += skipped;
            run_may_start = room - skipped < stride;
        }
    }
    return TrackEnd{pos, ticks, false};
}

// Where the chunk after a track chunk starts, its events read as far as `end`: false when
// the data has ended.
bool next_chunk(MidiFile& m, int16_t handle, const TrackSpan& span, const TrackEnd& end,
                uint64_t declared_end, uint32_t& pos);

// The track chunk at `pos`, chunks of other kinds passed over by their lengths: its body
// and declared end set, `pos` left at its header; false when the data holds no more.
bool next_track_chunk(MidiFile& m, int16_t handle, uint32_t& pos, uint32_t& body,
                      uint64_t& declared_end);

// The position of the next "MTrk" from `pos` on, or data_end.
uint32_t find_track_chunk(MidiFile& m, int16_t handle, uint32_t pos);

}  // namespace smf
