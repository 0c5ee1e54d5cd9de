// Files a page's script carries for it, where it may fetch nothing (opened
// from disk): each gzip in base64, unpacked by the browser's own
// DecompressionStream; and the file such a script goes in, written whole.
import { renameSync, rmSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';

export function packed(bytes) {
  return gzipSync(bytes, { level: 9 }).toString('base64');
}

// The source of `unpack(packed)`, to put in such a script: the bytes again, as
// an ArrayBuffer.
export const unpackSource = `async function unpack(packed) {
    const text = atob(packed);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Response(stream).arrayBuffer();
  }`;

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
