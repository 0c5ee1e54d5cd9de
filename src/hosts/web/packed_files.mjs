// Files a page's script carries for it, where it may fetch nothing (opened
// from disk): each gzip in base64, unpacked by the browser's own
// DecompressionStream; the place in the page for the program's script; and
// the file such a script goes in, written whole.
import { renameSync, rmSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';

export function packed(bytes) {
  return gzipSync(bytes, { level: 9 }).toString('base64');
}

// The source of `unpacked(packed, type)`, to put in such a script: a
// Response of the bytes again, as `type`. The browser decodes the base64 (a
// data: address, off the page's thread) and unpacks the bytes as they come,
// so a program can be compiled as it is unpacked.
export const unpackSource = `function unpacked(packed, type) {
    return fetch('data:application/octet-stream;base64,' + packed).then((response) => new Response(
      response.body.pipeThrough(new DecompressionStream('gzip')), { headers: { 'Content-Type': type } }));
  }`;

// Where the page's program goes: the one-file card puts it in whole, the
// site names its script.
export const kProgramPlace = '<!-- the program -->';

// Writes `text` to `out` whole or not at all: to a temporary name beside it, then renamed.
export function writeWhole(out, text) {
  const temporary = `${out}.${process.pid}.tmp`;
  try {
    writeFileSync(temporary, text);
    renameSync(temporary, out);
  } catch (error) {
    rmSync(temporary, { force: true });
    throw error;
  }
}
