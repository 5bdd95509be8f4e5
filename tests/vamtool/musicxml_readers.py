#!/usr/bin/env python3
"""vamtool's scores opened by the programs users open them with.

  musicxml_readers.py musescore|lilypond VAMTOOL INPUT...

Each input (a stream file, or a song, pattern or MIDI file through the conversion pass) is
written as MusicXML in a fresh folder, then
  musescore: imported by MuseScore 3 headless, which must print none of its complaints and
             whose own MusicXML export must hold the same notes (start, pitch, tied length,
             staff) per part, key, time and clefs;
  lilypond:  turned into LilyPond by musicxml2ly and into a PNG by lilypond, without
             errors and without warnings other than page layout.
MuseScore exits 0 whatever it finds: what it prints is what counts.
Exit status 0 when every input passes, 1 with the faults.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import read_musicxml  # noqa: E402

MUSESCORE_COMPLAINTS = ["Error at line", "not a valid MusicXML file", "no instrument found",
                        "Cannot read", "cannot read", "failed"]
# What LilyPond may say about fitting the music on the page.
PAGE_LAYOUT = ["page", "compressing music to fit", "systems", "line-break", "spacing"]


def run(args, cwd, env=None, timeout=1200):
    p = subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True, timeout=timeout)
    return p.returncode, p.stdout + p.stderr


def score_of(vamtool, source, folder):
    name = os.path.basename(source)
    shutil.copy(source, os.path.join(folder, name))
    stem = os.path.splitext(name)[0]
    # A stream file as it is; a song, pattern or MIDI file through the pass, every note.
    code, text = run([vamtool, "musicxml", name, "-o", stem + ".musicxml"], folder)
    if code != 0:
        return None, f"{name}: musicxml: {text}"
    return stem, None


def musescore(folder, stem):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.setdefault("XDG_RUNTIME_DIR", folder)
    code, text = run(["mscore3", "-o", stem + ".reexport.musicxml", stem + ".musicxml"],
                     folder, env)
    faults = [f"MuseScore: {line}" for line in text.splitlines()
              if any(c in line for c in MUSESCORE_COMPLAINTS)]
    if "success" not in text or not os.path.exists(os.path.join(folder,
                                                                stem + ".reexport.musicxml")):
        return faults + [f"MuseScore wrote no export (exit {code}): {text[-400:]}"]
    return faults + read_musicxml.same(os.path.join(folder, stem + ".musicxml"),
                                       os.path.join(folder, stem + ".reexport.musicxml"))


def lilypond(folder, stem):
    code, text = run(["musicxml2ly", "--output=" + stem + ".ly", stem + ".musicxml"], folder)
    if code != 0:
        return [f"musicxml2ly exit {code}: {text[-400:]}"]
    faults = [f"musicxml2ly: {line}" for line in text.splitlines()
              if ("warning" in line.lower() or "error" in line.lower())]
    code, text = run(["lilypond", "--png", "-dresolution=60", "-o", stem, stem + ".ly"], folder)
    if code != 0:
        faults.append(f"lilypond exit {code}: {text[-600:]}")
    for line in text.splitlines():
        low = line.lower()
        if ("warning" in low or "error" in low) and not any(p in low for p in PAGE_LAYOUT):
            faults.append(f"lilypond: {line}")
    if not any(n.startswith(stem) and n.endswith(".png") for n in os.listdir(folder)):
        faults.append("lilypond wrote no PNG")
    return faults


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("musescore", "lilypond"):
        print(__doc__, file=sys.stderr)
        return 2
    check = musescore if sys.argv[1] == "musescore" else lilypond
    vamtool = os.path.abspath(sys.argv[2])
    inputs = []
    for arg in sys.argv[3:]:
        if os.path.isdir(arg):
            inputs += sorted(os.path.join(arg, n) for n in os.listdir(arg)
                             if n.endswith((".str", ".mid", ".kar")))
        else:
            inputs.append(arg)
    if not inputs:
        print("no inputs", file=sys.stderr)
        return 1
    failed = 0
    for source in inputs:
        with tempfile.TemporaryDirectory(prefix="vamtool_readers") as folder:
            stem, fault = score_of(vamtool, source, folder)
            faults = [fault] if fault else check(folder, stem)
        name = os.path.basename(source)
        print(f"{name}: {'ok' if not faults else 'FAILED'}")
        for f in faults[:20]:
            print(f"  {f}")
        failed += bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
