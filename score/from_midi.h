// What a MIDI file gives its score beyond the notes: the metre, key and tempo maps at
// their ticks, the title, copyright, each part's instrument and name, lyrics (lyric events
// or a karaoke file's text), text events as words and markers as rehearsal marks.
#pragma once
#include <string>
#include <vector>

#include "conversion.h"
#include "midi_meta.h"
#include "score_build.h"

// `part_rows`: the track-table row of each part of `score`, in order. The maps the user
// fixed (`settings.keep_meter`, `keep_key`, `tempo_given`) stay as the settings give them.
void add_midi_identity(const Conversion& c, const MidiMeta& meta, const std::vector<int>& part_rows,
                       const ScoreSettings& settings, bool tempo_given,
                       const std::string& file_name, Score& score);
