// vamtool on arbitrary stream files: read back, shown as text and as JSON, made into a MIDI
// file, a picture and a score. Each must hold together whatever the bytes are.
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "from_stream.h"
#include "fuzz_target.h"

namespace {

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

uint32_t big_endian(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

// The file's chunks and events as a Standard MIDI File reader walks them: a header of
// `tracks` tracks, then each track's events, ended by its end-of-track.
const char* midi_fault(const std::string& b, int tracks) {
    if (b.size() < 14 || b.compare(0, 4, "MThd") != 0 || big_endian(b, 4, 4) != 6)
        return "the MIDI header is malformed";
    if (big_endian(b, 10, 2) != static_cast<uint32_t>(tracks)) return "the track count differs";
    size_t at = 14;
    for (int t = 0; t < tracks; ++t) {
        if (b.size() - at < 8 || b.compare(at, 4, "MTrk") != 0) return "a track chunk is missing";
        const size_t end = at + 8 + big_endian(b, at + 4, 4);
        if (end > b.size()) return "a track chunk runs past the file";
        at += 8;
        bool ended = false;
        while (at < end && !ended) {
            int length = 0;
            while (at < end && (static_cast<uint8_t>(b[at]) & 0x80)) ++at, ++length;
            if (++at > end || length > 3) return "a delta time is malformed";
            if (at >= end) return "an event is cut off";
            const uint8_t status = static_cast<uint8_t>(b[at++]);
            if (status == 0xFF) {
                if (end - at < 2) return "a meta event is cut off";
                const uint8_t type = static_cast<uint8_t>(b[at]);
                const uint8_t size = static_cast<uint8_t>(b[at + 1]);
                if (size & 0x80 || end - at - 2 < size) return "a meta event's length is wrong";
                at += 2 + size;
                ended = type == 0x2F;
            } else if ((status & 0xE0) == 0x80) {
                if (end - at < 2 || (b[at] & 0x80) || (b[at + 1] & 0x80))
                    return "a note message is malformed";
                at += 2;
            } else {
                return "an event of an unexpected kind";
            }
        }
        if (!ended || at != end) return "a track does not end with its end-of-track";
    }
    return at == b.size() ? nullptr : "bytes after the last track";
}

}  // namespace

const char* fuzz_check(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const StreamContents c = read_stream_contents(bytes);
    if (c.header_length != static_cast<int>(size < 254 ? size : 254))
        return "the header length is wrong";
    size_t records = 0;
    for (const StaffContents& s : c.staves) records += s.notes.size() + (s.terminated ? 1 : 0);
    if (size > 254 && records * 10 > size - 254) return "more notes than the file holds";
    // Bytes after the header that make no list are reported.
    if (c.header_complete() && size > 254 && c.staves.empty() && c.problems.empty())
        return "the lists are lost unreported";

    std::ostringstream text, json;
    print_stream("fuzz.str", c, false, text);
    print_stream("fuzz.str", c, true, json);
    if (nlohmann::json::parse(json.str(), nullptr, false).is_discarded())
        return "the JSON does not parse";

    const Built midi = build_midi(c, 120);
    if (midi.ok)
        if (const char* fault = midi_fault(midi.bytes, midi.tracks)) return fault;
    const Built roll = build_roll(c, "fuzz.str");
    if (roll.ok && (roll.bytes.rfind("<?xml", 0) != 0 || !ends_with(roll.bytes, "</svg>\n")))
        return "the picture is cut off";

    // The score: whole, and only text that XML allows (no byte below a space but a line
    // feed, every markup character from the names escaped).
    StreamContents copy = c;
    std::string xml;
    const ScoreSummary score = stream_score(copy, "fuzz", ScoreSettings{}, [&](std::string_view p) {
        xml += p;
        return true;
    });
    if (score.ok && (xml.rfind("<?xml", 0) != 0 || !ends_with(xml, "</score-partwise>\n")))
        return "the score is cut off";
    for (char ch : xml)
        if (static_cast<unsigned char>(ch) < 0x20 && ch != '\n')
            return "a control byte in the score";
    return nullptr;
}
