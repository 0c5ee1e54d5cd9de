// Packs files of the site into one script, for the site's page opened from
// disk: a browser fetches no file there but runs the scripts beside the
// page, so the page (start.js) loads this one and takes the files it holds
// as they are unpacked (a program compiled as it comes). Served, the page
// never loads it.
//   node make_disk_loader.mjs --out LOADER.js FILE...
// The script puts each file in window.yulecardFromDisk[LOADER.js][FILE's
// name]: a promise of a Response of its bytes (a .wasm as application/wasm).
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { packed, unpackSource, writeWhole } from './packed_files.mjs';

const { values: options, positionals: files } = parseArgs({
  options: { out: { type: 'string' } },
  allowPositionals: true,
});
if (!options.out || files.length === 0) {
  console.error('make_disk_loader: give --out LOADER.js and the files it carries');
  process.exit(2);
}

const name = (file) => JSON.stringify(path.basename(file));
const type = (file) => (file.endsWith('.wasm') ? 'application/wasm' : 'application/octet-stream');
const entries = files.map((file) =>
  `    ${name(file)}: unpacked('${packed(readFileSync(file))}', '${type(file)}'),`);
const script = `// ${files.map((file) => path.basename(file)).join(' and ')}, for the site's page opened from disk.
(function () {
  'use strict';
  ${unpackSource}
  window.yulecardFromDisk = window.yulecardFromDisk || {};
  window.yulecardFromDisk[${name(options.out)}] = {
${entries.join('\n')}
  };
})();
`;

writeWhole(options.out, script);
