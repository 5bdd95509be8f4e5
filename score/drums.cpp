// Drum sounds: names and places on the staff.
#include "drums.h"

#include <algorithm>

namespace {

// General MIDI drum sounds 35 to 81: name and place on a five-line percussion staff.
struct DrumSound {
    const char* name;
    char step;
    int octave;
};
// The row number is the key less first_drum, so the order of rows matters: key 38 gives row 3,
// Acoustic Snare. A row added or removed in the middle would shift every later sound.
constexpr DrumSound drum_sounds[] = {
    {"Acoustic Bass Drum", 'E', 4},
    {"Bass Drum 1", 'F', 4},
    {"Side Stick", 'C', 5},
    {"Acoustic Snare", 'C', 5},
    {"Hand Clap", 'B', 4},
    {"Electric Snare", 'C', 5},
    {"Low Floor Tom", 'G', 4},
    {"Closed Hi-Hat", 'G', 5},
    {"High Floor Tom", 'A', 4},
    {"Pedal Hi-Hat", 'D', 4},
    {"Low Tom", 'B', 4},
    {"Open Hi-Hat", 'G', 5},
    {"Low-Mid Tom", 'D', 5},
    {"Hi-Mid Tom", 'E', 5},
    {"Crash Cymbal 1", 'A', 5},
    {"High Tom", 'F', 5},
    {"Ride Cymbal 1", 'F', 5},
    {"Chinese Cymbal", 'B', 5},
    {"Ride Bell", 'F', 5},
    {"Tambourine", 'E', 5},
    {"Splash Cymbal", 'B', 5},
    {"Cowbell", 'E', 5},
    {"Crash Cymbal 2", 'A', 5},
    {"Vibraslap", 'D', 5},
    {"Ride Cymbal 2", 'F', 5},
    {"Hi Bongo", 'E', 5},
    {"Low Bongo", 'D', 5},
    {"Mute Hi Conga", 'C', 5},
    {"Open Hi Conga", 'B', 4},
    {"Low Conga", 'A', 4},
    {"High Timbale", 'G', 5},
    {"Low Timbale", 'F', 5},
    {"High Agogo", 'E', 5},
    {"Low Agogo", 'D', 5},
    {"Cabasa", 'C', 5},
    {"Maracas", 'B', 4},
    {"Short Whistle", 'A', 5},
    {"Long Whistle", 'G', 5},
    {"Short Guiro", 'F', 5},
    {"Long Guiro", 'E', 5},
    {"Claves", 'D', 5},
    {"Hi Wood Block", 'C', 5},
    {"Low Wood Block", 'B', 4},
    {"Mute Cuica", 'A', 4},
    {"Open Cuica", 'G', 4},
    {"Mute Triangle", 'A', 5},
    {"Open Triangle", 'A', 5},
};
constexpr int first_drum = 35;
// Counted from the table itself: 47 rows, so the last key accepted is 35 + 47 - 1 = 81.
constexpr int drum_count = static_cast<int>(sizeof drum_sounds / sizeof drum_sounds[0]);

// Both lookups below ask this first, since a key outside the range would index past the table.
bool in_table(int key) {
    return key >= first_drum && key < first_drum + drum_count;
}

}  // namespace

std::string drum_name(int key) {
    if (in_table(key)) return drum_sounds[key - first_drum].name;
    return "Drum " + std::to_string(key);
}

void place_drums(Score& score) {
    for (ScorePart& part : score.parts) {
        // Gathered over all the part's drum staves, so a sound used on two of them is listed once.
        std::vector<int> keys;
        for (ScoreStaff& staff : part.staves) {
            if (!staff.drum) continue;
            for (ScoreNote& n : staff.notes) {
                keys.push_back(n.pitch);
                // The place for unknown keys is set first and overwritten where the table has the
                // key. Only the written place changes: pitch keeps the key, which still tells
                // apart sounds that share a place, such as the two snares on C5.
                n.step = 'C';
                n.alter = 0;
                n.octave = 5;
                if (in_table(n.pitch)) {
                    n.step = drum_sounds[n.pitch - first_drum].step;
                    n.octave = static_cast<int8_t>(drum_sounds[n.pitch - first_drum].octave);
                }
            }
        }
        // Sorting brings equal keys together, as unique drops only adjacent repeats: 42, 38, 42
        // becomes 38, 42.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        // Cleared for pitched parts too, which so end with an empty list, and a second run adds no
        // duplicates.
        part.drums.clear();
        for (int key : keys) part.drums.push_back({key, drum_name(key)});
    }
}
