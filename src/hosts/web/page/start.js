// The site's program, fetched and compiled as it comes from the start of the
// page, while the scripts after it load (page.js instantiates it), and its
// data asked for with it, not once yulecard.js runs. A server that does not
// name it application/wasm gets it compiled whole. Opened from disk a
// browser fetches no file (asking would only fill its console with
// refusals): page.js then takes both from yulecard-disk.js.
'use strict';
if (location.protocol !== 'file:') {
  const data = document.createElement('link');
  data.rel = 'preload';
  data.href = 'yulecard.data';
  data.as = 'fetch';
  data.crossOrigin = 'anonymous';
  document.head.append(data);
  window.yulecardProgram = {
    compiled: WebAssembly.compileStreaming(fetch('yulecard.wasm')).catch(() => fetch('yulecard.wasm')
      .then((response) => {
        if (!response.ok) throw new Error(`yulecard.wasm: HTTP ${response.status}`);
        return response.arrayBuffer();
      }).then((bytes) => WebAssembly.compile(bytes))),
    embedded: false,
  };
  window.yulecardProgram.compiled.catch(() => {});  // said when the page asks for it
}
