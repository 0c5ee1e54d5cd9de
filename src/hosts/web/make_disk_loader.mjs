// Packs the site's program and its data into one script, yulecard-disk.js,
// for the site's page opened from disk: a browser fetches no file there but
// runs the scripts beside the page, so the page loads this one and hands
// the program what it holds, compiled as it is unpacked (page.js). Served,
// the page never loads it.
//   node make_disk_loader.mjs --program PROGRAM.js --out LOADER.js
// PROGRAM.wasm and PROGRAM.data lie beside PROGRAM.js.
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { packed, unpackSource, writeWhole } from './packed_files.mjs';

const { values: options } = parseArgs({
  options: { program: { type: 'string' }, out: { type: 'string' } },
});
for (const name of ['program', 'out']) {
  if (!options[name]) {
    console.error(`make_disk_loader: --${name} is missing`);
    process.exit(2);
  }
}

const wasm = packed(readFileSync(options.program.replace(/\.js$/, '.wasm')));
const data = packed(readFileSync(options.program.replace(/\.js$/, '.data')));
const script = `// The site's program and its data, for its page opened from disk.
(function () {
  'use strict';
  ${unpackSource}
  const compiled = WebAssembly.compileStreaming(unpacked('${wasm}', 'application/wasm'));
  const data = unpacked('${data}', 'application/octet-stream').then((response) => response.arrayBuffer());
  compiled.catch(() => {});  // said when the page asks for them
  data.catch(() => {});
  window.yulecardFromDisk = { compiled, data };
})();
`;

writeWhole(options.out, script);
