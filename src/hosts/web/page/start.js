// The site's program, fetched and compiled as it comes from the start of the
// page, while the scripts after it load (page.js instantiates it). A server
// that does not name it application/wasm gets it compiled whole.
'use strict';
window.yulecardProgram = {
  compiled: WebAssembly.compileStreaming(fetch('yulecard.wasm')).catch(() => fetch('yulecard.wasm')
    .then((response) => {
      if (!response.ok) throw new Error(`yulecard.wasm: HTTP ${response.status}`);
      return response.arrayBuffer();
    }).then((bytes) => WebAssembly.compile(bytes))),
  embedded: false,
};
window.yulecardProgram.compiled.catch(() => {});  // said when the page asks for it
