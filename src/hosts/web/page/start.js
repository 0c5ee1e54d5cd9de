// The site's programs. The player's program and its picture are fetched as
// the page starts, the program compiled as it comes while the scripts after
// this one load; page.js instantiates it and hands it the picture. The card
// maker, its script (maker.js) and its program (its libraries, which a play
// never needs), is loaded only when asked for: when the maker first opens,
// or (its program alone) when a link's photo is read. A server that does not
// name a program application/wasm gets it compiled whole. Opened from disk a
// browser fetches no file (asking would only fill its console with
// refusals): each program then comes from a script beside the page that
// carries it. The files' names are the build's.
'use strict';
(function () {
  const kPlayer = { wasm: '@YULE_PLAYER_WASM@', picture: '@YULE_PLAYER_PICTURE@', fromDisk: '@YULE_PLAYER_DISK@' };
  const kMaker = { script: '@YULE_MAKER_JS@', wasm: '@YULE_MAKER_WASM@', fromDisk: '@YULE_MAKER_DISK@' };
  const fromDisk = location.protocol === 'file:';

  function script(name) {
    return new Promise((resolve, reject) => {
      const element = document.createElement('script');
      element.src = name;
      element.onload = resolve;
      element.onerror = () => reject(new Error(`${name} did not load`));
      document.head.append(element);
    });
  }
  // The files of a script that carries them, by name: each a promise of a Response.
  const carriers = {};
  const carried = (carrier) => carriers[carrier] || (carriers[carrier] = script(carrier)
    .then(() => window.yulecardFromDisk[carrier]));
  function fetched(name) {
    return fetch(name).then((answer) => {
      if (!answer.ok) throw new Error(`${name}: HTTP ${answer.status}`);
      return answer;
    });
  }
  // A file as a Response, from the server or from the script that carries it.
  const response = (name, carrier) => (fromDisk ? carried(carrier).then((files) => files[name]) : fetched(name));
  function compiled(name, carrier) {
    if (fromDisk) return WebAssembly.compileStreaming(response(name, carrier));
    return WebAssembly.compileStreaming(fetched(name)).catch(() => fetched(name)
      .then((answer) => answer.arrayBuffer()).then((bytes) => WebAssembly.compile(bytes)));
  }

  const program = {
    compiled: compiled(kPlayer.wasm, kPlayer.fromDisk),
    picture: response(kPlayer.picture, kPlayer.fromDisk).then((answer) => answer.arrayBuffer()),
    embedded: false,
    fromDisk: kPlayer.fromDisk,
    makerModule: null,  // the maker's program once it is there
    maker: null,
  };
  program.compiled.catch(() => {});  // said when the page asks for them
  program.picture.catch(() => {});
  // The maker's program: a promise of its module, loaded at the first call
  // (and at the next, when that failed: the network may be back). An
  // instance that fails fails the promise: the module's own would wait on for
  // ever.
  let maker = null;
  program.maker = () => {
    if (maker) return maker;
    const module = compiled(kMaker.wasm, kMaker.fromDisk);
    maker = Promise.all([module, script(kMaker.script)]).then(([made]) => new Promise((resolve, reject) => {
      window.YuleMaker({
        instantiateWasm: (imports, receive) => {
          WebAssembly.instantiate(made, imports).then((instance) => receive(instance, made)).catch(reject);
          return {};
        },
      }).then((instance) => {
        program.makerModule = instance;
        resolve(instance);
      }, reject);
    }));
    maker.catch(() => { maker = null; });
    return maker;
  };
  // The maker's button works from the start: its first press loads the
  // maker, which opens once it is there (maker.js takes its presses from then on).
  program.makerAsked = false;
  document.addEventListener('DOMContentLoaded', () => {
    const button = document.getElementById('start-make');
    button.hidden = false;
    button.addEventListener('click', (event) => {
      if (window.yulecardMaker) return;
      event.stopPropagation();  // not a click on the start screen, which plays
      if (program.makerAsked) return;
      program.makerAsked = true;
      program.maker().catch(() => {});  // said by the maker once it is open
      script('maker.js').catch(() => {
        program.makerAsked = false;
        const message = document.getElementById('message');
        message.textContent = 'The card maker could not be loaded.';
        message.hidden = false;
      });
    });
  });
  window.yulecardProgram = program;
})();
