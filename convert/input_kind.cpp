// The texts of each input kind: prompt, extension, messages and closing question.
#include "input_kind.h"

// Supplies the row-0 prompts, error messages, closing questions and file extensions for each input
// kind. input_variant indexes the table with the enum value, so rows must stay in InputKind order.
// The dotted extension is appended to the typed name as it stands, while the undotted one follows
// "*." in the file search. A 14-character field at column 27 fills columns 27 to 40, so those rows
// start their messages at 42 rather than 40.
const InputVariant input_variants[input_kind_count] = {
    {"Texture Pattern File:", 22, ".ptn", "Cannot open Texture pattern file",
     "Incorrect pattern version number", 40, "Convert another Texture pattern file? (y/n)", "PTN"},
    {"Texture Song File:", 22, ".sng", "Cannot open Texture song file",
     "Incorrect song version number", 40, "Convert another Texture song file? (y/n)", "SNG"},
    {"Sequencer+ Track File:", 23, ".trk", "Cannot open Sequencer+ track file",
     "Incorrect track version number", 40, "Convert another Sequencer+ track file? (y/n)", "TRK"},
    {"Sequencer+ Song File:", 22, ".sng", "Cannot open Sequencer+ song file",
     "Incorrect song version number", 40, "Convert another Sequencer+ song file? (y/n)", "SNG"},
    {"MasterTracks Pattern File:", 27, ".ptn", "Cannot open MasterTracks pattern file",
     "Incorrect pattern version number", 42, "Convert another MasterTracks pattern file? (y/n)",
     "PTN"},
    {"MasterTracks Song File:", 27, ".sng", "Cannot open MasterTracks song file",
     "Incorrect song version number", 42, "Convert another MasterTracks song file? (y/n)", "SNG"},
    {"Standard MIDI File:", 22, ".mid", "Cannot open MIDI file", "Not a Standard MIDI File", 40,
     "Convert another MIDI file? (y/n)", "MID"},
};
