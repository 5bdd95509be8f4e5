// Lyrics: syllables from a MIDI file's lyric events or a karaoke file's text, and the
// lyrics stage that puts them on the notes of the part they start with.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "score_model.h"

struct LyricText {
    int64_t at;        // ticks
    std::string text;  // UTF-8, as the event holds it
};

// Syllables from events in time order. Lyric events: each a syllable, a word going on
// after one that ends with a hyphen. Karaoke text: a syllable going on the word before it
// unless it starts with a blank, "/" (a new line) or "\" (a new verse), or the one before
// ended with a blank. Events with no letters left are passed over.
std::vector<ScoreLyric> syllables(const std::vector<LyricText>& events, bool karaoke);

// The lyrics stage: score.lyrics_pending onto the part whose notes start with most of
// them (score.lyrics_part where it has notes at all), each on the note of its upper staff
// that starts nearest to it within half a grid step. Run after the grid stage.
void place_lyrics(Score& score);
