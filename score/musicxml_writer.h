// The MusicXML writer: a score the stages have prepared, as MusicXML 3.1 partwise, written
// as it goes, bar by bar: no more than about 64 KiB of XML is held at a time. The only
// part of the engine that knows MusicXML.
#pragma once
#include "score_model.h"

// Writes `score` (after every stage; the voices' places move on as the bars are written)
// into `output`. False when the output refused a part.
bool write_musicxml(Score& score, const ScoreOutput& output);
