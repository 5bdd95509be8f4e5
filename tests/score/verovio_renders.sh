#!/bin/bash
# Verovio (tests/verovio, installed there by `npm ci`) loads each score vamtool writes of
# the demo files, the planetblupi MIDI files and, where the notation kit is beside the
# project, its development set, and draws the accidentals and beams each score writes.
#   verovio_renders.sh VAMTOOL VEROVIO_DIR SCRATCH INPUT...
# Exit status 77 (skipped) without node or the package.
set -u
vamtool=$1 verovio=$2 scratch=$3
shift 3
command -v node >/dev/null && [ -d "$verovio/node_modules/verovio" ] || {
  echo "no node or no verovio package (npm ci in $verovio): skipped"
  exit 77
}
rm -rf "$scratch" && mkdir -p "$scratch"
scores=()
i=0
for input in "$@"; do
  [ -f "$input" ] || continue
  i=$((i + 1))
  cp "$input" "$scratch/in$i.${input##*.}"
  "$vamtool" musicxml --fresh "$scratch/in$i.${input##*.}" -o "$scratch/score$i.musicxml" \
    >/dev/null || { echo "vamtool failed on $input"; exit 1; }
  scores+=("$scratch/score$i.musicxml")
done
node "$verovio/check_scores.js" "${scores[@]}"
