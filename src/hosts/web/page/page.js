// The page around the show: the start overlay, keys for the PC, full screen,
// play again, and the control that swaps in the viewer's own picture.
(function () {
  'use strict';

  const kMaxPictureBytes = 16 * 1024 * 1024;
  const kKeyNameBytes = 32;
  const kCtrl = 1;
  const kAlt = 2;
  // Keys that never start the show from the overlay: modifiers alone, focus
  // moves, and the browser's own function keys.
  const kNotStarting = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock',
    'Tab', 'F5', 'F11', 'F12', 'Dead', 'Unidentified']);

  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const startOverlay = document.getElementById('start');
  const startButton = document.getElementById('start-button');
  const endOverlay = document.getElementById('end');
  const endNote = document.getElementById('end-note');
  const againButton = document.getElementById('again');
  const pictureInput = document.getElementById('picture');
  const fullscreenButton = document.getElementById('fullscreen');
  const message = document.getElementById('message');

  // What the show did, for the curious and for the page's test.
  const page = {
    state: 'loading',  // loading, ready, running, ended, failed
    exitCode: null,
    runs: 0,
    trace: [],
    consoleText: '',
  };
  window.yulecard = page;

  let module = null;
  let keyName = 0;
  let startWhenReady = false;

  function onShow(name, a, b, c) {
    switch (name) {
      case 'start':
        page.trace = [{ kind: 'start', t: b }];
        page.consoleText = '';
        page.runs += 1;
        break;
      case 'wait': page.trace.push({ kind: 'wait', ms: a, begin: b, end: c }); break;
      case 'key-check': page.trace.push({ kind: 'key-check', waiting: a !== 0, t: b }); break;
      case 'graph': page.trace.push({ kind: 'graph', mode: a, width: b, height: c }); break;
      case 'text': page.trace.push({ kind: 'text' }); break;
      case 'bios': page.trace.push({ kind: 'bios', mode: a, ok: b !== 0 }); break;
      case 'exit': page.trace.push({ kind: 'exit', code: a, t: b }); break;
      default: break;
    }
  }

  let messageTimer = 0;
  // A line at the top of the page; a passing one goes after a few seconds.
  function say(text, { passing = false } = {}) {
    clearTimeout(messageTimer);
    message.textContent = text;
    message.hidden = !text;
    if (passing) messageTimer = setTimeout(() => say(''), 5000);
  }

  function isPageControl(target) {
    return target instanceof Element && target.closest('button, input, label, a') !== null;
  }

  async function play() {
    if (!module) {
      startWhenReady = true;
      return;
    }
    if (page.state === 'running') return;
    startOverlay.hidden = true;
    endOverlay.hidden = true;
    page.state = 'running';
    page.exitCode = null;
    canvas.focus();
    let code = null;
    try {
      code = await module.ccall('yule_run', 'number', [], [], { async: true });
    } catch (error) {
      console.error('yulecard: the show stopped:', error);
      say('The show stopped unexpectedly.');
    }
    page.exitCode = code;
    page.state = 'ended';
    endNote.hidden = code === 0;
    endNote.textContent = code === null ? '' : `The show ended with exit code ${code}.`;
    endOverlay.hidden = false;
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch(() => say('Full screen is not available here.'));
    }
    canvas.focus();
  }

  function onKeyDown(event) {
    if (event.isComposing) return;
    if (event.altKey && !event.ctrlKey && event.key === 'Enter') {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    // The page's own buttons and the file picker keep their keys.
    if (isPageControl(event.target)) return;
    if (page.state === 'loading' || page.state === 'ready') {
      if (kNotStarting.has(event.key) || event.ctrlKey || event.altKey || event.metaKey) return;
      event.preventDefault();
      play();
      return;
    }
    if (page.state !== 'running' || event.metaKey) return;
    const modifiers = (event.ctrlKey ? kCtrl : 0) | (event.altKey ? kAlt : 0);
    module.stringToUTF8(event.key, keyName, kKeyNameBytes);
    if (module._yule_key(modifiers)) event.preventDefault();
  }

  // The program's own check (src/assets/picture_check.cpp) tells which
  // pictures the show would draw as noise: those are refused, and the show
  // goes on with the one it has. One the snow and the bulbs miss still plays.
  const kRefused = 2;
  function refusePicture(file, reason) {
    say(`${file.name} cannot be used: ${reason}. ` +
        module.UTF8ToString(module._yule_picture_advice()));
  }

  async function usePicture(file) {
    if (file.size > kMaxPictureBytes) {
      refusePicture(file, 'it is larger than 16 MiB');
      return;
    }
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      say(`${file.name} could not be read.`);
      return;
    }
    // An empty file still gets a place of its own, to be checked and refused.
    const pointer = module._malloc(Math.max(bytes.length, 1));
    if (!pointer) {
      say(`${file.name} does not fit in memory.`);
      return;
    }
    module.HEAPU8.set(bytes, pointer);
    if (module._yule_check_picture(pointer, bytes.length) === kRefused) {
      module._free(pointer);
      refusePicture(file, module.UTF8ToString(module._yule_picture_reason()));
      return;
    }
    const failed = module._yule_use_picture(pointer, bytes.length);
    module._free(pointer);
    if (failed) {
      say(`${file.name} could not be stored; the show keeps its picture.`);
      return;
    }
    say(`Playing with ${file.name} as SAPIN640.BMP.`, { passing: true });
    // A running show starts over by itself.
    if (page.state !== 'running') play();
  }

  startOverlay.addEventListener('click', () => play());
  againButton.addEventListener('click', () => play());
  fullscreenButton.addEventListener('click', toggleFullscreen);
  canvas.addEventListener('click', () => canvas.focus());
  document.addEventListener('keydown', onKeyDown);
  pictureInput.addEventListener('change', () => {
    const file = pictureInput.files && pictureInput.files[0];
    pictureInput.value = '';
    canvas.focus();
    if (file && module) usePicture(file);
  });

  function fromBase64(text) {
    return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  }

  // Copies bytes into the program's memory for the call `use`, then frees them.
  function withBytes(bytes, use) {
    const pointer = module._malloc(Math.max(bytes.length, 1));
    if (!pointer) return null;
    module.HEAPU8.set(bytes, pointer);
    try {
      return use(pointer);
    } finally {
      module._free(pointer);
    }
  }

  // A card made for someone carries its words (a WORDS.TXT) and its picture
  // (a SAPIN640.BMP, deflated), both in base64; they replace the original's
  // before the first play. A card whose data the program refuses plays the
  // original card and says why.
  async function useCardData() {
    const element = document.getElementById('yulecard-card-data');
    if (!element) return;
    const data = JSON.parse(element.textContent || '{}');
    if (typeof data.picture === 'string') {
      const stream = new Blob([fromBase64(data.picture)]).stream()
        .pipeThrough(new DecompressionStream('deflate'));
      const bytes = new Uint8Array(await new Response(stream).arrayBuffer());
      if (withBytes(bytes, (pointer) => module._yule_use_picture(pointer, bytes.length)) !== 0) {
        say('This card\'s picture could not be stored; it plays the fir tree.');
      }
    }
    if (typeof data.words === 'string') {
      const words = new TextDecoder().decode(fromBase64(data.words)).normalize('NFC');
      const encoded = new TextEncoder().encode(words + '\0');
      if (withBytes(encoded, (pointer) => module._yule_use_words(pointer)) !== 0) {
        say(`This card's words cannot be shown (${module.UTF8ToString(module._yule_words_refusal())}); it plays the original words.`);
      }
    }
  }

  // The single-file card hands over its program itself; the site's is fetched.
  const embedded = window.yulecardEmbedded ? window.yulecardEmbedded() : Promise.resolve({});
  embedded.then((options) => YuleCard({
    ...options,
    canvas,
    onShow,
    onConsole: (text) => { page.consoleText += text; },
  })).then(async (instance) => {
    module = instance;
    keyName = module._yule_key_name();
    await useCardData();
    page.state = 'ready';
    startButton.disabled = false;
    startButton.textContent = 'Play the greeting';
    if (startWhenReady) play();
  }, (error) => {
    page.state = 'failed';
    startButton.textContent = 'The show could not be loaded';
    console.error('yulecard: loading failed:', error);
  });
})();
