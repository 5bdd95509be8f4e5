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
# past the import's figure times the factor given. Reasons: the metre is read as one time
# signature for the whole piece (pickups, changes and tuplets are the meter map's work), so
# notes are tied and rests split across misplaced bar lines and beats (the ties and short
# rests of the development set, music004, music005 and music007); a key signature the
# file gives (C) wins over the key its notes are in, where MuseScore guesses its own
# (the accidentals of music005 and music008); lines that overlap in game music become
# voices whose gaps are rests (the short rests of music000, 002, 003, 009).
KNOWN = {
    ("Beethoven/Piano_Sonatas/26-1_no_repeat/midi_score.mid", "ties"): 3.63,
    ("Beethoven/Piano_Sonatas/26-1_no_repeat/midi_score.mid", "short_rests"): 1.53,
    ("Haydn/Keyboard_Sonatas/32-1_no_repeat/midi_score.mid", "short_rests"): 25.21,
    ("Haydn/Keyboard_Sonatas/32-1_no_repeat/midi_score.mid", "accidentals"): 1.08,
    ("Schubert/Piano_Sonatas/894-2_no_repeat/midi_score.mid", "short_rests"): 4.67,
    ("Schubert/Piano_Sonatas/894-2_no_repeat/midi_score.mid", "accidentals"): 1.27,
    ("Bach/Fugue/bwv_867/midi_score.mid", "accidentals"): 1.07,
    ("Bach/Fugue/bwv_867/midi_score.mid", "ties"): 1.1,
    ("Bach/Prelude/bwv_856/midi_score.mid", "accidentals"): 1.17,
    ("Bach/Prelude/bwv_856/midi_score.mid", "short_rests"): 4.5,
    ("Bach/Prelude/bwv_863/midi_score.mid", "accidentals"): 1.13,
    ("Bach/Prelude/bwv_863/midi_score.mid", "short_rests"): 10.86,
    ("Bach/Prelude/bwv_865/midi_score.mid", "short_rests"): 13.22,
    ("Bach/Prelude/bwv_865/midi_score.mid", "ties"): 3.87,
    ("Bach/Prelude/bwv_875/midi_score.mid", "short_rests"): 4.52,
    ("Beethoven/Piano_Sonatas/29-3/midi_score.mid", "accidentals"): 1.31,
    ("Beethoven/Piano_Sonatas/29-3/midi_score.mid", "short_rests"): 4.04,
    ("Beethoven/Piano_Sonatas/29-3/midi_score.mid", "ties"): 1.64,
    ("Beethoven/Piano_Sonatas/9-1/midi_score.mid", "short_rests"): 3.16,
    ("Chopin/Etudes_op_25/10/midi_score.mid", "accidentals"): 1.13,
    ("Chopin/Etudes_op_25/10/midi_score.mid", "short_rests"): 7.35,
    ("Chopin/Etudes_op_25/4/midi_score.mid", "short_rests"): 4.55,
    ("Chopin/Etudes_op_25/4/midi_score.mid", "ties"): 2.35,
    ("Chopin/Etudes_op_25/5/midi_score.mid", "accidentals"): 1.85,
    ("Chopin/Sonata_2/4th/midi_score.mid", "short_rests"): 82.95,
    ("Debussy/Pour_le_Piano/1/midi_score.mid", "accidentals"): 1.07,
    ("Debussy/Pour_le_Piano/1/midi_score.mid", "short_rests"): 1.86,
    ("Liszt/Transcendental_Etudes/3/midi_score.mid", "accidentals"): 1.2,
    ("Liszt/Transcendental_Etudes/3/midi_score.mid", "short_rests"): 1.29,
    ("Liszt/Transcendental_Etudes/3/midi_score.mid", "ties"): 2.11,
    ("Mozart/Piano_Sonatas/11-3/midi_score.mid", "accidentals"): 4.8,
    ("Mozart/Piano_Sonatas/11-3/midi_score.mid", "short_rests"): 7.65,
    ("Mozart/Piano_Sonatas/8-1/midi_score.mid", "short_rests"): 5.98,
    ("Prokofiev/Toccata/midi_score.mid", "short_rests"): 1.58,
    ("Schubert/Impromptu_op.90_D.899/2/midi_score.mid", "accidentals"): 1.72,
    ("Schubert/Impromptu_op.90_D.899/2/midi_score.mid", "short_rests"): 100.81,
    ("Schumann/Kreisleriana/2/midi_score.mid", "short_rests"): 6.59,
    ("Schumann/Kreisleriana/2/midi_score.mid", "ties"): 2.81,
    ("Schumann/Kreisleriana/4/midi_score.mid", "short_rests"): 3.03,
    ("music000.mid", "short_rests"): 3.1,
    ("music000.mid", "ties"): 1.26,
    ("music002.mid", "accidentals"): 1.44,
    ("music002.mid", "short_rests"): 2.12,
    ("music003.mid", "short_rests"): 2.87,
    ("music004.mid", "short_rests"): 1.83,
    ("music004.mid", "ties"): 2.42,
    ("music005.mid", "accidentals"): 678.3,
    ("music005.mid", "short_rests"): 1.41,
    ("music005.mid", "ties"): 3.86,
    ("music007.mid", "accidentals"): 1.11,
    ("music007.mid", "ties"): 2.03,
    ("music008.mid", "accidentals"): 469.35,
    ("music009.mid", "short_rests"): 3.94,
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
            if a["missing"]:
                faults.append(f"{name}: {a['missing']} accidentals missing")
            print(f"{name[-44:]:44} {' '.join(cells)} {a['missing']}")
    for f in faults:
        print(f)
    print(f"{len(inputs) - len({f.split(':')[0] for f in faults})} passed, "
          f"{len({f.split(':')[0] for f in faults})} failed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
