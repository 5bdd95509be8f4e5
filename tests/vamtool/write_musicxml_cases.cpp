// Writes the stream files and MIDI files of the MusicXML cases that the notation programs open into
// the folder given, for the checks by MuseScore and LilyPond.
#include <cstdio>
#include <filesystem>

#include "files.h"
#include "musicxml_cases.h"
#include "musicxml_midi_cases.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_musicxml_cases FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // Afresh: no case of an earlier build stays behind.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const tool_test::ScoreCase& c : tool_test::score_cases()) {
        if (!c.for_readers) continue;
        if (!write_bytes(folder / (c.name + ".str"), c.stream.bytes())) return 1;
    }
    for (const tool_test::MidiCase& c : tool_test::midi_cases())
        if (!write_bytes(folder / c.file, c.bytes)) return 1;
    return 0;
}
