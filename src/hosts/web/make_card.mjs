// Packs the page and the card's program into one HTML file that plays from
// disk, with no server and no network: the style sheet and scripts go in
// as they are, the WebAssembly program compressed (gzip, in base64), to be
// unpacked by the browser's own DecompressionStream.
//   node make_card.mjs --page PAGE_DIR --program PROGRAM.js --out CARD.html
// PROGRAM.wasm lies beside PROGRAM.js.
import { readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

const { values: options } = parseArgs({
  options: {
    page: { type: 'string' },
    program: { type: 'string' },
    out: { type: 'string' },
  },
});
for (const name of ['page', 'program', 'out']) {
  if (!options[name]) {
    console.error(`make_card: --${name} is missing`);
    process.exit(2);
  }
}

const pageFile = (name) => readFileSync(path.join(options.page, name), 'utf8');
const wasmPath = options.program.replace(/\.js$/, '.wasm');
const packed = gzipSync(readFileSync(wasmPath), { level: 9 }).toString('base64');

// The page picks this up instead of fetching the program's binary.
const loader = `(function () {
  'use strict';
  const packed = '${packed}';
  window.yulecardEmbedded = async function () {
    const bytes = Uint8Array.from(atob(packed), (c) => c.charCodeAt(0));
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return { wasmBinary: new Uint8Array(await new Response(stream).arrayBuffer()) };
  };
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

// The card is not the site: it has no way to take itself away.
let html = pageFile('index.html');
// The card maker is the site's alone: a card that is sent has neither its
// section nor its script (nor the GPL code its program links).
html = replaceOnce(html, '<script src="maker.js"></script>\n', '');
html = html.replace(/<!-- maker -->[\s\S]*<!-- \/maker -->\n?/, (section) => {
  if (/<!-- maker -->/.test(section.slice(1))) throw new Error('index.html has two maker sections');
  return '';
});
html = replaceOnce(html, '<script src="takeaway.js"></script>\n', '');
html = replaceOnce(html, '<link rel="stylesheet" href="page.css">',
  inline('style', pageFile('page.css'), 'page.css'));
html = replaceOnce(html, '<script src="yulecard.js"></script>',
  inline('script', loader, 'the packed program') + '\n' +
  inline('script', readFileSync(options.program, 'utf8'), options.program));
// A card made for someone (yulecard-make -o card.html) puts its words and its
// picture here, in base64; the page hands them to the program before it plays.
const cardData = '<script id="yulecard-card-data" type="application/json">{}</script>';
html = replaceOnce(html, '<script src="page.js"></script>',
  cardData + '\n' + inline('script', pageFile('page.js'), 'page.js'));
const left = html.match(/<(?:script|link|img)\b[^>]*\b(?:src|href)="(?!data:)[^"]*"/i);
if (left) throw new Error(`the card would still load a file: ${left[0]}`);

const temporary = `${options.out}.${process.pid}.tmp`;
try {
  writeFileSync(temporary, html);
  renameSync(temporary, options.out);
} catch (error) {
  rmSync(temporary, { force: true });
  throw error;
}
