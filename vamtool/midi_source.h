// midi --from: what the MIDI file a stream file was converted from lends its audition:
// the tempo map, and for each staff the channel of its row with that channel's program.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "stream_contents.h"

struct SourcePlayback {
    struct Tempo {
        int64_t unit;           // where it starts, in stream units
        uint32_t microseconds;  // a quarter note (2520 x 8 / the beat's 32nds units)
    };
    std::vector<Tempo> tempo;  // in time order; empty: none given
    // For each note list of the stream file, the source channel of its row; empty when the
    // staves do not follow the rows the source offers.
    std::vector<int> channel;
    int program[16];  // the first program change of each channel, -1 for none
    std::vector<std::string> warnings;
};

// Reads `path` for the staves of `contents`. False, with `error` set, when it is no MIDI
// file the converter reads.
bool read_midi_source(const std::string& path, const StreamContents& contents,
                      SourcePlayback& source, std::string& error);
