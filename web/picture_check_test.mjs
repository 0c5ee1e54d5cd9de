// The page's check of the viewer's own picture, on small crafted files: the
// pictures the show draws as they are pass, every other kind is refused with
// its reason.   node --test web/picture_check_test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

const source = new URL('../src/hosts/web/page/picture_check.js', import.meta.url);
const scope = {};
vm.runInNewContext(readFileSync(source, 'utf8'), scope);
const { pictureProblem, advice } = scope.yulecardPicture;

// A BMP laid out the way the show reads one, then changed by `edit`.
function bmp({ width = 4, height = 2, pixelBytes = width * height, edit = () => {} } = {}) {
  const bytes = Buffer.alloc(1078 + pixelBytes);
  bytes.write('BM', 0, 'latin1');
  bytes.writeUInt32LE(bytes.length, 2);
  bytes.writeUInt32LE(1078, 10);
  bytes.writeUInt32LE(40, 14);
  bytes.writeInt32LE(width, 18);
  bytes.writeInt32LE(height, 22);
  bytes.writeUInt16LE(1, 26);
  bytes.writeUInt16LE(8, 28);
  bytes.writeUInt32LE(256, 46);
  edit(bytes);
  return new Uint8Array(bytes);
}

const cases = [
  ['a plain 8-bit picture', bmp(), null],
  ['bytes after the pixels', bmp({ pixelBytes: 8 + 100 }), null],
  ['a picture larger than any screen mode', bmp({ width: 1200, height: 900 }), null],
  ['an empty file', new Uint8Array(0), /empty/],
  ['a PNG file', new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), /not a BMP/],
  ['a header cut short', bmp().slice(0, 30), /ends after 30 bytes, inside its header/],
  ['a header with colour-space information', bmp({ edit: (b) => b.writeUInt32LE(124, 14) }),
    /another kind \(124 bytes/],
  ['an old 12-byte header', bmp({ edit: (b) => b.writeUInt32LE(12, 14) }), /another kind/],
  ['24 bits a pixel', bmp({ edit: (b) => b.writeUInt16LE(24, 28) }), /24 bits a pixel/],
  ['4 bits a pixel', bmp({ edit: (b) => b.writeUInt16LE(4, 28) }), /4 bits a pixel/],
  ['8 in the low byte of 264 bits a pixel', bmp({ edit: (b) => b.writeUInt16LE(0x108, 28) }),
    /264 bits a pixel/],
  ['run-length compressed', bmp({ edit: (b) => b.writeUInt32LE(1, 30) }), /compressed \(RLE8\)/],
  ['an unknown compression', bmp({ edit: (b) => b.writeUInt32LE(77, 30) }), /method 77/],
  ['top row first', bmp({ edit: (b) => b.writeInt32LE(-2, 22) }), /top row first/],
  ['no pixels', bmp({ width: 0, pixelBytes: 0 }), /nothing to draw/],
  ['a side the show reads as negative', bmp({ width: 32768, height: 1 }), /more than 32767/],
  ['rows with padding', bmp({ width: 3, pixelBytes: 8 }), /width, 3 pixels, is not a multiple of 4/],
  ['a 16-colour table', bmp({ edit: (b) => b.writeUInt32LE(54 + 16 * 4, 10) }), /16 colours, not all 256/],
  ['pixels after a gap', bmp({ edit: (b) => b.writeUInt32LE(2001, 10) }), /start at byte 2001/],
  ['pixels cut short', bmp({ pixelBytes: 7 }), /1 byte short of its pixels/],
];

test('the show\'s own kind of BMP passes and every other kind says why not', () => {
  for (const [name, bytes, want] of cases) {
    const problem = pictureProblem(bytes);
    if (want === null) {
      assert.equal(problem, null, `${name}: refused (${problem})`);
    } else {
      assert.match(problem ?? '', want, `${name}: ${problem ?? 'passed'}`);
    }
  }
});

test('the check reads the bytes it is given, wherever they lie in their buffer', () => {
  const inside = new Uint8Array(2000);
  inside.set(bmp(), 100);
  assert.equal(pictureProblem(inside.subarray(100, 100 + 1086)), null);
});

test('the advice says how to save a picture that will do', () => {
  assert.match(advice, /uncompressed 8-bit \(256-colour\) BMP/);
  assert.match(advice, /multiple of 4/);
});
