// What the page's recorder workers (takeaway-worker.js, gif-share-worker.js)
// share: a call of the recorder's program on a card, its words and picture
// copied into the program's memory for the call and freed after; and the
// coding of a share of a GIF's frames.
'use strict';

// Copies bytes into the program's memory for the call `use`, then frees them.
async function withBytes(program, bytes, use) {
  const pointer = program._malloc(Math.max(bytes.length, 1));
  if (!pointer) throw new Error('the card does not fit in memory');
  program.HEAPU8.set(bytes, pointer);
  try {
    return await use(pointer);
  } finally {
    program._free(pointer);
  }
}

// The program's `name`(words, picture, picture's length, ...args), whose
// further arguments are of `types`: its result, 0 when done.
function callOnCard(program, name, words, picture, types = [], args = []) {
  return withBytes(program, new TextEncoder().encode(words + '\0'), (wordsPointer) =>
    withBytes(program, picture, (picturePointer) => program.ccall(name, 'number',
      ['number', 'number', 'number', ...types], [wordsPointer, picturePointer, picture.length, ...args],
      { async: true })));
}

// Codes share `index` of a round of `count` of the card's GIF into
// /out/<name>: the round from frame `from` over the colour table `global`
// (a Uint32Array; empty from frame 0). Its result, 0 when done.
function codeShare(program, words, picture, { count, index, from, global }, name) {
  const table = new Uint8Array(global.buffer, global.byteOffset, global.byteLength);
  return withBytes(program, table, (tablePointer) => callOnCard(program, 'yule_record_gif_share', words, picture,
    ['number', 'number', 'number', 'number', 'number', 'string'],
    [count, index, from, tablePointer, global.length, name]));
}
