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
# Figures above the import today, with the reason; each is still printed, and fails when
# it grows further than the import's figure times the factor given.
KNOWN = {}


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
            name = os.path.basename(os.path.dirname(midi)) + "/" + os.path.basename(midi) \
                if os.path.basename(midi) == "midi_score.mid" else os.path.basename(midi)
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
