// Writes the site's index.html from the page's, its program's script named
// in the head, right after start.js (the one-file card has its program where
// the page marks its place, at the end; the site's, read in the head, made
// its page ready 0.95 times as soon), and beside it that script and the others
// that run as the page starts, each opening with a hint to compile it
// whole: a browser that reads the hint compiles it as it streams in,
// rather than each function on the page's thread when first called. (The
// one-file card's scripts are inline, not streamed: the hint made it slower.)
//   node make_site_page.mjs --page index.html --out OUT.html
//       --program PROGRAM.js=NAME [--early SCRIPT.js=NAME]...
// NAME is each script's name beside OUT.html.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { kProgramPlace, writeWhole } from './packed_files.mjs';

const { values: options } = parseArgs({
  options: {
    page: { type: 'string' },
    out: { type: 'string' },
    program: { type: 'string' },
    early: { type: 'string', multiple: true, default: [] },
  },
});
for (const name of ['page', 'out', 'program']) {
  if (!options[name]) {
    console.error(`make_site_page: --${name} is missing`);
    process.exit(2);
  }
}
const kHint = '//# allFunctionsCalledOnLoad\n';

const kStart = '<script src="start.js"></script>\n';
const html = readFileSync(options.page, 'utf8');
for (const tag of [kProgramPlace, kStart]) {
  if (html.split(tag).length !== 2) throw new Error(`${options.page} has not one ${tag}`);
}
const scripts = [options.program, ...options.early].map((given) => {
  const [from, name] = given.split('=');
  if (!name || path.basename(name) !== name) throw new Error(`make_site_page: give SCRIPT=NAME, not ${given}`);
  return { from, name };
});
for (const { from, name } of scripts) {
  writeWhole(path.join(path.dirname(options.out), name), kHint + readFileSync(from, 'utf8'));
}
writeWhole(options.out, html.replace(`${kProgramPlace}\n`, '')
  .replace(kStart, () => `${kStart}<script src="${scripts[0].name}"></script>\n`));
