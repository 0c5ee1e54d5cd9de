// Packs the page and the card's program into one HTML file that plays from
// disk, with no server and no network: the style sheet and scripts go in
// as they are, the WebAssembly program compressed (packed_files.mjs) and
// compiled as it is unpacked, and the fir-tree picture the build painted as
// the card's data (deflated, in base64), which a card made for someone
// replaces with its own. The licence notices of what it holds go in a
// comment at its top; where scripts do not run it shows its still (the
// card's poster and words, which a card made of it fills in) and says to
// open it in a browser.
//   node make_card.mjs --page PAGE_DIR --program PROGRAM.js --picture SAPIN640.BMP
//       --out CARD.html --notice FILE... [--site URL]
// PROGRAM.wasm lies beside PROGRAM.js; --site is where the site is published,
// which the card's "Make your own card" goes to.
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import path from 'node:path';
import { deflateSync } from 'node:zlib';
import { kProgramPlace, packed, unpackSource, writeWhole } from './packed_files.mjs';

const { values: options } = parseArgs({
  options: {
    page: { type: 'string' },
    program: { type: 'string' },
    picture: { type: 'string' },
    out: { type: 'string' },
    notice: { type: 'string', multiple: true },
    site: { type: 'string', default: '' },
  },
});
for (const name of ['page', 'program', 'picture', 'out', 'notice']) {
  if (!options[name]) {
    console.error(`make_card: --${name} is missing`);
    process.exit(2);
  }
}

const pageFile = (name) => readFileSync(path.join(options.page, name), 'utf8');
const wasmPath = options.program.replace(/\.js$/, '.wasm');

// The card's program for the page (page.js), in place of the site's start.js,
// which fetches it. Started at once, while the rest of the card is still
// read: the browser decodes the base64 (a data: address, off the page's
// thread; a loop over the text here took 9 ms) and the program is unpacked
// and compiled as its bytes come, while the module's script sets itself up.
const loader = `(function () {
  'use strict';
  ${unpackSource}
  const compiled = WebAssembly.compileStreaming(
    unpacked('${packed(readFileSync(wasmPath))}', 'application/wasm'));
  compiled.catch(() => {});  // said when the page asks for it
  window.yulecardProgram = { compiled, embedded: true };
})();
`;

// Text that would end the element it is put in early.
function inline(tag, text, from) {
  if (new RegExp(`</${tag}|<!--`, 'i').test(text)) {
    throw new Error(`${from} holds text that would end its <${tag}> element`);
  }
  return `<${tag}>\n${text}</${tag}>`;
}

function replaceOnce(html, tag, replacement) {
  if (!html.includes(tag)) throw new Error(`index.html has no ${tag}`);
  return html.replace(tag, () => replacement);
}

// Text put in an attribute's quotes or an element as it is.
function escaped(text) {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

// The notices, each file as it is, in one comment right after the doctype.
function notices(files) {
  const texts = files.map((file) => readFileSync(file, 'utf8').trimEnd());
  const text = 'This file plays a yulecard card. What it holds comes under these terms:\n\n' +
    texts.join('\n\n----\n\n');
  if (/-->|--!>|<!--/.test(text)) throw new Error('a notice holds text that would end its comment');
  return `<!--\n${text}\n-->\n`;
}

// Where scripts do not run (a mail client's preview, say): the still in
// place of the stage. The poster and the words places are filled for a card.
const kStill = `<noscript><style>#stage, #controls { display: none; }
#still { max-width: 640px; margin: 1em auto; padding: 0 0.5em; color: #ddd; text-align: center; }
#still img { display: block; width: 100%; height: auto; aspect-ratio: 4 / 3; image-rendering: pixelated; }
#yulecard-words p { font: 1.1em/1.5 ui-monospace, monospace; margin: 0.8em 0; }</style>
<div id="still">
<img id="yulecard-poster" alt="">
<div id="yulecard-words"></div>
<p>Open this file in a web browser to play the card.</p>
</div></noscript>
`;

// The card is not the site: it has no way to take itself away.
let html = pageFile('index.html');
html = replaceOnce(html, '<!doctype html>\n', `<!doctype html>\n${notices(options.notice)}`);
html = replaceOnce(html, '<body>\n', `<body>\n${kStill}`);
// A card's recipient cannot make a card of a photo here: the site can. Its
// link is hidden until the site's address is known, here or where a card is
// made of this player (yulecard-make --site, a published site's page).
html = replaceOnce(html, '<button id="start-make" type="button" hidden>Make your own card</button>\n',
  options.site ? `<a id="make-own" href="${escaped(options.site)}">Make your own card</a>\n`
    : '<a id="make-own" hidden>Make your own card</a>\n');
// The card maker is the site's alone: a card that is sent has neither its
// section nor its script (which the site's start.js loads; nor the GPL code
// its program links).
html = html.replace(/<!-- maker -->[\s\S]*<!-- \/maker -->\n?/, (section) => {
  if (/<!-- maker -->/.test(section.slice(1))) throw new Error('index.html has two maker sections');
  return '';
});
html = replaceOnce(html, '<script src="takeaway.js"></script>\n', '');
// Nor anything to fetch: its program is in it.
html = replaceOnce(html, '<script src="start.js"></script>\n', '');
html = replaceOnce(html, '<link rel="stylesheet" href="page.css">',
  inline('style', pageFile('page.css'), 'page.css'));
html = replaceOnce(html, kProgramPlace,
  inline('script', loader, 'the packed program') + '\n' +
  inline('script', readFileSync(options.program, 'utf8'), options.program));
// A card made for someone (yulecard-make -o card.html) puts its words and its
// picture here, in base64; the page hands them to the program before it plays.
// The card as built carries the fir tree there, so that its program need not
// paint it before it is ready (painting took most of its start).
const picture = deflateSync(readFileSync(options.picture), { level: 9 }).toString('base64');
const cardData = `<script id="yulecard-card-data" type="application/json">{"picture":"${picture}"}</script>`;
html = replaceOnce(html, '<script src="page.js"></script>',
  cardData + '\n' + inline('script', pageFile('page.js'), 'page.js'));
const left = html.match(/<(?:script|link|img)\b[^>]*\b(?:src|href)="(?!data:)[^"]*"/i);
if (left) throw new Error(`the card would still load a file: ${left[0]}`);

writeWhole(options.out, html);
