// The site's "Make your own card", in four steps: a photo cropped over the
// card as it will be, the words, a preview that jumps to each part of the
// show, and sending. start.js loads this script when the maker is first
// asked for; the maker's own program does the work (maker_exports.cpp),
// loaded with it; the player plays the preview. The one-file card has none
// of it.
(function () {
  'use strict';

  const kWidth = 640;
  const kHeight = 480;
  const kBulbSize = 11;
  const kFrameArea = [14, 114, 232, 174];  // where a framed photo lies on the picture
  const kMaxZoom = 4;
  const kMaxPictureBytes = 16 * 1024 * 1024;
  const kCropCenter = 0; // yule_make_picture's crop kinds: 0 the centre, 3 X, Y, W
  const kCropRect = 3;
  const kSmallestCrop = 4;  // the narrowest X, Y, W the maker takes
  // A crop's height: 3/4 of its width, and a row at the least, as the desktop's is.
  const heightOf = (w) => Math.max(1, Math.floor(w * 3 / 4));
  const kPictureGood = 0;
  const kPictureNotAsMeant = 1;
  const kSteps = ['photo', 'words', 'preview', 'send'];
  // The two greetings, each with a choice and its two fields, a first text
  // and the sparks' (the program's texts GREETING-lead and GREETING-text).
  const kGreetings = {
    opening: ['opening-lead', 'opening-text'],
    closing: ['closing-lead', 'closing-text'],
  };
  // What each greeting is, above its choice.
  const kLegends = {
    opening: 'Opening greeting: the first words the card shows',
    closing: 'Closing greeting: the last words, after the lights',
  };
  const kHeicAdvice = 'HEIC photos cannot be read here. Choose a JPEG: on an iPhone, set ' +
    'Settings › Camera › Formats › Most Compatible, or share the photo as JPEG ' +
    '(in Photos: Share › Options › Most Compatible).';

  const $ = (id) => document.getElementById(id);
  // Each greeting's choice and texts, from the one template.
  for (const greeting of Object.keys(kGreetings)) {
    const box = $('maker-greeting').content.cloneNode(true);
    for (const element of box.querySelectorAll('*')) {
      for (const attribute of ['id', 'for', 'name', 'aria-describedby', 'data-greeting']) {
        const value = element.getAttribute(attribute);
        if (value) element.setAttribute(attribute, value.replace('NAME', greeting));
      }
    }
    box.querySelector('legend').textContent = kLegends[greeting];
    $('maker-greetings').append(box);
  }
  const panel = $('maker');
  const stage = $('stage');
  const startMake = $('start-make');
  const photoInputs = [$('maker-photo'), $('maker-camera')];
  const photoNote = $('maker-photo-note');
  const noPhoto = $('maker-no-photo');
  const view = $('maker-crop');
  const cropHint = $('maker-crop-hint');
  const zoom = $('maker-zoom');
  const place = $('maker-place');
  const snow = $('maker-snow');
  const stepNote = $('maker-step-note');
  const back = $('maker-back');
  const next = $('maker-next');
  const bar = $('preview-bar');
  const canTouch = navigator.maxTouchPoints > 0 ||
    (window.matchMedia && window.matchMedia('(pointer: coarse)').matches);
  // A phone's browser offers its camera to this chooser; a desktop's would
  // only open its files a second time.
  $('maker-camera-control').hidden = !canTouch;

  // The page's hooks and the player (page.js hands them over once the card
  // is ready), and the maker's program (tools), loaded at the first need.
  let hooks = null;
  let module = null;
  let tools = null;
  let hooked = null;
  const ready = new Promise((resolve, reject) => { hooked = { resolve, reject }; });
  document.addEventListener('yulecard-failed', () => hooked.reject(new Error('not loaded')));
  if (window.yulecard?.state === 'failed') hooked.reject(new Error('not loaded'));
  ready.catch(() => {});
  let program = null;
  // Both, asked for at once: the maker's program may load while the card still does.
  function loadProgram() {
    if (!program) {
      state.program = 'loading';
      program = Promise.all([ready, window.yulecardProgram.maker()]).then(([, loaded]) => {
        tools = loaded;
        setUp();
        state.program = 'ready';
      });
      program.catch(() => {
        state.program = 'failed';
        program = null;  // asked again at the next need
      });
    }
    return program;
  }
  // What the maker did, for the page's test; its program: not asked, loading, ready or failed.
  const state = { decodedMs: null, madeMs: null, shownPicture: null, step: 'photo', program: 'not asked' };
  const kLoadingNote = 'Loading the card maker…';
  const kFailedNote = 'The card maker could not be loaded.';
  const kLoadingSaidAfterMs = 200;

  // ---- Opening and the steps ------------------------------------------------

  let step = 'photo';
  let laidOut = false;
  function show(visible) {
    if (!visible && hooks) hooks.closed();
    panel.hidden = !visible;
    document.body.classList.toggle('making', visible);
    startMake.setAttribute('aria-expanded', String(visible));
    if (visible) {
      if (hooks && hooks.isRunning()) module._yule_stop();
      // Laid out when first opened, not while the card starts.
      if (!laidOut) {
        laidOut = true;
        showChoices();
        draw();
      }
      goTo(step, { focus: false });
      $('maker-title').focus();
      if (!tools) sayWhileLoading();
    }
  }
  // Said when the maker's program takes a while to come, or does not; gone once it is there.
  function sayWhileLoading() {
    const said = () => [kLoadingNote, kFailedNote].includes(stepNote.textContent);
    const timer = setTimeout(() => { if (!tools) stepNote.textContent = kLoadingNote; }, kLoadingSaidAfterMs);
    loadProgram().then(() => {
      clearTimeout(timer);
      if (said()) stepNote.textContent = '';
    }, () => {
      clearTimeout(timer);
      stepNote.textContent = kFailedNote;
    });
  }
  startMake.setAttribute('aria-controls', 'maker');
  startMake.addEventListener('click', (event) => {
    event.stopPropagation();  // not a click on the start screen, which plays
    show(true);
  });
  $('maker-close').addEventListener('click', () => {
    show(false);
    startMake.focus();
  });
  panel.addEventListener('keydown', (event) => {
    event.stopPropagation();  // the maker's keys are not the show's
    if (event.key === 'Escape') {
      show(false);
      startMake.focus();
    }
  });
  panel.addEventListener('pointerdown', (event) => event.stopPropagation());

  // Moves to a step once the steps before it allow (true when it got
  // there); sending takes the card as made.
  async function goTo(asked, { focus = true } = {}) {
    let target = asked;
    if (kSteps.indexOf(target) > kSteps.indexOf('words') && !wordsAreGood()) {
      target = 'words';
      stepNote.textContent = 'A text cannot be shown yet: see the note under it.';
    }
    step = target;
    state.step = target;
    for (const element of panel.querySelectorAll('.maker-step')) element.hidden = element.dataset.step !== step;
    for (const button of $('maker-steps').querySelectorAll('button')) {
      if (button.dataset.step === step) button.setAttribute('aria-current', 'step');
      else button.removeAttribute('aria-current');
    }
    const at = kSteps.indexOf(step);
    back.hidden = at === 0;
    next.hidden = at === kSteps.length - 1;
    next.textContent = at === kSteps.length - 2 ? 'Next: send it' : 'Next';
    if (focus) panel.querySelector(`.maker-step[data-step="${step}"] h3`).focus();
    if (step === 'send') {
      if (await applyCard()) document.dispatchEvent(new Event('yulecard-card-changed'));
    }
    return step === asked;
  }
  // The preview's step plays the card at once.
  async function enter(target) {
    if (await goTo(target) && target === 'preview') preview(null);
  }
  for (const button of $('maker-steps').querySelectorAll('button')) {
    button.addEventListener('click', () => enter(button.dataset.step));
  }
  back.addEventListener('click', () => goTo(kSteps[kSteps.indexOf(step) - 1]));
  next.addEventListener('click', () => enter(kSteps[kSteps.indexOf(step) + 1]));
  for (const heading of panel.querySelectorAll('.maker-step h3')) heading.tabIndex = -1;

  // ---- Words ----------------------------------------------------------------

  // Bytes in the maker's program for the call `use`.
  const withBytes = (bytes, use) => hooks.withBytes(bytes, use, tools);
  function withString(text, use) {
    return withBytes(new TextEncoder().encode(text + '\0'), use);
  }

  // A text's lines as typed, composed, with the empty lines after its last dropped.
  const linesOf = (area) => area.value.normalize('NFC').replace(/\r/g, '').replace(/\n+$/, '');
  const choiceOf = (greeting) => panel.querySelector(`input[name="${greeting}"]:checked`).value;

  const fields = Object.values(kGreetings).flat().map((key) => {
    const area = $(`maker-${key}`);
    const note = $(`maker-${key}-note`);
    const greeting = key.split('-')[0];
    // Checked as typed, once the program is there: a refusal named under its
    // field, or the folds of the typing and the code page the card's words are
    // drawn in. A card's texts share one code page, so the program checks each
    // with the others last taken; a text not one's own takes none.
    const check = () => {
      if (!tools) return true;
      const own = choiceOf(greeting) === 'own';
      const what = textFacts(key).what;
      const where = what[0].toUpperCase() + what.slice(1);
      const index = hooks.facts.texts.indexOf(textFacts(key));
      // By length: a NUL typed or pasted is refused as the desktop refuses it.
      const bytes = new TextEncoder().encode(own ? linesOf(area) : '');
      const refused = withBytes(bytes,
        (p) => withString(where, (w) => tools._yule_check_text(p, bytes.length, w, index)));
      note.textContent = !own ? ''
        : tools.UTF8ToString(refused ? tools._yule_maker_refusal() : tools._yule_maker_note());
      area.setAttribute('aria-invalid', String(own && refused !== 0));
      return !own || refused === 0;
    };
    area.addEventListener('input', () => {
      check();
      for (const other of fields) if (other.area !== area) other.check();
      clearWordsNote();
      sayKept();
    });
    return { key, greeting, area, check };
  });
  const wordsAreGood = () => fields.map((field) => field.check()).every(Boolean);
  // Which texts keep the original's words once some are one's own, said
  // before the card is made or taken away.
  function sayKept() {
    if (!tools) return;
    const line = window.yulecard.keptWords(words());
    $('maker-kept').textContent = line && `${line[0].toUpperCase()}${line.slice(1)}`;
  }
  // The step's note goes as soon as every text can be shown.
  function clearWordsNote() {
    if (stepNote.textContent && wordsAreGood()) stepNote.textContent = '';
  }

  function showChoices() {
    for (const [greeting, keys] of Object.entries(kGreetings)) {
      const choice = choiceOf(greeting);
      const box = panel.querySelector(`[data-greeting="${greeting}"]`);
      box.querySelector('.maker-own').hidden = choice !== 'own';
      const original = $(`maker-${greeting}-original`);
      original.hidden = choice !== 'original';
      if (hooks) {
        original.textContent = 'It writes ' + keys.map((key) => `“${textFacts(key).shown.trim()}”`)
          .join(', then ') + '.';
      }
    }
    for (const field of fields) field.check();
    clearWordsNote();
    sayKept();
  }
  for (const input of panel.querySelectorAll('.maker-choice input')) {
    input.addEventListener('change', () => {
      showChoices();
      const own = panel.querySelector(`[data-greeting="${input.name}"] textarea`);
      if (input.value === 'own') own.focus();
    });
  }

  // The program's facts of a text (its key, what it is, the original's words).
  const textFacts = (key) => hooks.facts.texts.find((text) => text.key === key);

  // The card's words as a WORDS.TXT, the original's words, one's own or none
  // for each greeting; the program writes it, as yulecard-make does.
  function words() {
    tools._yule_words_clear();
    for (const field of fields) {
      const choice = choiceOf(field.greeting);
      // One's own text left as the original draws it is the original's.
      if (choice === 'original' || (choice === 'own' && linesOf(field.area) === textFacts(field.key).shown)) continue;
      const index = hooks.facts.texts.indexOf(textFacts(field.key));
      const bytes = new TextEncoder().encode(choice === 'none' ? '' : linesOf(field.area));
      withBytes(bytes, (p) => tools._yule_words_give(index, p, bytes.length));
    }
    return tools.UTF8ToString(tools._yule_words_file());
  }

  // ---- Photo ----------------------------------------------------------------

  // The photo: its pixels as the browser decodes them, upright, untouched in
  // colour; or a BMP the show draws, used as it is.
  let photo = null;    // { name, width, height, bitmap } or { name, bmp, bitmap }
  let crop = null;     // { x, y, w } in the photo's pixels, 3/4 w high
  let ownPicture = null;  // the card's own picture, as the page had it
  let card = null;     // { picture (BMP bytes), image (ImageBitmap), key }
  const pixelCache = new Map();  // the photo's pixels, by how often halved

  function isHeic(file) {
    return /^image\/hei[cf]/i.test(file.type) || /\.hei[cf]$/i.test(file.name);
  }
  const isBmp = (file) => /\.bmp$/i.test(file.name) || file.type === 'image/bmp';
  const sayPhoto = (text) => { photoNote.textContent = text; };

  async function takePhoto(file) {
    if (isHeic(file)) {
      sayPhoto(kHeicAdvice);
      return;
    }
    let why = '';
    if (isBmp(file)) {
      if (!tools) sayPhoto(`${file.name} is used as soon as the show has loaded.`);
      try {
        await loadProgram();
      } catch {
        sayPhoto(`${file.name} cannot be used: the show could not be loaded.`);
        return;
      }
      if (file.size > kMaxPictureBytes) {
        sayPhoto(`${file.name} cannot be used: it is larger than 16 MiB.`);
        return;
      }
      const bytes = new Uint8Array(await file.arrayBuffer());
      const verdict = hooks.withBytes(bytes, (p) => module._yule_check_picture(p, bytes.length));
      const reason = module.UTF8ToString(module._yule_picture_reason());
      if (verdict === kPictureGood || (verdict === kPictureNotAsMeant && !reason.includes('largest screen mode'))) {
        const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/bmp' })).catch(() => null);
        usePhoto({ name: file.name, bmp: bytes, bitmap });
        sayPhoto(`${file.name} is the card's picture as it is` +
          (verdict === kPictureGood ? '.' : `, though ${reason}.`));
        return;
      }
      if (verdict !== kPictureNotAsMeant) {
        sayPhoto(`${file.name} cannot be used: ${reason}. ` + module.UTF8ToString(module._yule_picture_advice()));
        return;
      }
      why = `${file.name} is larger than the show's largest mode, so it is made into a 640×480 picture here. `;
    }
    const began = performance.now();
    // Refused by its size before its pixels are decoded, by the desktop's rule.
    const size = await sizeOf(file);
    try {
      await loadProgram();
    } catch {
      sayPhoto(`${file.name} cannot be used: the show could not be loaded.`);
      return;
    }
    if (size && tools._yule_photo_refusal(size.width, size.height, await mostShrink(file)) !== 0) {
      sayPhoto(`Cannot use ${file.name}: ${tools.UTF8ToString(tools._yule_maker_refusal())}.`);
      return;
    }
    let bitmap;
    try {
      // Upright, in sRGB through the photo's own profile when it has one, as the desktop reads it.
      bitmap = await createImageBitmap(file, {
        imageOrientation: 'from-image', colorSpaceConversion: 'default', premultiplyAlpha: 'none',
      });
    } catch {
      sayPhoto(/\.hei[cf]$/i.test(file.name) ? kHeicAdvice
        : `${file.name} cannot be read as a photo here: choose a JPEG, PNG, WebP, AVIF, GIF or BMP.`);
      return;
    }
    state.decodedMs = performance.now() - began;
    usePhoto({ name: file.name, width: bitmap.width, height: bitmap.height, bitmap });
    sayPhoto(`${why}${file.name}, ${photo.width}×${photo.height} pixels.`);
  }

  // The photo's upright size from its header: an image element has it once
  // loaded, and decodes the pixels only when drawn. Nothing when it cannot tell.
  async function sizeOf(file) {
    const url = URL.createObjectURL(file);
    try {
      const image = new Image();
      const loaded = new Promise((resolve) => {
        image.onload = () => resolve(true);
        image.onerror = () => resolve(false);
      });
      image.src = url;
      return await loaded ? { width: image.naturalWidth, height: image.naturalHeight } : null;
    } finally {
      URL.revokeObjectURL(url);
    }
  }

  // How far the desktop shrinks a photo of this kind as it loads: a JPEG by
  // up to 8, a WebP by any factor, the rest not at all.
  async function mostShrink(file) {
    const head = new Uint8Array(await file.slice(0, 12).arrayBuffer());
    const text = String.fromCharCode(...head);
    if (head[0] === 0xFF && head[1] === 0xD8) return 8;
    if (text.startsWith('RIFF') && text.slice(8, 12) === 'WEBP') return 1 << 30;
    return 1;
  }

  function usePhoto(chosen) {
    photo = chosen;
    if (stepNote.textContent.startsWith('The photo')) stepNote.textContent = '';
    pixelCache.clear();
    crop = null;
    card = null;
    zoom.value = '1';
    const croppable = photo && !photo.bmp;
    for (const control of [zoom, place, snow]) control.disabled = !croppable;
    cropHint.hidden = !croppable;
    noPhoto.hidden = !photo;
    if (croppable) setZoom(1);
    renderCard();
  }
  noPhoto.addEventListener('click', () => {
    usePhoto(null);
    sayPhoto('The card keeps its own picture.');
  });

  // The crop at the zoom asked, kept inside the photo, its centre held.
  // The whole crop is the largest 4:3 part, a pixel each way at the least, as
  // the desktop's centre crop is: a photo 1 pixel wide has a crop of 1×1.
  function setZoom(z) {
    const full = photo.width * 3 >= photo.height * 4
      ? Math.max(1, Math.floor(photo.height * 4 / 3)) : photo.width;
    const w = Math.min(full, Math.max(kSmallestCrop, Math.round(full / z)));
    const centre = crop ? [crop.x + crop.w / 2, crop.y + heightOf(crop.w) / 2]
      : [photo.width / 2, photo.height / 2];
    crop = { w, x: centre[0] - w / 2, y: centre[1] - heightOf(w) / 2 };
    moveCrop(0, 0);
  }

  function moveCrop(dx, dy) {
    const h = heightOf(crop.w);
    crop.x = Math.round(Math.min(Math.max(crop.x + dx, 0), photo.width - crop.w));
    crop.y = Math.round(Math.min(Math.max(crop.y + dy, 0), photo.height - h));
    draw({ moving: true });
  }

  // The view: the card's picture as the card will show it, the 33 bulbs where
  // they stand; while the photo moves, the photo itself in its place, with a
  // light outline, until the card is made again.
  function draw({ moving = false } = {}) {
    const context = view.getContext('2d');
    context.fillStyle = '#000';
    context.fillRect(0, 0, kWidth, kHeight);
    const croppable = photo && !photo.bmp;
    const full = place.value === 'full';
    if (card && card.image) context.drawImage(card.image, 0, 0, kWidth, kHeight);
    if (croppable && (moving || !card)) {
      const area = full ? [0, 0, kWidth, kHeight] : kFrameArea;
      context.imageSmoothingQuality = 'high';
      context.drawImage(photo.bitmap, crop.x, crop.y, crop.w, heightOf(crop.w), ...area);
      context.strokeStyle = 'rgba(255, 255, 255, 0.8)';
      context.lineWidth = 2;
      context.setLineDash([8, 6]);
      context.strokeRect(area[0] + 1, area[1] + 1, area[2] - 2, area[3] - 2);
      context.setLineDash([]);
    }
    view.dataset.shows = croppable && (moving || !card) ? 'photo' : 'card';
    if (!card || card.width === kWidth) {
      for (const [x, y] of bulbs) {
        context.beginPath();
        context.arc(x + kBulbSize / 2, y + kBulbSize / 2, kBulbSize / 2 - 1, 0, 2 * Math.PI);
        context.fillStyle = '#ffd75a';
        context.fill();
        context.strokeStyle = '#7a4a00';
        context.lineWidth = 1;
        context.stroke();
      }
    }
    view.setAttribute('aria-label', !photo ? 'The card\'s picture: its own, no photo chosen yet'
      : photo.bmp ? `The card's picture: ${photo.name} as it is`
        : `The card's picture: the part of the photo ${crop.w}×${heightOf(crop.w)} pixels ` +
          `from ${crop.x},${crop.y}${full ? ', the whole picture, under the 33 lights'
            : ', in a gilt frame beside the fir tree'}` +
          `${snow.value === 'dark' ? '; snow falls over its darkest parts' : ''}. Arrow keys move it.`);
  }

  // The photo's pixels for the crop: all of them, as yulecard-make takes
  // them, unless the crop is twice 640×480 or more; then, as it does, the
  // photo halved as often as the crop stays 640×480 (drawn smaller by the
  // browser here, so those pictures are near the desktop's, not the same).
  function pixelsFor({ x, y, w }) {
    let shrink = 1;
    while (w / (shrink * 2) >= kWidth && Math.floor(w * 3 / 4) / (shrink * 2) >= kHeight) shrink *= 2;
    const width = Math.ceil(photo.width / shrink);
    const height = Math.ceil(photo.height / shrink);
    if (!pixelCache.has(shrink)) {
      const canvas = new OffscreenCanvas(width, height);
      const context = canvas.getContext('2d');
      context.imageSmoothingQuality = 'high';
      context.drawImage(photo.bitmap, 0, 0, width, height);
      pixelCache.set(shrink, context.getImageData(0, 0, width, height));
    }
    const pixels = pixelCache.get(shrink);
    return { pixels, x: Math.floor(x / shrink), y: Math.floor(y / shrink),
             w: Math.min(Math.floor(w / shrink), width - Math.floor(x / shrink)) };
  }

  // The card's picture made as the card will have it: a photo by the card's
  // own code, a BMP as it is, or the card's own. Null, with the step's note
  // saying why, when it cannot be.
  function makePicture() {
    if (!photo) return { picture: ownPicture, key: 'own' };
    if (photo.bmp) return { picture: photo.bmp, key: photo };
    const key = `${crop.x},${crop.y},${crop.w},${place.value},${snow.value}`;
    if (card && card.key === key) return card;
    const { pixels, x, y, w } = pixelsFor(crop);
    // A crop narrower than any the maker takes is a photo that small: its centre.
    const kind = w < kSmallestCrop ? kCropCenter : kCropRect;
    const refused = withBytes(pixels.data, (p) => tools._yule_make_picture(p, pixels.width,
      pixels.height, kind, x, y, w, place.value === 'full' ? 0 : 1, snow.value === 'dark' ? 0 : 1));
    if (refused !== 0) {
      sayPhoto(refused === null ? 'The photo is too large for this browser\'s memory.'
        : `The photo cannot be used: ${tools.UTF8ToString(tools._yule_maker_refusal())}.`);
      return null;
    }
    const at = tools._yule_made_picture();
    return { picture: tools.HEAPU8.slice(at, at + tools._yule_made_picture_size()), key };
  }

  // Makes the card's picture and shows it, once the program is there; a newer
  // call wins over one still drawing.
  let renders = 0;
  async function renderCard() {
    const mine = ++renders;
    draw();
    if (!tools) return;
    const began = performance.now();
    const made = makePicture();
    if (!made || mine !== renders) return;
    const image = await createImageBitmap(new Blob([made.picture], { type: 'image/bmp' })).catch(() => null);
    if (mine !== renders) return;
    card = { ...made, image, width: image ? image.width : 0 };
    state.madeMs = performance.now() - began;
    state.shownPicture = card.picture;
    draw();
  }
  let renderTimer = 0;
  const renderSoon = () => {
    clearTimeout(renderTimer);
    renderTimer = setTimeout(renderCard, 250);
  };

  // Dragging moves the photo under the crop, with a finger as with a
  // mouse; two fingers pinch the zoom. The card is made when they let go.
  const pointers = new Map();
  let pinch = null;  // the fingers' distance and the zoom when it began
  const spread = () => {
    const [a, b] = [...pointers.values()];
    return Math.hypot(a.x - b.x, a.y - b.y);
  };
  const croppable = () => photo && !photo.bmp;
  view.addEventListener('pointerdown', (event) => {
    if (!croppable()) return;
    view.setPointerCapture(event.pointerId);
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    pinch = pointers.size === 2 ? { distance: spread(), zoom: Number(zoom.value) } : null;
    event.preventDefault();
  });
  view.addEventListener('pointermove', (event) => {
    const last = pointers.get(event.pointerId);
    if (!last) return;
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    if (pinch) {
      if (pointers.size < 2) return;
      const z = Math.min(kMaxZoom, Math.max(1, pinch.zoom * spread() / Math.max(pinch.distance, 1)));
      zoom.value = String(z);
      setZoom(z);
      return;
    }
    const box = view.getBoundingClientRect();
    const area = place.value === 'full' ? kWidth : kFrameArea[2];
    const scale = crop.w / (box.width * area / kWidth);
    moveCrop(-(event.clientX - last.x) * scale, -(event.clientY - last.y) * scale);
  });
  const endDrag = (event) => {
    if (!pointers.delete(event.pointerId)) return;
    if (pointers.size === 0) {
      pinch = null;
      renderCard();
    }
  };
  view.addEventListener('pointerup', endDrag);
  view.addEventListener('pointercancel', endDrag);
  view.addEventListener('keydown', (event) => {
    const step = croppable() ? Math.max(1, Math.round(crop.w / 40)) : 0;
    const moves = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
    if (!croppable() || !moves[event.key]) return;
    event.preventDefault();
    moveCrop(...moves[event.key]);
    renderSoon();
  });
  zoom.addEventListener('input', () => { if (croppable()) setZoom(Number(zoom.value)); });
  zoom.addEventListener('change', () => { if (croppable()) renderCard(); });
  place.addEventListener('change', renderCard);
  snow.addEventListener('change', renderCard);
  for (const input of photoInputs) {
    input.addEventListener('change', () => {
      const file = input.files && input.files[0];
      input.value = '';
      if (file) takePhoto(file);
    });
  }

  // ---- Preview --------------------------------------------------------------

  // The card as made, handed to the program for the plays to come; false,
  // with the reason said, when it cannot be.
  async function applyCard() {
    if (!tools) return false;
    if (!wordsAreGood()) {
      stepNote.textContent = 'A text cannot be shown yet: see the note under it.';
      return false;
    }
    const made = makePicture();
    if (!made) {
      stepNote.textContent = 'The photo cannot be used: see the note under it, in step 1.';
      return false;
    }
    if (withPicture(made.picture) !== 0) {
      stepNote.textContent = 'The picture could not be stored.';
      return false;
    }
    const refusal = hooks.useWords(words());
    if (refusal !== null) {
      stepNote.textContent = `The words cannot be shown: ${refusal}.`;
      return false;
    }
    stepNote.textContent = '';
    return true;
  }
  function withPicture(bytes) {
    return hooks.withBytes(bytes, (p) => module._yule_use_picture(p, bytes.length));
  }

  let starts = {};  // where each phase of the show starts, by its name
  let playing = false;
  // Plays the card over the whole page, from the start or from a part of it;
  // back to this step when it ends or is stopped.
  async function preview(part) {
    if (!tools) return;
    if (hooks.previewing) {
      if (part !== null) module._yule_jump(starts[part]);
      return;
    }
    // A show stopped as the maker opened may still be ending.
    while (hooks.isRunning()) await new Promise((resolve) => setTimeout(resolve, 20));
    if (!await applyCard()) return;
    hooks.previewing = true;
    panel.hidden = true;
    document.body.classList.remove('making');
    bar.hidden = false;
    if (part !== null) module._yule_jump(starts[part]);
    playing = true;
    await hooks.play();
    playing = false;
    hooks.previewing = false;
    bar.hidden = true;
    show(true);
    const heading = panel.querySelector('.maker-step[data-step="preview"] h3');
    heading.focus();
  }
  const stop = () => { if (playing) module._yule_stop(); };
  for (const button of document.querySelectorAll('[data-part]')) {
    button.addEventListener('click', () => preview(button.dataset.part));
  }
  $('maker-play').addEventListener('click', () => preview(null));
  $('preview-stop').addEventListener('click', stop);
  for (const name of ['pointerdown', 'keydown']) {
    bar.addEventListener(name, (event) => {
      if (event.key !== 'Escape') event.stopPropagation();
    });
  }

  // The card is ready: the page's hooks and the player.
  window.yulecardMaker = function (given) {
    hooks = given;
    module = hooks.module;
    window.yulecard.maker = state;
    hooks.onEscape = stop;
    starts = Object.fromEntries(hooks.facts.phases.map((phase) => [phase.name, phase.ms]));
    hooked.resolve();
  };
  // The maker's program is there too: its bulbs, its checks.
  const bulbs = [];
  function setUp() {
    const places = tools._yule_bulb_places() >> 1;
    for (let i = 0; i < 33; ++i) bulbs.push([tools.HEAP16[places + 2 * i], tools.HEAP16[places + 2 * i + 1]]);
    ownPicture = module.FS.readFile('/show/SAPIN640.BMP');
    // A card's or a link's own words are where the maker starts from.
    const texts = hooks.textsInUse();
    for (const [greeting, keys] of Object.entries(kGreetings)) {
      if (!keys.some((key) => texts[key])) continue;
      const none = keys.every((key) => (texts[key] || []).every((line) => line.trim() === ''));
      panel.querySelector(`input[name="${greeting}"][value="${none ? 'none' : 'own'}"]`).checked = true;
      // A text it leaves out is the original's, as drawn (and as such kept, below).
      for (const key of keys) $(`maker-${key}`).value = texts[key] ? texts[key].join('\n') : textFacts(key).shown;
    }
    showChoices();
    renderCard();
  }

  // Loaded once the card was ready, or asked for while it loads.
  if (window.yulecard?.makerHooks) window.yulecardMaker(window.yulecard.makerHooks);
  if (window.yulecardProgram.makerAsked) show(true);
})();
