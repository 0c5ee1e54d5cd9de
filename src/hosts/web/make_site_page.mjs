// Writes the site's index.html from the page's, its program's script named
// where the page has its place.
//   node make_site_page.mjs --page index.html --program PROGRAM.js --out OUT.html
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { kProgramPlace, writeWhole } from './packed_files.mjs';

const { values: options } = parseArgs({
  options: { page: { type: 'string' }, program: { type: 'string' }, out: { type: 'string' } },
});
for (const name of ['page', 'program', 'out']) {
  if (!options[name]) {
    console.error(`make_site_page: --${name} is missing`);
    process.exit(2);
  }
}

const html = readFileSync(options.page, 'utf8');
if (html.split(kProgramPlace).length !== 2) throw new Error(`${options.page} has not one ${kProgramPlace}`);
writeWhole(options.out, html.replace(kProgramPlace, () => `<script src="${options.program}"></script>`));
