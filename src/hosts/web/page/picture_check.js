// Which pictures the page lets the show draw. The show reads a BMP by fixed
// positions: the 256-colour table right after a 40-byte header, then rows of
// exactly the picture's width, bottom row first, one byte a pixel. A file laid
// out any other way still "works" but comes out as noise, so the page refuses
// it and says how to save one that will do.
(function (scope) {
  'use strict';

  const kHeaderBytes = 54;
  const kTableBytes = 256 * 4;
  const kPixelOffset = kHeaderBytes + kTableBytes;
  const kMaxSide = 32767;  // the show reads each side as a signed 16-bit number
  const kCompressions = ['', 'RLE8', 'RLE4', 'bit fields', 'JPEG', 'PNG'];

  const advice = 'Save it as an uncompressed 8-bit (256-colour) BMP, with all 256 colours ' +
      'in its colour table and a width that is a multiple of 4 pixels.';

  // Why the show would not draw these bytes as a picture, or null when it would.
  function pictureProblem(bytes) {
    const size = bytes.length;
    if (size === 0) return 'the file is empty';
    if (size < 2 || bytes[0] !== 0x42 || bytes[1] !== 0x4D) return 'it is not a BMP file';
    if (size < kHeaderBytes) return `it ends after ${size} bytes, inside its header`;
    const view = new DataView(bytes.buffer, bytes.byteOffset, size);
    const headerBytes = view.getUint32(14, true);
    const width = view.getInt32(18, true);
    const height = view.getInt32(22, true);
    const bits = view.getUint16(28, true);
    const compression = view.getUint32(30, true);
    const pixelOffset = view.getUint32(10, true);
    if (headerBytes !== 40) {
      return `its header is of another kind (${headerBytes} bytes, not 40): ` +
          'save it without colour-space information';
    }
    if (bits !== 8) return `it has ${bits} bits a pixel, not 8`;
    if (compression !== 0) {
      return `it is compressed (${kCompressions[compression] || `method ${compression}`})`;
    }
    if (height < 0) return 'it is stored top row first, and the show reads the bottom row first';
    if (width <= 0 || height === 0) return `it is ${width}×${height} pixels: nothing to draw`;
    if (width > kMaxSide || height > kMaxSide) {
      return `it is ${width}×${height} pixels, more than ${kMaxSide} on a side`;
    }
    if (width % 4 !== 0) {
      return `its width, ${width} pixels, is not a multiple of 4, so its rows carry padding`;
    }
    if (pixelOffset !== kPixelOffset) {
      const colours = (pixelOffset - kHeaderBytes) / 4;
      return Number.isInteger(colours) && colours >= 0 && colours < 256
        ? `its colour table has ${colours} colours, not all 256`
        : `its pixels start at byte ${pixelOffset}, not right after a 256-colour table`;
    }
    const needed = kPixelOffset + width * height;
    if (size < needed) {
      const short = needed - size;
      return `it ends after ${size} bytes, ${short} byte${short === 1 ? '' : 's'} short of its pixels`;
    }
    return null;
  }

  scope.yulecardPicture = { pictureProblem, advice };
})(globalThis);
