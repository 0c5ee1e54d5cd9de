// The page around the show: the start overlay, keys and taps for the PC, full
// screen and the offer of it on a phone held upright, play again, and words
// from the link.
(function () {
  'use strict';

  const kKeyNameBytes = 32;
  const kCtrl = 1;
  const kAlt = 2;
  // Keys that never start the show from the overlay: modifiers alone, focus
  // moves, and the browser's own function keys.
  const kNotStarting = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock',
    'Tab', 'F5', 'F11', 'F12', 'Dead', 'Unidentified']);
  // A tap is a key: the PC gets a space, which the show takes like any key.
  const kTapKey = ' ';
  // A link of version 1 has words alone; one of version 2 a photo too.
  const kLinkVersions = ['1', '2'];
  const kPhotoKeys = ['photo', 'place', 'snow'];

  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const startOverlay = document.getElementById('start');
  const startButton = document.getElementById('start-button');
  const endOverlay = document.getElementById('end');
  const endNote = document.getElementById('end-note');
  const againButton = document.getElementById('again');
  const turnOffer = document.getElementById('turn');
  const fullscreenButton = document.getElementById('fullscreen');
  const message = document.getElementById('message');
  const startHint = document.getElementById('start-hint');
  const canTouch = navigator.maxTouchPoints > 0 ||
    (window.matchMedia && window.matchMedia('(pointer: coarse)').matches);

  // What the show did, for the curious and for the page's test.
  const page = {
    state: 'loading',  // loading, ready, running, ended, failed
    exitCode: null,
    runs: 0,
    trace: [],
    consoleText: '',
  };
  window.yulecard = page;
  // The card in use, its WORDS.TXT text ('' for the original words) and its
  // picture, for the page to take away (takeaway.js).
  page.cardInUse = () => ({
    words: module.UTF8ToString(module._yule_words_in_use()),
    picture: module.FS.readFile('/show/SAPIN640.BMP'),
  });
  // The site's alone, by its maker's program (page.makerProgram(), which
  // loads it; these are called once it is there): the one-file card `html`
  // with its still filled in, the card's words and poster (PNG bytes, or
  // null), and its "Make your own card" at `site` (empty: as it is); and the
  // line on which texts keep the original's words.
  const tools = () => window.yulecardProgram.makerModule;
  page.makerProgram = () => window.yulecardProgram.maker();
  page.fillStill = (html, words, poster, site) => {
    const text = new TextEncoder().encode(html + '\0');
    const wordsText = new TextEncoder().encode(words + '\0');
    const siteText = new TextEncoder().encode(site + '\0');
    const png = poster || new Uint8Array(0);
    const into = tools();
    return withBytes(text, (h) => withBytes(wordsText, (w) => withBytes(png, (p) => withBytes(siteText,
      (s) => into.UTF8ToString(into._yule_fill_still(h, w, p, png.length, s)), into), into), into), into);
  };
  // The link of the card in use, by the site's program: its words, and its
  // photo when the maker made its picture; at the site's address, the one
  // built in or this page's own when it is published (neither loopback nor a
  // file), else the fragment alone. { link, site, error }.
  page.cardLink = () => {
    const { words, picture } = page.cardInUse();
    const into = tools();
    let site = into.UTF8ToString(into._yule_site_url());
    const loopback = /^(localhost|127\.|\[::1\]$|0\.0\.0\.0$)/.test(location.hostname);
    if (!site && /^https?:$/.test(location.protocol) && !loopback) site = location.href.split('#')[0];
    const size = into._yule_made_picture_size();
    const made = size > 0 && picture.length === size &&
      into.HEAPU8.subarray(into._yule_made_picture(), into._yule_made_picture() + size)
        .every((byte, i) => byte === picture[i]);
    const siteText = new TextEncoder().encode(site + '\0');
    const link = withBytes(siteText, (s) => withBytes(new TextEncoder().encode(words + '\0'),
      (w) => into.UTF8ToString(into._yule_card_link(s, w, made ? 1 : 0)), into), into);
    return { link, site, error: link ? '' : into.UTF8ToString(into._yule_link_error()) };
  };
  page.keptWords = (words) => withBytes(new TextEncoder().encode(words + '\0'),
    (w) => tools().UTF8ToString(tools()._yule_kept_words(w)), tools());

  let module = null;
  // The program's facts (yule_facts): the card's texts in order, each with its
  // key, what it is, the original's text as stored and as shown; the show's
  // length and the moment all bulbs are lit.
  let facts = null;
  let keyName = 0;
  let startWhenReady = false;
  // The words the page itself starts from: the card's own (a WORDS.TXT), or
  // '' for the original's; a link's words go over them.
  let baseWords = '';
  let wordsInUse = '';
  let fragmentChanged = false;
  let wordsMessage = false;
  // The site's card maker (maker.js), once it has hooked in: while it
  // previews, taps and keys are its own (maker.previewing, maker.onEscape).
  let maker = null;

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
      // A play that ran ahead has reached the moment asked, its screen as it is then.
      case 'landed':
        page.trace.push({ kind: 'landed', at: a });
        document.dispatchEvent(new CustomEvent('yulecard-landed', { detail: a }));
        break;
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

  if (canTouch) {
    startHint.textContent = 'Tap, click or press a key to start. A tap or a key during the lights ' +
      'ends the card.';
  }
  const previewing = () => maker !== null && maker.previewing;

  function isPageControl(target) {
    return target instanceof Element && target.closest('button, input, label, a') !== null;
  }

  async function play() {
    if (!module) {
      startWhenReady = true;
      return;
    }
    if (page.state === 'running') return;
    if (fragmentChanged) {
      await useLinkWords();
      if (page.state === 'running') return;
    }
    startOverlay.hidden = true;
    endOverlay.hidden = true;
    page.state = 'running';
    offerToTurn();
    page.exitCode = null;
    canvas.focus();
    keepAwake();
    let code = null;
    try {
      code = await module.ccall('yule_run', 'number', [], [], { async: true });
    } catch (error) {
      console.error('yulecard: the show stopped:', error);
      say('The show stopped unexpectedly.');
    }
    page.exitCode = code;
    page.state = 'ended';
    letSleep();
    endNote.hidden = code === 0;
    endNote.textContent = code === null ? '' : `The show ended with exit code ${code}.`;
    endOverlay.hidden = previewing();
    offerToTurn();
  }

  // A phone held upright shows the card as a band across its screen: the page
  // offers to turn it, or full screen, once the card plays, until either is
  // taken or the offer is put away.
  let turnPutAway = false;
  function offerToTurn() {
    const upright = innerHeight > innerWidth;
    turnOffer.hidden = !(canTouch && upright && !turnPutAway && page.state !== 'ready' &&
      page.state !== 'loading' && fullscreenElement() === null && !stage.classList.contains('filled'));
  }
  window.addEventListener('resize', offerToTurn);
  document.getElementById('turn-close').addEventListener('click', () => {
    turnPutAway = true;
    offerToTurn();
    canvas.focus();
  });
  document.getElementById('turn-full').addEventListener('click', () => {
    turnPutAway = true;
    toggleFullscreen({ landscape: true });
    offerToTurn();
  });

  // The screen stays on while the show plays, where the browser offers a wake
  // lock; the browser drops it when the page is hidden, so it is asked again
  // when the page is seen while the show still plays.
  let wakeLock = null;
  let wakeLockAsked = false;
  function keepAwake() {
    if (wakeLock || wakeLockAsked || !navigator.wakeLock) return;
    wakeLockAsked = true;
    Promise.resolve().then(() => navigator.wakeLock.request('screen')).then((lock) => {
      wakeLockAsked = false;
      if (page.state !== 'running') {
        lock.release().catch(() => {});
        return;
      }
      wakeLock = lock;
      lock.addEventListener?.('release', () => { if (wakeLock === lock) wakeLock = null; });
    }, () => { wakeLockAsked = false; });
  }
  function letSleep() {
    const lock = wakeLock;
    wakeLock = null;
    if (lock) lock.release().catch(() => {});
  }
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible' && page.state === 'running') keepAwake();
  });

  // Where the browser has no full screen for an element (the iPhone's), the
  // stage fills the window instead.
  function fullscreenElement() {
    return document.fullscreenElement || document.webkitFullscreenElement || null;
  }
  function toggleFullscreen({ landscape = false } = {}) {
    const request = stage.requestFullscreen || stage.webkitRequestFullscreen;
    if (fullscreenElement()) {
      Promise.resolve((document.exitFullscreen || document.webkitExitFullscreen).call(document))
        .catch(() => {});
    } else if (stage.classList.contains('filled')) {
      stage.classList.remove('filled');
      fullscreenButton.setAttribute('aria-pressed', 'false');
    } else if (request) {
      // On a phone, full screen on its side where the browser lets the page turn it.
      Promise.resolve(request.call(stage)).then(() => {
        if (landscape) return screen.orientation?.lock?.('landscape');
        return undefined;
      }).catch(() => {
        if (fullscreenElement() === null) say('Full screen is not available here.');
      });
    } else {
      stage.classList.add('filled');
      fullscreenButton.setAttribute('aria-pressed', 'true');
      say('This browser has no full screen for a page: the show fills the window instead.',
        { passing: true });
    }
    canvas.focus();
  }
  for (const name of ['fullscreenchange', 'webkitfullscreenchange']) {
    document.addEventListener(name, () => {
      fullscreenButton.setAttribute('aria-pressed', String(fullscreenElement() !== null));
      offerToTurn();
    });
  }

  // Hands a key to the running show as the PC's keyboard would get it; true when taken.
  function pressKey(name, modifiers) {
    module.stringToUTF8(name, keyName, kKeyNameBytes);
    return module._yule_key(modifiers) !== 0;
  }

  function onKeyDown(event) {
    if (event.isComposing) return;
    if (event.altKey && !event.ctrlKey && event.key === 'Enter') {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    // A preview's keys are the maker's: Escape ends it, and no key ends the card.
    if (previewing()) {
      if (event.key === 'Escape') {
        event.preventDefault();
        maker.onEscape();
      }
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
    if (pressKey(event.key, modifiers)) event.preventDefault();
  }

  // A tap (a finger or a pen; a mouse keeps to clicks, as on the desktop) on
  // the screen or the overlay is a key press: it starts the show, and during
  // the show the PC gets a key, one before the lights waiting for them.
  function onPointerDown(event) {
    if (event.pointerType === 'mouse' || isPageControl(event.target) || previewing()) return;
    if (page.state === 'loading' || page.state === 'ready') {
      play();
    } else if (page.state === 'running') {
      pressKey(kTapKey, 0);
    }
  }

  stage.addEventListener('pointerdown', onPointerDown);
  // A link on the start screen (the card's way to the site) goes, and does not play.
  startOverlay.addEventListener('click', (event) => {
    if (!(event.target instanceof Element && event.target.closest('a'))) play();
  });
  againButton.addEventListener('click', () => play());
  fullscreenButton.addEventListener('click', toggleFullscreen);
  canvas.addEventListener('click', () => canvas.focus());
  document.addEventListener('keydown', onKeyDown);

  // A plain loop: Uint8Array.from with a function per byte took 19 ms of the card's start.
  function fromBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // Copies bytes into a program's memory (the player's unless told) for the
  // call `use`, then frees them.
  function withBytes(bytes, use, into = module) {
    const pointer = into._malloc(Math.max(bytes.length, 1));
    if (!pointer) return null;
    into.HEAPU8.set(bytes, pointer);
    try {
      return use(pointer);
    } finally {
      into._free(pointer);
    }
  }

  // A card made for someone carries its words (a WORDS.TXT) and its picture
  // (a SAPIN640.BMP, deflated), both in base64; they replace the original's
  // before the first play. Read and unpacked as soon as this script runs,
  // while the program is still compiled: { picture, words }, each null when
  // not given, and what could not be read of it.
  async function readCardData() {
    const element = document.getElementById('yulecard-card-data');
    let data = {};
    try {
      data = element ? JSON.parse(element.textContent || '{}') : {};
    } catch (error) {
      return { picture: null, words: null, problem: `its data is no JSON: ${error.message}` };
    }
    let picture = null;
    try {
      if (typeof data.picture === 'string') {
        // Decoded by the browser, off this thread, as the card's program is.
        const packed = await fetch(`data:application/octet-stream;base64,${data.picture}`);
        const stream = packed.body.pipeThrough(new DecompressionStream('deflate'));
        picture = new Uint8Array(await new Response(stream).arrayBuffer());
      }
    } catch (error) {
      return { picture: null, words: null, problem: `its picture cannot be unpacked: ${error.message}` };
    }
    let words = null;
    try {
      if (typeof data.words === 'string') {
        words = new TextDecoder().decode(fromBase64(data.words)).normalize('NFC');
      }
    } catch (error) {
      return { picture, words: null, problem: `its words are not base64: ${error.message}` };
    }
    return { picture, words, problem: null };
  }

  // Hands the card's data to the program. A card whose data the program
  // refuses plays the original card and says why.
  function useCardData({ picture, words, problem }) {
    if (problem !== null) say(`This card is damaged (${problem}); it plays what it can of it.`);
    if (picture !== null &&
        withBytes(picture, (pointer) => module._yule_use_picture(pointer, picture.length)) !== 0) {
      say('This card\'s picture could not be stored; it plays the fir tree.');
    }
    if (words !== null) {
      const refusal = useWords(words);
      if (refusal === null) {
        baseWords = words;
      } else {
        say(`This card's words cannot be shown (${refusal}); it plays the original words.`);
      }
    }
  }

  // Hands a WORDS.TXT to the program for the plays to come; null when taken,
  // else the program's reason.
  function useWords(words) {
    // By length: a NUL in the words (%00 in a link) is refused, not their end.
    const encoded = new TextEncoder().encode(words);
    if (withBytes(encoded, (pointer) => module._yule_use_words(pointer, encoded.length)) !== 0) {
      return module.UTF8ToString(module._yule_words_refusal());
    }
    wordsInUse = words;
    describeScreen();
    return null;
  }

  // The words of a link, #v=1&opening-lead=...&opening-text=..., as a
  // WORDS.TXT: its line n is the link's part n (v=1 stands as a comment), so
  // the program's reasons point into the link. The parts are percent-encoded
  // UTF-8, '+' a blank as in a form; a key repeated is the text's next line.
  // Returns { words } or { problem }, or null for a link with no fragment.
  function wordsOfFragment(fragment) {
    if (fragment === '') return null;
    const lines = [];
    let version = null;
    const parts = fragment.split('&');
    for (let n = 0; n < parts.length; ++n) {
      const equals = parts[n].indexOf('=');
      if (equals < 0) return { problem: `part ${n + 1} of the link has no "="` };
      let key, value;
      try {
        key = decodeURIComponent(parts[n].slice(0, equals).replace(/\+/g, ' '));
        value = decodeURIComponent(parts[n].slice(equals + 1).replace(/\+/g, ' '));
      } catch {
        return { problem: `part ${n + 1} of the link is not percent-encoded UTF-8` };
      }
      if (key === 'v') {
        if (version !== null) return { problem: 'the link gives v twice' };
        version = value;
        lines.push(`# v=${value}`);
      } else if (kPhotoKeys.includes(key)) {
        lines.push(`# ${key}`);  // a line a part, so that line n of the words is part n
      } else if (!facts.texts.some((text) => text.key === key)) {
        return { problem: `"${key}" in part ${n + 1} of the link is not a key; the keys are ` +
                          `v, ${facts.texts.map((text) => text.key).join(', ')}, ${kPhotoKeys.join(', ')}` };
      } else if (/[\r\n]/.test(value)) {
        return { problem: `part ${n + 1} of the link breaks its line; give each line as a part` };
      } else {
        lines.push(`${key}: ${value}`);
      }
    }
    if (version === null) return { problem: 'the link has no v=1' };
    if (!kLinkVersions.includes(version)) {
      return { problem: `the link is of version ${version}, from a newer page; this page reads ` +
                        `versions ${kLinkVersions.join(' and ')}` };
    }
    // Only a link with a photo needs the program that reads it.
    return { words: lines.join('\n').normalize('NFC') + '\n', photo: version === '2' && lines.includes('# photo') };
  }

  // A card's own words stand unless the link has a fragment: then the link's
  // words go over them, and a link the page cannot take leaves the card's
  // (or the original's) words and says why.
  async function useLinkWords() {
    fragmentChanged = false;
    const link = wordsOfFragment(location.hash.replace(/^#/, ''));
    let problem = link && link.problem ? link.problem : null;
    if (link && problem === null) {
      const refusal = useWords(link.words);
      if (refusal !== null) problem = refusal.replace(/^WORDS\.TXT line (\d+)/, 'part $1 of the link');
    }
    const taken = link !== null && problem === null;
    if (!taken && wordsInUse !== baseWords) useWords(baseWords);
    const photoProblem = await useLinkPhoto(taken && link.photo);
    if (wordsMessage) say('');
    wordsMessage = problem !== null || photoProblem !== null;
    if (problem !== null) {
      const kept = baseWords ? 'this card\'s own words' : 'the original words';
      say(`The link's words cannot be shown (${problem}); it plays ${kept}.`);
    } else if (photoProblem !== null) {
      say(`The link's photo is left out (${photoProblem}); it plays its words over the fir tree.`);
    }
  }
  window.addEventListener('hashchange', () => { fragmentChanged = true; });

  // A link's photo becomes the picture, read by the site's maker's program
  // (one libwebp, so one link makes one picture everywhere), loaded for it;
  // without one, the picture the page started with comes back. The one-file
  // card reads no photo. Why a photo was left out, or null.
  let basePicture = null;
  let linkPicture = false;
  async function useLinkPhoto(wanted) {
    let picture = null;
    let problem = null;
    if (wanted && program?.maker) {
      let reader = null;
      try {
        reader = await program.maker();
      } catch (error) {
        problem = `the program that reads it did not load: ${error.message}`;
      }
      if (reader) {
        const fragment = new TextEncoder().encode(location.hash + '\0');
        withBytes(fragment, (pointer) => reader._yule_read_link(pointer), reader);
        problem = reader.UTF8ToString(reader._yule_link_photo_problem()) || null;
        const size = reader._yule_link_picture_size();
        if (size > 0) picture = reader.HEAPU8.slice(reader._yule_link_picture(), reader._yule_link_picture() + size);
      }
    } else if (wanted) {
      problem = 'this card reads no photo; the site does';
    }
    if (picture === null && !linkPicture) return problem;
    if (basePicture === null) basePicture = module.FS.readFile('/show/SAPIN640.BMP');
    const bytes = picture || basePicture;
    if (withBytes(bytes, (pointer) => module._yule_use_picture(pointer, bytes.length)) !== 0) {
      problem = 'it could not be stored';
    }
    linkPicture = picture !== null;
    return problem;
  }

  // The lines of each text in a WORDS.TXT the program took, as typed.
  function textsOf(words) {
    const texts = {};
    for (const line of words.split('\n')) {
      const trimmed = line.trim();
      if (trimmed === '' || trimmed.startsWith('#')) continue;
      const colon = line.indexOf(':');
      const key = line.slice(0, colon).trim().toLowerCase();
      let text = line.slice(colon + 1).replace(/\r$/, '');
      if (text.startsWith(' ')) text = text.slice(1);
      (texts[key] = texts[key] || []).push(text);
    }
    return texts;
  }

  // What the screen shows, with the card's words, for those who cannot see it.
  function describeScreen() {
    const own = textsOf(wordsInUse);
    // The card's texts in the program's order: opening lead and sparks, closing lead and sparks.
    const quoted = (n) => {
      const text = facts.texts[n];
      const lines = (own[text.key] || [text.original]).map((line) => line.trim())
        .filter((line) => line !== '');
      return lines.length ? `“${lines.join(' / ')}”` : 'nothing';
    };
    canvas.setAttribute('aria-label',
      `A holiday greeting card. It writes ${quoted(0)}, then ${quoted(1)} in flying sparks; ` +
      'then a picture in falling snow with blinking lights (a key or a tap ends the show there); ' +
      `then ${quoted(2)} and ${quoted(3)}.`);
  }

  // The site's page has its picture beside it (start.js fetches it); a card carries its own.
  const cardData = window.yulecardProgram?.picture ? window.yulecardProgram.picture.then(
    (bytes) => ({ picture: new Uint8Array(bytes), words: null, problem: null }),
    (error) => ({ picture: null, words: null, problem: `its picture did not load: ${error.message}` }))
    : readCardData();
  // The program, compiled as it came (start.js on the site, from the server
  // or, opened from disk, from the script that carries it; in the one-file
  // card, its loader) while the module's script sets itself up. An instance
  // that fails fails the load: the module's own promise would wait on for
  // ever.
  const program = window.yulecardProgram;
  let failed = null;
  const failure = new Promise((resolve, reject) => { failed = reject; });
  const instantiateWasm = (imports, receive) => {
    program.compiled.then((compiled) => WebAssembly.instantiate(compiled, imports)
      .then((instance) => receive(instance, compiled))).catch(failed);
    return {};
  };
  Promise.race([YuleCard({
    ...(program ? { instantiateWasm } : {}),
    canvas,
    onShow,
    onConsole: (text) => { page.consoleText += text; },
  }), failure]).then(async (instance) => {
    module = instance;
    page.program = module;  // the program's exports, for the page's test
    facts = JSON.parse(module.UTF8ToString(module._yule_facts()));
    page.facts = facts;
    keyName = module._yule_key_name();
    useCardData(await cardData);
    await useLinkWords();
    describeScreen();
    // The site's card maker (maker.js, not in the one-file card) hooks in
    // here, or when start.js has loaded it, once it is first asked for.
    if (program?.maker) {
      maker = { module, facts, play, say, useWords, withBytes, previewing: false, onEscape: () => {},
        isRunning: () => page.state === 'running', textsInUse: () => textsOf(wordsInUse),
        // The maker closes on a card it played: the way to play it again.
        closed: () => { if (page.state === 'ended') endOverlay.hidden = false; } };
      page.makerHooks = maker;
      window.yulecardMaker?.(maker);
    }
    page.state = 'ready';
    document.dispatchEvent(new Event('yulecard-ready'));
    startButton.disabled = false;
    startButton.textContent = 'Play the card';
    if (startWhenReady && page.state !== 'running') play();
  }, (error) => {
    page.state = 'failed';
    startButton.textContent = 'The show could not be loaded';
    console.error('yulecard: loading failed:', error);
    document.dispatchEvent(new Event('yulecard-failed'));
    // Opened from disk without the script that carries its program; the one-file card needs nothing.
    if (location.protocol === 'file:' && !program?.embedded) {
      startHint.textContent = `Opened from disk, this page cannot load its program: ${program?.fromDisk} ` +
        'is not beside it, and a browser fetches the program itself only from a web server. ';
      const card = document.createElement('a');
      card.href = 'yulecard-card.html';
      card.textContent = 'yulecard-card.html';
      startHint.append(card, ' beside it is the same show in one file, which plays from disk.');
    }
  });
})();
