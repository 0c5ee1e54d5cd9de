// The site's "Make your own card": a photo cropped at 4:3 under the bulbs and
// the snow, the four texts checked as typed, and a preview played in the page.
// The program does the work (maker_exports.cpp); the one-file card has none of it.
(function () {
  'use strict';

  const kWidth = 640;
  const kHeight = 480;
  const kBulbSize = 11;
  const kDarkLuma = 24;  // assets::kDarkLuma: tones below it take the snow
  const kMaxZoom = 4;
  const kCropCenter = 0; // yule_make_picture's crop kinds: 0 the centre, 3 X, Y, W
  const kCropRect = 3;
  const kSmallestCrop = 4;  // the narrowest X, Y, W the maker takes
  // A crop's height: 3/4 of its width, and a row at the least, as the desktop's is.
  const heightOf = (w) => Math.max(1, Math.floor(w * 3 / 4));
  const kPictureNotAsMeant = 1;
  const kHeicAdvice = 'HEIC photos cannot be read here. Choose a JPEG: on an iPhone, set ' +
    'Settings › Camera › Formats › Most Compatible, or share the photo as JPEG ' +
    '(in Photos: Share › Options › Most Compatible).';

  window.yulecardMaker = function (hooks) {
    const { module } = hooks;
    const $ = (id) => document.getElementById(id);
    const panel = $('maker');
    const photoInput = $('maker-photo');
    const photoNote = $('maker-photo-note');
    const view = $('maker-crop');
    const zoom = $('maker-zoom');
    const place = $('maker-place');
    const snow = $('maker-snow');
    const preview = $('maker-preview');
    const previewNote = $('maker-preview-note');
    const pictureInput = $('picture');
    const controls = $('controls');

    // The bulbs' corners, from the program's own table.
    const bulbs = [];
    const places = module._yule_bulb_places() >> 1;
    for (let i = 0; i < 33; ++i) bulbs.push([module.HEAP16[places + 2 * i], module.HEAP16[places + 2 * i + 1]]);

    const open = document.createElement('button');
    open.type = 'button';
    open.id = 'maker-open';
    open.textContent = 'Make a card';
    open.setAttribute('aria-controls', 'maker');
    open.setAttribute('aria-expanded', 'false');
    controls.insertBefore(open, controls.firstChild);
    pictureInput.accept = 'image/*,.bmp';
    pictureInput.parentElement.title = 'A photo to make the card\'s picture from, or an 8-bit BMP as SAPIN640.BMP';

    function show(visible) {
      panel.hidden = !visible;
      open.setAttribute('aria-expanded', String(visible));
      if (visible) $('maker-title').focus();
    }
    open.addEventListener('click', () => show(panel.hidden));
    $('maker-close').addEventListener('click', () => { show(false); open.focus(); });
    panel.addEventListener('keydown', (event) => {
      event.stopPropagation();  // the maker's keys are not the show's
      if (event.key === 'Escape') { show(false); open.focus(); }
    });

    // The words, a field for each of the program's texts, checked as typed: a
    // refusal named under its field, or the folds of the typing and the code page
    // the card's words are drawn in. Each starts as the original draws it; one
    // left so plays the original's. A card's four texts share one code page, so
    // each input checks them all.
    const fields = hooks.facts.texts.map((text, index) => {
      const label = text.what[0].toUpperCase() + text.what.slice(1);
      const field = document.createElement('div');
      field.className = 'maker-field';
      const caption = document.createElement('label');
      caption.htmlFor = `maker-${text.key}`;
      caption.textContent = label;
      const area = document.createElement('textarea');
      area.id = `maker-${text.key}`;
      area.rows = 3;
      area.spellcheck = false;
      area.setAttribute('aria-describedby', `maker-${text.key}-note`);
      const note = document.createElement('p');
      note.id = `maker-${text.key}-note`;
      note.className = 'maker-note';
      note.setAttribute('aria-live', 'polite');
      field.append(caption, area, note);
      $('maker-texts').append(field);
      area.value = text.shown;
      const check = () => {
        const lines = area.value.normalize('NFC').replace(/\r/g, '');
        // By length: a NUL typed or pasted is refused as the desktop refuses it.
        const bytes = new TextEncoder().encode(lines);
        const refused = hooks.withBytes(bytes, (p) => withString(label,
          (w) => module._yule_check_text(p, bytes.length, w, index)));
        note.textContent = module.UTF8ToString(refused ? module._yule_maker_refusal() : module._yule_maker_note());
        area.setAttribute('aria-invalid', String(refused !== 0));
        return refused === 0;
      };
      area.addEventListener('input', () => { check(); fields.forEach((other) => { if (other.area !== area) other.check(); }); });
      area.addEventListener('input', () => sayKept());
      return { ...text, area, check };
    });
    // Which texts keep the original's words once some are one's own, said
    // before the card is made or taken away.
    const keptNote = $('maker-kept');
    function sayKept() {
      const line = window.yulecard.keptWords(words());
      keptNote.textContent = line && `${line[0].toUpperCase()}${line.slice(1)}`;
    }

    function withString(text, use) {
      return hooks.withBytes(new TextEncoder().encode(text + '\0'), use);
    }

    // The photo: its pixels as the browser decodes them, upright, in sRGB through
    // the photo's own profile when it has one, as the desktop maker reads it.
    let photo = null;  // { width, height, bitmap }
    let crop = null;   // { x, y, w } in the photo's pixels, 3/4 w high

    function isHeic(file) {
      return /^image\/hei[cf]/i.test(file.type) || /\.hei[cf]$/i.test(file.name);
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

    async function takePhoto(file, why = '') {
      show(true);
      if (isHeic(file)) {
        photoNote.textContent = kHeicAdvice;
        return;
      }
      const began = performance.now();
      // Refused by its size before its pixels are decoded, by the desktop's rule.
      const size = await sizeOf(file);
      if (size && module._yule_photo_refusal(size.width, size.height, await mostShrink(file)) !== 0) {
        photo = null;
        photoNote.textContent = `Cannot use ${file.name}: ${module.UTF8ToString(module._yule_maker_refusal())}.`;
        return;
      }
      let bitmap;
      try {
        bitmap = await createImageBitmap(file, {
          imageOrientation: 'from-image', colorSpaceConversion: 'default', premultiplyAlpha: 'none',
        });
      } catch {
        photoNote.textContent = /\.hei[cf]$/i.test(file.name) ? kHeicAdvice
          : `${file.name} cannot be read as an image here (JPEG, PNG, WebP, AVIF, GIF or BMP).`;
        return;
      }
      photo = { width: bitmap.width, height: bitmap.height, bitmap };
      crop = null;
      zoom.value = '1';
      setZoom(1);
      photoNote.textContent = `${why}${file.name}, ${photo.width}×${photo.height} pixels: drag the ` +
        'picture (or use the arrow keys) and the zoom to choose its part.';
      window.yulecard.maker = { decodedMs: performance.now() - began };
    }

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
      draw();
    }

    // The crop as the picture will have it, the snow's dark tones shaded and,
    // on a full picture, the bulbs' squares drawn over it.
    function draw() {
      const context = view.getContext('2d');
      context.fillStyle = '#000';
      context.fillRect(0, 0, kWidth, kHeight);
      if (!photo) return;
      const full = place.value === 'full';
      const area = full ? [0, 0, kWidth, kHeight] : [14, 114, 232, 174];
      context.imageSmoothingQuality = 'high';
      context.drawImage(photo.bitmap, crop.x, crop.y, crop.w, heightOf(crop.w), ...area);
      if (snow.value === 'dark') {
        const image = context.getImageData(...area);
        const d = image.data;
        for (let i = 0; i < d.length; i += 4) {
          const luma = (54 * d[i] + 183 * d[i + 1] + 19 * d[i + 2] + 128) >> 8;
          if (luma < kDarkLuma && ((i >> 2) % 3 === 0)) { d[i] = 90; d[i + 1] = 120; d[i + 2] = 200; }
        }
        context.putImageData(image, area[0], area[1]);
      }
      if (!full) {
        context.strokeStyle = '#c9a048';
        context.lineWidth = 5;
        context.strokeRect(area[0] - 2.5, area[1] - 2.5, area[2] + 5, area[3] + 5);
      }
      context.strokeStyle = '#ff0';
      context.lineWidth = 1;
      for (const [x, y] of bulbs) context.strokeRect(x + 0.5, y + 0.5, kBulbSize - 1, kBulbSize - 1);
      view.setAttribute('aria-label', `The card's picture: the part of the photo ${crop.w}×` +
        `${heightOf(crop.w)} pixels from ${crop.x},${crop.y}` +
        `${full ? ', the whole picture, under the 33 bulbs' : ', framed beside the fir tree'}` +
        `${snow.value === 'dark' ? '; snow falls over its darkest tones (shaded)' : ''}. ` +
        'Arrow keys move it.');
    }

    // Dragging moves the photo under the crop, with a finger as with a
    // mouse; two fingers pinch the zoom.
    const pointers = new Map();
    let pinch = null;  // the fingers' distance and the zoom when it began
    const spread = () => {
      const [a, b] = [...pointers.values()];
      return Math.hypot(a.x - b.x, a.y - b.y);
    };
    view.addEventListener('pointerdown', (event) => {
      if (!photo) return;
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
        const z = Math.min(kMaxZoom, Math.max(1, pinch.zoom * spread() / Math.max(pinch.distance, 1)));
        zoom.value = String(z);
        setZoom(z);
        return;
      }
      const box = view.getBoundingClientRect();
      const area = place.value === 'full' ? kWidth : 232;
      const scale = crop.w / (box.width * area / kWidth);
      moveCrop(-(event.clientX - last.x) * scale, -(event.clientY - last.y) * scale);
    });
    const endDrag = (event) => {
      pointers.delete(event.pointerId);
      pinch = null;
    };
    view.addEventListener('pointerup', endDrag);
    view.addEventListener('pointercancel', endDrag);
    view.addEventListener('keydown', (event) => {
      const step = photo ? Math.max(1, Math.round(crop.w / 40)) : 0;
      const moves = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
      if (!photo || !moves[event.key]) return;
      event.preventDefault();
      moveCrop(...moves[event.key]);
    });
    zoom.addEventListener('input', () => { if (photo) setZoom(Number(zoom.value)); });
    place.addEventListener('change', draw);
    snow.addEventListener('change', draw);
    photoInput.addEventListener('change', () => {
      const file = photoInput.files && photoInput.files[0];
      photoInput.value = '';
      if (file) takePhoto(file);
    });

    // The photo's pixels for the crop: all of them, as yulecard-make takes
    // them, unless the crop is twice 640×480 or more; then, as it does, the
    // photo halved as often as the crop stays 640×480 (drawn smaller by the
    // browser here, so those pictures are near the desktop's, not the same).
    function pixelsFor({ x, y, w }) {
      let shrink = 1;
      while (w / (shrink * 2) >= kWidth && Math.floor(w * 3 / 4) / (shrink * 2) >= kHeight) shrink *= 2;
      const width = Math.ceil(photo.width / shrink);
      const height = Math.ceil(photo.height / shrink);
      const canvas = new OffscreenCanvas(width, height);
      const context = canvas.getContext('2d');
      context.imageSmoothingQuality = 'high';
      context.drawImage(photo.bitmap, 0, 0, width, height);
      const pixels = context.getImageData(0, 0, width, height);
      return { pixels, x: Math.floor(x / shrink), y: Math.floor(y / shrink),
               w: Math.min(Math.floor(w / shrink), width - Math.floor(x / shrink)) };
    }

    // The card's words as a WORDS.TXT: a text left as it came is the original's.
    // The program writes it, as yulecard-make does.
    function words() {
      module._yule_words_clear();
      fields.forEach((field, index) => {
        const value = field.area.value.normalize('NFC').replace(/\r/g, '');
        if (value === field.shown) return;
        const bytes = new TextEncoder().encode(value);
        hooks.withBytes(bytes, (p) => module._yule_words_give(index, p, bytes.length));
      });
      return module.UTF8ToString(module._yule_words_file());
    }

    preview.addEventListener('click', () => {
      const began = performance.now();
      previewNote.textContent = '';
      if (!fields.every((field) => field.check())) {
        previewNote.textContent = 'A text cannot be shown: see the note under it.';
        return;
      }
      if (photo) {
        const { pixels, x, y, w } = pixelsFor(crop);
        // A crop narrower than any the maker takes is a photo that small: its centre.
        const kind = w < kSmallestCrop ? kCropCenter : kCropRect;
        const refused = hooks.withBytes(pixels.data, (p) => module._yule_make_picture(p, pixels.width,
          pixels.height, kind, x, y, w, place.value === 'full' ? 0 : 1,
          snow.value === 'dark' ? 0 : 1));
        if (refused !== 0) {
          previewNote.textContent = refused === null ? 'The photo does not fit in memory.'
            : `Cannot use the photo: ${module.UTF8ToString(module._yule_maker_refusal())}.`;
          return;
        }
        if (module._yule_use_picture(module._yule_made_picture(), module._yule_made_picture_size()) !== 0) {
          previewNote.textContent = 'The picture could not be stored.';
          return;
        }
      }
      const refusal = hooks.useWords(words());
      if (refusal !== null) {
        previewNote.textContent = `The words cannot be shown: ${refusal}.`;
        return;
      }
      window.yulecard.maker = { ...window.yulecard.maker, madeMs: performance.now() - began };
      show(false);
      if (!hooks.isRunning()) hooks.play();
    });

    // The page's picture chooser: a BMP the show draws is used as it is (the
    // page's own way); a photo, or a BMP larger than the largest mode, is
    // made into the card's picture here.
    hooks.takePicture = async (file) => {
      if (!/\.bmp$/i.test(file.name) && file.type !== 'image/bmp') {
        takePhoto(file);
        return true;
      }
      if (file.size > 16 * 1024 * 1024) return false;
      const bytes = new Uint8Array(await file.arrayBuffer());
      const verdict = hooks.withBytes(bytes, (p) => module._yule_check_picture(p, bytes.length));
      const reason = module.UTF8ToString(module._yule_picture_reason());
      if (verdict === kPictureNotAsMeant && reason.includes('largest screen mode')) {
        takePhoto(file, `${file.name} is larger than the show's largest mode, so it is made ` +
          'into a 640×480 picture here. ');
        return true;
      }
      return false;
    };
    draw();
  };
})();
