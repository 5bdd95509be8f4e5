// Each MusicXML score given is loaded by Verovio, which must take it, and must draw the
// accidentals and beams the score writes: as many written accidentals in its encoding
// of the score as <accidental> elements, and as many beams as the score begins.
//   node check_scores.js [--svg FOLDER] SCORE.musicxml...
// One JSON line a score; exit status 1 when any fails.
const verovio = require('verovio');
const fs = require('fs');
const path = require('path');

const args = process.argv.slice(2);
let svgFolder = null;
if (args[0] === '--svg') {
  svgFolder = args[1];
  args.splice(0, 2);
}

function count(text, pattern) {
  return (text.match(pattern) || []).length;
}

// Level-1 beam starts on the first note of a chord (the others carry none).
function beamStarts(xml) {
  let n = 0;
  for (const note of xml.split('<note').slice(1)) {
    const body = note.slice(0, note.indexOf('</note>'));
    if (body.includes('<chord/>')) continue;
    if (/<beam number="1">begin<\/beam>/.test(body)) n += 1;
  }
  return n;
}

verovio.module.onRuntimeInitialized = function () {
  let failed = 0;
  for (const file of args) {
    const tk = new verovio.toolkit();
    tk.setOptions({ pageWidth: 2100, pageHeight: 2970, scale: 40, breaks: 'auto', adjustPageHeight: true });
    const xml = fs.readFileSync(file).toString();
    const row = { file, loaded: false };
    try {
      row.loaded = Boolean(tk.loadData(xml));
    } catch (e) {
      row.error = String(e);
    }
    if (row.loaded) {
      const mei = tk.getMEI({});
      row.accidentals = { score: count(xml, /<accidental[ >]/g), drawn: count(mei, / accid="/g) };
      row.beams = { score: beamStarts(xml), drawn: count(mei, /<beam /g) };
      row.pages = tk.getPageCount();
      if (svgFolder) {
        fs.mkdirSync(svgFolder, { recursive: true });
        const name = path.basename(file).replace(/\.[^.]*$/, '') + '.svg';
        fs.writeFileSync(path.join(svgFolder, name), tk.renderToSVG(1, {}));
      }
    }
    row.ok = row.loaded && row.pages > 0 && row.accidentals.score === row.accidentals.drawn &&
             row.beams.score === row.beams.drawn;
    if (!row.ok) failed += 1;
    console.log(JSON.stringify(row));
  }
  process.exitCode = failed ? 1 : 0;
};
