// The maker's last step, sending: the card the page plays now, its words and
// its picture, as a link, a one-file card (.html), a GIF and a video (MP4, or
// WebM where the browser encodes no H.264), to save or to share; one big
// button shares the card where the browser shares files, else saves it. Everything it
// needs is fetched once the card is ready (below), as the maker's files are
// (start.js), so it works offline from then on.
(function () {
  'use strict';

  const kBaseName = 'greeting-card';
  const kMaxCardBytes = 1024 * 1024;  // what a messenger takes as a file
  // The card's data in the player: the fir tree as built, which a card replaces.
  const kDataStart = '<script id="yulecard-card-data" type="application/json">';

  const section = document.getElementById('takeaway');
  const page = window.yulecard;
  const state = { html: 'loading', gif: 'loading', video: 'loading', gifSpeed: null, videoSpeed: null };
  page.takeaway = state;

  // The page's own picture, which a card carries only when another is in use.
  let ownPicture = null;
  let player = null;

  function row(kind) {
    const element = section.querySelector(`[data-kind="${kind}"]`);
    return {
      save: element.querySelector('.takeaway-save'),
      share: element.querySelector('.takeaway-share'),
      progress: element.querySelector('progress'),
      note: element.querySelector('.takeaway-note'),
    };
  }
  const rows = { html: row('html'), gif: row('gif'), video: row('video') };

  function note(kind, text) {
    rows[kind].note.textContent = text;
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  async function deflated(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // The card each kind was last made of, and the file made, so that sharing
  // what was just saved makes nothing again.
  const made = { html: null, gif: null, video: null };
  function madeFor(kind, card) {
    const last = made[kind];
    return last && last.words === card.words && sameBytes(last.picture, card.picture) ? last.file : null;
  }

  async function makeHtml(card) {
    const at = player.indexOf(kDataStart) + kDataStart.length;
    const end = player.indexOf('</script>', at);
    const data = JSON.parse(player.slice(at, end));
    if (card.words !== '') data.words = toBase64(new TextEncoder().encode(card.words));
    if (!sameBytes(card.picture, ownPicture)) data.picture = toBase64(await deflated(card.picture));
    // Where scripts do not run it shows the lit card, made by the recorder
    // (none where the recorder cannot run), and its words.
    const poster = state.gif === 'ready'
      ? new Uint8Array(await (await record('poster', card)).arrayBuffer()) : null;
    const filled = player.slice(0, at) + JSON.stringify(data) + player.slice(end);
    // Its recipient makes a card on this site, when its address is known.
    const { site } = page.cardLink();
    let html = page.fillStill(filled, card.words, poster, site);
    if (html === '') throw new Error('its player has no still to fill');
    // A card its poster would take past its size keeps the still's words alone.
    if (new Blob([html]).size > kMaxCardBytes) html = page.fillStill(filled, card.words, null, site);
    const blob = new Blob([html], { type: 'text/html' });
    if (blob.size > kMaxCardBytes) {
      throw new Error(`with this picture the card would be ${(blob.size / 1048576).toFixed(1)} MiB, ` +
        'more than the 1 MiB a messenger takes; a picture with fewer details packs smaller');
    }
    return new File([blob], `${kBaseName}.html`, { type: 'text/html' });
  }

  // The GIF and the video are made by the recorder in the worker, one at a time.
  let worker = null;
  let pending = null;
  let queue = Promise.resolve();
  function record(kind, card) {
    const run = () => new Promise((resolve, reject) => {
      pending = { kind, resolve, reject };
      if (rows[kind]) rows[kind].progress.value = 0;
      const picture = card.picture.slice();
      worker.postMessage({ kind, words: card.words, picture }, [picture.buffer]);
    });
    const made = queue.then(run, run);
    queue = made.catch(() => {});
    return made;
  }
  function onWorkerMessage(event) {
    const message = event.data;
    switch (message.kind) {
      case 'ready':
        state.gif = state.video = 'ready';
        for (const kind of ['gif', 'video']) rows[kind].save.disabled = rows[kind].share.disabled = false;
        break;
      case 'unavailable':
        state.gif = state.video = 'unavailable';
        for (const kind of ['gif', 'video']) {
          note(kind, `${names[kind]} cannot be made here: the recorder did not load (${message.reason}).`);
        }
        break;
      case 'progress':
        if (pending && rows[pending.kind]) rows[pending.kind].progress.value = message.part;
        break;
      case 'done':
        if (!pending) break;
        state[`${pending.kind}Speed`] = page.facts.showMs / message.ms;
        pending.resolve(new File([message.bytes], `${kBaseName}.${message.extension}`,
          { type: message.type }));
        pending = null;
        break;
      case 'failed':
        pending?.reject(new Error(message.reason));
        pending = null;
        break;
      default:
        break;
    }
  }

  const makers = { html: makeHtml, gif: (card) => record('gif', card), video: (card) => record('video', card) };
  const names = { html: 'The card', gif: 'The GIF', video: 'The video' };

  // Makes the kind's file of the card in use (or takes the one made of it).
  async function make(kind) {
    const card = page.cardInUse();
    const ready = madeFor(kind, card);
    if (ready) return ready;
    const { save, share, progress } = rows[kind];
    save.disabled = share.disabled = true;
    if (kind === 'html') sendButton.disabled = true;
    progress.hidden = false;
    progress.removeAttribute('value');
    note(kind, 'Making…');
    try {
      const file = await makers[kind](card);
      made[kind] = { ...card, file };
      note(kind, `${names[kind]} is ready (${Math.ceil(file.size / 1024)} KiB).`);
      return file;
    } catch (error) {
      note(kind, `${names[kind]} cannot be made: ${error.message}.`);
      return null;
    } finally {
      save.disabled = share.disabled = false;
      if (kind === 'html') sendButton.disabled = false;
      progress.hidden = true;
    }
  }

  function download(file) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(file);
    link.download = file.name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  async function save(kind) {
    const file = await make(kind);
    if (file) download(file);
  }

  // The browser asks for a fresh press to share: a file that took a while
  // to make is shared at the next press.
  async function share(kind) {
    const ready = madeFor(kind, page.cardInUse());
    const file = ready || await make(kind);
    if (!file) return;
    try {
      await navigator.share({ files: [file], title: 'A holiday greeting' });
    } catch (error) {
      if (error.name === 'NotAllowedError' && !ready) {
        note(kind, `${names[kind]} is ready: press Share again to send it.`);
      } else if (error.name !== 'AbortError') {
        note(kind, `${names[kind]} could not be shared: ${error.message}.`);
      }
    }
  }

  function canShare(type, name) {
    try {
      return typeof navigator.canShare === 'function' &&
        navigator.canShare({ files: [new File([''], name, { type })] });
    } catch {
      return false;
    }
  }

  for (const kind of ['html', 'gif', 'video']) {
    const { save: saveButton, share: shareButton } = rows[kind];
    saveButton.disabled = shareButton.disabled = true;
    saveButton.addEventListener('click', () => save(kind));
    shareButton.addEventListener('click', () => share(kind));
  }
  rows.html.share.hidden = !canShare('text/html', `${kBaseName}.html`);
  rows.gif.share.hidden = !canShare('image/gif', `${kBaseName}.gif`);
  rows.video.share.hidden = !canShare('video/mp4', `${kBaseName}.mp4`) &&
    !canShare('video/webm', `${kBaseName}.webm`);
  // A link: the site's address with the whole card in its fragment, the
  // words and the photo the maker made (page.cardLink). Where the site's
  // address is not known (served from this machine, or from disk), the link
  // is its fragment alone and works once the site is published.
  const linkAnchor = document.getElementById('takeaway-link');
  const linkShare = document.getElementById('takeaway-link-share');
  const linkNote = linkAnchor.parentElement.querySelector('.takeaway-note');
  function updateLink() {
    const { link, site, error } = page.cardLink();
    linkAnchor.href = link || '#';
    const photo = link.includes('&photo=');
    linkNote.textContent = error ? `No link can be made: ${error}.`
      : `${photo ? 'The photo and the words are' : 'The words are'} in the link (${Math.ceil(link.length / 1024)} KiB); ` +
        (site ? 'no server ever sees them.'
          : 'it works once the site is published (docs/HOSTING.md says how).');
  }
  // A photo's link takes a second or more to make: the step shows first, saying so.
  document.addEventListener('yulecard-card-changed', () => {
    linkNote.textContent = 'Making the link…';
    requestAnimationFrame(() => setTimeout(updateLink, 0));
  });
  linkAnchor.addEventListener('focus', updateLink);
  linkAnchor.addEventListener('pointerdown', updateLink);
  linkShare.hidden = typeof navigator.share !== 'function';
  linkShare.addEventListener('click', () => {
    updateLink();
    navigator.share({ url: linkAnchor.href, title: 'A holiday greeting' }).catch(() => {});
  });

  // The one big button: the card to share, or to save where nothing shares files.
  const sendButton = document.getElementById('send-card');
  const sharesCards = !rows.html.share.hidden;
  sendButton.addEventListener('click', () => share('html'));
  if (!sharesCards) {
    // Nothing to share with: the downloads, the card's first and big.
    sendButton.parentElement.hidden = true;
    rows.html.save.classList.add('maker-big');
    document.getElementById('send-hint').textContent = 'Save the card and send it your way: ' +
      'everything is made here, in this browser; nothing is uploaded.';
  }

  // Its keys and taps are the page's, not the show's.
  for (const name of ['keydown', 'pointerdown']) {
    section.addEventListener(name, (event) => event.stopPropagation());
  }

  // Everything is fetched once the card is ready, never when first asked for:
  // before, it would only slow the card's own start (the player, the
  // recorder's program and mediabunny are 2 MiB, and compiled in the worker).
  // Opened from disk, the page may fetch no file and start no worker: the
  // files are made where the site is served (its link and preview still work).
  const fromDisk = location.protocol === 'file:';
  const kFromDisk = 'opened from disk, this page can make it only where the site is served';
  function whenReady() {
    ownPicture = page.cardInUse().picture;
    if (fromDisk) {
      state.html = state.gif = state.video = 'unavailable';
      for (const kind of ['html', 'gif', 'video']) note(kind, `${names[kind]} cannot be made here: ${kFromDisk}.`);
      return;
    }
    fetch('yulecard-card.html').then((response) => {
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      return response.text();
    }).then((text) => {
      if (text.split(kDataStart).length !== 2) throw new Error('it has no one place for a card');
      player = text;
      state.html = 'ready';
      rows.html.save.disabled = rows.html.share.disabled = sendButton.disabled = false;
    }).catch((error) => {
      state.html = 'unavailable';
      note('html', `A card cannot be made here: its player did not load (${error.message}).`);
    });
    try {
      worker = new Worker('takeaway-worker.js');
      worker.onmessage = onWorkerMessage;
      worker.onerror = () => {
        state.gif = state.video = 'unavailable';
        for (const kind of ['gif', 'video']) note(kind, `${names[kind]} cannot be made here: the recorder did not load.`);
      };
    } catch (error) {
      state.gif = state.video = 'unavailable';
      for (const kind of ['gif', 'video']) {
        note(kind, `${names[kind]} cannot be made here: this browser runs no worker (${error.message}).`);
      }
    }
  }
  if (page.state === 'loading') {
    document.addEventListener('yulecard-ready', whenReady, { once: true });
  } else if (page.state !== 'failed') {
    whenReady();
  }
})();
