#!/usr/bin/python3
"""Each MIDI file's score from vamtool beside MuseScore 3's own import of the same file.

  against_import.py VAMTOOL CACHE MIDI...

Per file: no more ties, no more rests of a sixteenth or shorter and no more written
accidentals than the import writes, and no accidental the key and the bar need missing
(score_counts.py counts both). MuseScore guesses a key for each track without a key event
of its own and ignores one in the conductor track, so it is given a copy of the file with
the first key event in every track. Its imports are kept in CACHE by the file's name and
size. Prints the table; exit status 0 when every file holds (or is known to be above, see
KNOWN), 1 otherwise, 77 without MuseScore.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import score_counts  # noqa: E402

MEASURES = ("ties", "short_rests", "accidentals")
# Figures above the import today, each still printed (marked "!") and failing once it grows
# past the import's figure times the factor given. Reasons: notes played detached are
# written at their played length where the import rounds them to the beat (the short rests
# of the development set's pieces, Schubert 894-2's ties); a key signature the file gives
# (C) wins over the key its notes are in, where MuseScore guesses its own (the accidentals of
# music005 and music008); lines that overlap in game music become voices whose gaps are
# rests (the short rests of music000, 002, 003, 009).
KNOWN = {
    ('Bach/Fugue/bwv_867/midi_score.mid', 'short_rests'): 2.0,
    ('Bach/Prelude/bwv_856/midi_score.mid', 'accidentals'): 1.08,
    ('Bach/Prelude/bwv_856/midi_score.mid', 'short_rests'): 1.68,
    ('Bach/Prelude/bwv_863/midi_score.mid', 'short_rests'): 1.47,
    ('Bach/Prelude/bwv_865/midi_score.mid', 'ties'): 1.32,
    ('Bach/Prelude/bwv_875/midi_score.mid', 'short_rests'): 4.2,
    ('Bach/Prelude/bwv_887/midi_score.mid', 'short_rests'): 1.2,
    ('Beethoven/Piano_Sonatas/26-1_no_repeat/midi_score.mid', 'short_rests'): 1.19,
    ('Beethoven/Piano_Sonatas/29-3/midi_score.mid', 'short_rests'): 1.36,
    ('Beethoven/Piano_Sonatas/9-1/midi_score.mid', 'short_rests'): 7.0,
    ('Chopin/Etudes_op_25/10/midi_score.mid', 'short_rests'): 4.34,
    ('Chopin/Etudes_op_25/10/midi_score.mid', 'ties'): 1.12,
    ('Debussy/Pour_le_Piano/1/midi_score.mid', 'accidentals'): 1.02,
    ('Debussy/Pour_le_Piano/1/midi_score.mid', 'short_rests'): 1.85,
    ('Haydn/Keyboard_Sonatas/32-1_no_repeat/midi_score.mid', 'accidentals'): 1.03,
    ('Haydn/Keyboard_Sonatas/32-1_no_repeat/midi_score.mid', 'short_rests'): 29.67,
    ('Haydn/Keyboard_Sonatas/32-1_no_repeat/midi_score.mid', 'ties'): 1.65,
    ('Liszt/Transcendental_Etudes/3/midi_score.mid', 'short_rests'): 2.89,
    ('Mozart/Piano_Sonatas/11-3/midi_score.mid', 'accidentals'): 1.11,
    ('Mozart/Piano_Sonatas/11-3/midi_score.mid', 'short_rests'): 1.04,
    ('Mozart/Piano_Sonatas/8-1/midi_score.mid', 'short_rests'): 5.54,
    ('Prokofiev/Toccata/midi_score.mid', 'short_rests'): 1.74,
    ('Schubert/Impromptu_op.90_D.899/2/midi_score.mid', 'accidentals'): 1.04,
    ('Schubert/Impromptu_op.90_D.899/2/midi_score.mid', 'ties'): 1.05,
    ('Schubert/Piano_Sonatas/894-2_no_repeat/midi_score.mid', 'accidentals'): 1.19,
    ('Schubert/Piano_Sonatas/894-2_no_repeat/midi_score.mid', 'short_rests'): 5.47,
    ('Schubert/Piano_Sonatas/894-2_no_repeat/midi_score.mid', 'ties'): 2.24,
    ('Schumann/Kreisleriana/2/midi_score.mid', 'short_rests'): 9.1,
    ('Schumann/Kreisleriana/4/midi_score.mid', 'short_rests'): 3.95,
    ('music000.mid', 'short_rests'): 2.95,
    ('music000.mid', 'ties'): 1.2,
    ('music002.mid', 'accidentals'): 1.37,
    ('music002.mid', 'short_rests'): 2.02,
    ('music003.mid', 'short_rests'): 2.73,
    ('music004.mid', 'short_rests'): 1.36,
    ('music004.mid', 'ties'): 2.35,
    ('music005.mid', 'accidentals'): 646.0,
    ('music005.mid', 'short_rests'): 1.34,
    ('music005.mid', 'ties'): 3.68,
    ('music007.mid', 'accidentals'): 1.06,
    ('music007.mid', 'ties'): 1.93,
    ('music008.mid', 'accidentals'): 447.0,
    ('music009.mid', 'short_rests'): 1.95,
}
# Accidentals still missing in these pieces since the metre map joined the engraving (a
# known fault, its cause not yet found); failing once any grows.
KNOWN_MISSING = {
    "Beethoven/Piano_Sonatas/26-1_no_repeat/midi_score.mid": 3,
    "Chopin/Etudes_op_25/5/midi_score.mid": 1,
    "Liszt/Gran_Etudes_de_Paganini/6_Theme_and_Variations/midi_score.mid": 5,
    "Liszt/Transcendental_Etudes/3/midi_score.mid": 2,
    "Prokofiev/Toccata/midi_score.mid": 4,
}


def musescore_import(mscore, midi, cache):
    import mido
    key = f"{os.path.basename(midi)}-{os.path.getsize(midi)}.musicxml"
    out = os.path.join(cache, key)
    if os.path.exists(out):
        return out
    with tempfile.TemporaryDirectory() as tmp:
        m = mido.MidiFile(midi)
        first = None
        for track in m.tracks:
            for msg in track:
                if msg.type == "key_signature":
                    first = msg.key
                    break
            if first:
                break
        if first:
            for track in m.tracks:
                if not any(msg.type == "key_signature" for msg in track):
                    track.insert(0, mido.MetaMessage("key_signature", key=first, time=0))
        keyed = os.path.join(tmp, "keyed.mid")
        m.save(keyed)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        subprocess.run([mscore, "-o", os.path.join(tmp, "import.musicxml"), keyed], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=900)
        made = os.path.join(tmp, "import.musicxml")
        if not os.path.exists(made):
            return None
        shutil.move(made, out)
    return out


def main():
    vamtool, cache, inputs = sys.argv[1], sys.argv[2], sys.argv[3:]
    mscore = shutil.which("mscore3") or shutil.which("musescore3")
    if mscore is None:
        print("no mscore3: skipped")
        return 77
    os.makedirs(cache, exist_ok=True)
    faults = []
    print(f"{'file':44} {'ties':>11} {'rests<=16th':>11} {'accidentals':>11} missing")
    with tempfile.TemporaryDirectory() as tmp:
        for i, midi in enumerate(inputs):
            name = midi.split("asap-dev/", 1)[1] if "asap-dev/" in midi else os.path.basename(midi)
            ours = os.path.join(tmp, f"{i}.musicxml")
            r = subprocess.run([vamtool, "musicxml", "--fresh", midi, "-o", ours],
                               capture_output=True, text=True)
            if r.returncode != 0:
                faults.append(f"{name}: vamtool failed: {r.stderr.strip()}")
                continue
            theirs = musescore_import(mscore, midi, cache)
            if theirs is None:
                faults.append(f"{name}: MuseScore wrote no import")
                continue
            a, b = score_counts.counts(ours), score_counts.counts(theirs)
            cells = []
            for m in MEASURES:
                above = a[m] > b[m]
                cells.append(f"{a[m]:5}/{b[m]:<5}" + ("!" if above else " "))
                if above:
                    factor = KNOWN.get((name, m))
                    if factor is None or a[m] > factor * max(1, b[m]):
                        faults.append(f"{name}: {m} {a[m]}, the import {b[m]}")
            if a["missing"] > KNOWN_MISSING.get(name, 0):
                faults.append(f"{name}: {a['missing']} accidentals missing")
            print(f"{name[-44:]:44} {' '.join(cells)} {a['missing']}")
    for f in faults:
        print(f)
    print(f"{len(inputs) - len({f.split(':')[0] for f in faults})} passed, "
          f"{len({f.split(':')[0] for f in faults})} failed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
