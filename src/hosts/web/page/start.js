// The site's programs. The player's program and its picture are fetched as
// the page starts, the program compiled as it comes while the scripts after
// this one load; page.js instantiates it and hands it the picture. The card
// maker, its script (maker.js) and its program (its libraries, which a play
// never needs), is asked for only once the card is ready: fetched and
// compiled when the page is next idle, its program instantiated only when
// the maker first opens (or, its program alone, when a link's photo is read,
// which may be sooner). So a maker opened after the network has gone still
// opens, and opens at once. A server that does not name a program
// application/wasm gets it compiled whole. Opened from disk a browser
// fetches no file (asking would only fill its console with refusals): each
// program then comes from a script beside the page that carries it, loaded
// when first needed. The files' names are the build's.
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
    // The maker's files fetched in the background: waiting (for the card
    // to be ready), loading, done or failed (for the page's test).
    prefetch: 'waiting',
  };
  program.compiled.catch(() => {});  // said when the page asks for them
  program.picture.catch(() => {});

  // Each of the maker's files is asked for once: a promise kept while it
  // holds, dropped when it fails (the network may be back at the next need).
  function once(load) {
    let pending = null;
    return () => {
      if (!pending) {
        pending = load();
        pending.catch(() => { pending = null; });
      }
      return pending;
    };
  }
  // The maker's scripts run as they come: its program's only defines its
  // factory, and maker.js lays its panel out hidden and waits for a press.
  const makerFiles = {
    module: once(() => compiled(kMaker.wasm, kMaker.fromDisk)),
    glue: once(() => script(kMaker.script)),
    page: once(() => script('maker.js')),
  };
  const allMakerFiles = () => Promise.all(Object.values(makerFiles).map((file) => file()));

  // The maker's program: a promise of its instance, made at the first call
  // (and at the next, when that failed). An instance that fails fails the
  // promise: the module's own would wait on for ever.
  let maker = null;
  program.maker = () => {
    if (maker) return maker;
    maker = Promise.all([makerFiles.module(), makerFiles.glue()])
      .then(([made]) => new Promise((resolve, reject) => {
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
  // Once the card is ready and the page idle, the maker's files come in the
  // background; a press meanwhile waits on the same loads. A failure here is
  // said by no one: the maker asks again when it opens.
  const whenIdle = (then) => (window.requestIdleCallback ? requestIdleCallback(then, { timeout: 1000 })
    : setTimeout(then, 0));
  if (!fromDisk) {
    document.addEventListener('yulecard-ready', () => whenIdle(() => {
      program.prefetch = 'loading';
      allMakerFiles().then(() => { program.prefetch = 'done'; }, () => { program.prefetch = 'failed'; });
    }), { once: true });
  }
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
      makerFiles.page().catch(() => {
        program.makerAsked = false;
        const message = document.getElementById('message');
        message.textContent = 'The card maker could not be loaded.';
        message.hidden = false;
      });
    });
  });
  window.yulecardProgram = program;
})();
