// Drives the browser build in Debian's Chromium (headless, through
// playwright-core): the page loads, the opening greeting shows in its colours
// and keeps the pace of its waits, a key during the lights ends the show where
// the desktop program ends, the viewer's own picture restarts the show and a
// picture the show would draw as noise is refused; one chosen while the program
// loads is used once it is ready; the site opened from disk plays (and says
// it needs a server without the script that carries its program). The maker's
// four steps, its preview's jumps landing on the recorder's screens of those
// moments, its link opened by a fresh browser and, offline, by the site from
// disk. Then the same show from the
// single-file card, opened from disk with no server; words from a link;
// a phone's screen and taps, the maker's steps by touch; axe-core's
// accessibility rules, and the page's own checks of contrast and of text over
// text at four sizes. The card the page plays is taken away offline: a
// one-file card that plays its words, a GIF byte for byte the native
// recorder's and a video ffprobe reads right.
//   node tests/web/page_test.mjs --site build-web/site --card build-web/yulecard-card.html
//                                [--screenshot build-web/web-screenshot.png]
//                                [--maker-screenshot build-web/web-maker-screenshot.png]
// Ends with "N passed, N failed"; the exit status is 1 when anything failed.
import { execFileSync } from 'node:child_process';
import {
  existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createHash } from 'node:crypto';
import { deflateSync } from 'node:zlib';
import { parseArgs } from 'node:util';

import { chromium } from 'playwright-core';

import { serve } from '../../web/serve.mjs';

// PNG's CRC-32, written here: node:zlib has one only from Node.js 20.15, and
// Debian 12's Node.js is 18.
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

const { values: options } = parseArgs({
  options: {
    site: { type: 'string', default: 'build-web/site' },
    card: { type: 'string', default: 'build-web/yulecard-card.html' },
    screenshot: { type: 'string' },
    'maker-screenshot': { type: 'string' },
    chromium: { type: 'string' },
  },
});

// A measured stretch of the show against the sum of its waits. Faster than its
// waits is a fault that no load can cause, so that side is held to the target;
// slower is printed against the target and fails only past a bound that a
// loaded machine does not reach (a wait skipped or doubled still crosses it).
const kPaceTarget = 0.02;
const kPaceSlowBound = 0.5;
const kPaceSlowBoundMs = 1000;
// How long a step may wait for the page to answer before it counts as hung.
const kHangMs = 15000;
const kLeadText = '...HAPPY AND FINE ... ';
// The 16 text colours of the default palette as the screen shows them.
const kTextColors = [
  [0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170],
  [170, 0, 0], [170, 0, 170], [170, 85, 0], [170, 170, 170],
  [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255],
  [255, 85, 85], [255, 85, 255], [255, 255, 85], [255, 255, 255],
];
// The opening: the wait before the greeting, then the greeting's own waits.
const kOpeningWaits = [600, 800, 500, ...Array(240).fill(12), 1000];
// Lights phase 3: 33 puts of bulb 13 with 40 ms each, then its closing wait.
const kPhase3Waits = [...Array(33).fill(40), 1000];
const kAxe = fileURLToPath(new URL('node_modules/axe-core/axe.min.js', import.meta.url));
// The rules of WCAG levels A and AA, in every version axe-core knows.
const kAxeTags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22a', 'wcag22aa'];
const kJoyeuxNoel = 'v=1&opening-lead=Joyeux%20No%C3%ABl';
// The native tools web/build makes, the recorder among them.
const kTools = fileURLToPath(new URL('../../build-web-tools/run/', import.meta.url));

// The show's length without a key: the last line of the native recorder's trace is at its end.
function showMs() {
  const folder = mkdtempSync(path.join(tmpdir(), 'yulecard-trace-'));
  try {
    const file = path.join(folder, 'trace.jsonl');
    execFileSync(path.join(kTools, 'yulecard-record'), [`--trace=${file}`]);
    const trace = readFileSync(file, 'utf8').trim().split('\n');
    return JSON.parse(trace[trace.length - 1]).t;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

function chromiumPath() {
  if (options.chromium) return options.chromium;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('chromium is not on PATH (apt-get install chromium)');
  }
}

// A 32×16 picture with 8 bits a pixel, every pixel colour 1, which is pure red
// (a width a multiple of 4: its rows need no padding).
function tinyRedBmp({ compression = 0, width = 32, height = 16 } = {}) {
  const paletteBytes = 256 * 4, pixelOffset = 54 + paletteBytes;
  const bytes = Buffer.alloc(pixelOffset + width * height);
  bytes.write('BM', 0, 'latin1');
  bytes.writeUInt32LE(bytes.length, 2);
  bytes.writeUInt32LE(pixelOffset, 10);
  bytes.writeUInt32LE(40, 14);
  bytes.writeInt32LE(width, 18);
  bytes.writeInt32LE(height, 22);
  bytes.writeUInt16LE(1, 26);
  bytes.writeUInt16LE(8, 28);
  bytes.writeUInt32LE(compression, 30);
  bytes.writeUInt32LE(width * height, 34);
  bytes.writeUInt32LE(256, 46);
  bytes.set([0, 0, 255, 0], 54 + 4);  // colour 1: blue, green, red, reserved
  bytes.fill(1, pixelOffset);
  return bytes;
}

// An opaque 800×600 8-bit RGB PNG with no colour chunks, made with integers
// alone: a sky of gradients and noise over a dark hill, where the snow goes.
function testPhoto(width = 800, height = 600) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  let seed = 12345;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      const n = seed >>> 27;
      const hill = y * 5 > height * 3 + Math.abs(((x * 3) % 400) - 200);
      const p = y * (width * 3 + 1) + 1 + x * 3;
      raw.set(hill ? [n >> 1, n >> 2, n] : [(x * 255 / width + n) & 255, (y * 200 / height + n) & 255,
        255 - ((x + y) & 127)], p);
    }
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// SAPIN640.BMP as yulecard-make --photo makes it from testPhoto(), by its
// SHA-256: the desktop maker's bytes, which the page's must be.
const kMadeFromTestPhoto = [
  { crop: 'center', place: 'frame', snow: 'dark', args: [0, 0, 0, 0, 1, 0],
    sha256: 'bd0628fcc2b13c13786280503a3d7e42b01f2a98eb0c1d66f6044d98fcefbe4b' },
  { crop: '100,50,640', place: 'full', snow: 'dark', args: [3, 100, 50, 640, 0, 0],
    sha256: '8f45394f31807650213d382778097277e5665a6cb41477a34ad21850e0040584' },
  { crop: 'top', place: 'full', snow: 'none', args: [1, 0, 0, 0, 0, 1],
    sha256: '867e3ad54ff14afb282102ec7fa12eeec6a3ba2c9fce1a1c4f581a2014f29ce4' },
];

function assert(condition, message) {
  if (!condition) throw new Error(message);
}

function assertPace(name, waits, expected) {
  const got = waits.map((w) => w.ms);
  assert(JSON.stringify(got) === JSON.stringify(expected),
    `${name}: waits ${got.slice(0, 8).join(',')}… are not the show's`);
  const sum = expected.reduce((a, b) => a + b, 0);
  const took = waits[waits.length - 1].end - waits[0].begin;
  const off = (took - sum) / sum;
  console.log(`     ${name}: ${took.toFixed(1)} ms for ${sum} ms of waits ` +
              `(${(off * 100).toFixed(2)}% off; target within ${kPaceTarget * 100}%)`);
  assert(off >= -kPaceTarget, `${name} took ${took.toFixed(1)} ms, faster than its ${sum} ms of waits`);
  assert(took <= sum * (1 + kPaceSlowBound) + kPaceSlowBoundMs,
    `${name} took ${took.toFixed(1)} ms for ${sum} ms of waits: past ${kPaceSlowBound * 100}% + ` +
    `${kPaceSlowBoundMs} ms slower`);
}

const results = [];
// The card maker's files on the site, by their path: its script and its program's two.
const isMakersFile = (name) => /^\/(yulecard-maker\.|maker\.js$)/.test(name);

// One page's run of steps: once a step fails, the steps that need it are not
// reached, but the next page starts afresh.
function section(prefix) {
  let blocked = null;
  return async function step(name, body, { needs = true } = {}) {
    const label = prefix + name;
    if (needs && blocked) {
      results.push(false);
      console.log(`FAIL ${label}: not reached (${blocked})`);
      return;
    }
    try {
      await body();
      results.push(true);
      console.log(`ok   ${label}`);
    } catch (error) {
      results.push(false);
      console.log(`FAIL ${label}: ${error.message.split('\n')[0]}`);
      if (needs) blocked = name;
    }
  };
}

// A new tab that collects every error it logs; with `only`, every request for
// anything but that address (and data the page holds) counts as a problem too.
async function openTab(context, { only = null } = {}) {
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  if (only) {
    page.on('request', (request) => {
      if (!/^(data|blob):/.test(request.url()) && request.url() !== only) {
        problems.push(`asked the network for ${request.url()}`);
      }
    });
  }
  return { page, problems };
}

// Loads the page and checks its start overlay and screen; returns how long
// the program took to be ready.
async function loadsToStartOverlay(page, url) {
  const begin = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => window.yulecard && window.yulecard.state === 'ready',
    null, { timeout: 30000 });
  const took = Date.now() - begin;
  assert(await page.isVisible('#start'), 'no start overlay');
  const screen = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const box = canvas.getBoundingClientRect();
    return { width: box.width, height: box.height, rendering: getComputedStyle(canvas).imageRendering };
  });
  assert(Math.abs(screen.width * 3 - screen.height * 4) <= 4,
    `the screen is ${screen.width}×${screen.height}, not 4:3`);
  assert(screen.width === 960 || screen.height === 720, 'the screen does not fill the page');
  assert(screen.rendering === 'pixelated', `image-rendering is ${screen.rendering}`);
  return took;
}

// Where the lit pixels lie on the 320×200 screen during the opening's lead
// text; starts the show with a key first unless it runs already.
async function leadTextBox(page) {
  if (await page.evaluate(() => window.yulecard.state !== 'running')) await page.keyboard.press('Enter');
  await page.waitForFunction(
    () => window.yulecard.trace.some((e) => e.kind === 'wait' && e.ms === 600),
    null, { timeout: 10000, polling: 5 });
  const box = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let left = canvas.width, right = -1, top = canvas.height, bottom = -1;
    for (let y = 0; y < canvas.height; ++y) {
      for (let x = 0; x < canvas.width; ++x) {
        const i = (y * canvas.width + x) * 4;
        if (pixels[i] || pixels[i + 1] || pixels[i + 2]) {
          left = Math.min(left, x); right = Math.max(right, x);
          top = Math.min(top, y); bottom = Math.max(bottom, y);
        }
      }
    }
    const inLeadWait = !window.yulecard.trace.some((e) => e.kind === 'wait' && e.ms === 800);
    return { left, right, top, bottom, inLeadWait };
  });
  assert(box.inLeadWait, 'looked too late: the lead text had gone');
  return box;
}

// Own words: line k of n lines of L characters starts at x = 160 - 4·L,
// y = 64 + 10·k - 5·(n - 1); one line of "Joyeux Noël", 11 characters, at x 116.
function assertJoyeuxNoel(box) {
  assert(box.left >= 116 && box.left < 124 && box.right < 116 + 88 &&
         box.top >= 64 && box.bottom < 72,
    `the lead text lies at ${JSON.stringify(box)}, not "Joyeux Noël" centred at y 64`);
}

// The original lead text: 21 fixed places from x 88, at y 64.
function assertOriginalLead(box) {
  assert(box.left >= 88 && box.left < 96 && box.right >= 240 && box.right < 88 + 168 &&
         box.top >= 64 && box.bottom < 72,
    `the lead text lies at ${JSON.stringify(box)}, not where the original's does`);
}

// No rule of WCAG A or AA broken on the page as it stands.
// Once the snow begins to fall over the picture, tinyRedBmp() is on the screen
// in mode 13h with its palette.
async function assertTinyRedDrawn(page) {
  await page.waitForFunction(
    () => window.yulecard.trace.some((e) => e.kind === 'wait' && e.ms === 15),
    null, { timeout: 20000 });
  const seen = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const pixels = canvas.getContext('2d').getImageData(0, 0, 32, 16).data;
    let red = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      if (pixels[i] === 255 && pixels[i + 1] === 0 && pixels[i + 2] === 0) ++red;
    }
    const modes = window.yulecard.trace.filter((e) => e.kind === 'bios').map((e) => e.mode);
    return { width: canvas.width, height: canvas.height, red, modes };
  });
  assert(seen.modes.includes(0x13), `the picture's mode 13h was not set (${seen.modes})`);
  assert(seen.width === 320 && seen.height === 200, `the canvas is ${seen.width}×${seen.height}`);
  assert(seen.red === 32 * 16, `${seen.red} of 512 picture pixels are red`);
}

async function assertAccessible(page) {
  await page.addScriptTag({ path: kAxe });
  const violations = await page.evaluate(async (tags) => {
    const result = await window.axe.run(document, { runOnly: { type: 'tag', values: tags } });
    return result.violations.map((v) => `${v.id} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`);
  }, kAxeTags);
  assert(violations.length === 0, `axe-core: ${violations.join('; ')}`);
}

// The page's own check of what axe-core may miss, over every text run the
// page shows now: its contrast with what lies behind it, from the computed
// styles (4.5:1, 3:1 for large text), and that no text stands over other
// text, lies under another element or runs off the window. Text below the
// fold of a scrolling panel is scrolled to first.
async function assertLegible(page, where) {
  const faults = await page.evaluate(() => {
    const faults = [];
    const rgba = (text) => {
      const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
      return [r, g, b, a];
    };
    const over = ([r, g, b, a], under) => [r, g, b].map((v, i) => v * a + under[i] * (1 - a));
    const luminance = (rgb) => {
      const [r, g, b] = rgb.map((v) => {
        const c = v / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    // What lies behind an element: its backgrounds and its ancestors', over the page's black.
    const colours = (element) => {
      const chain = [];
      let opacity = 1;
      for (let e = element; e; e = e.parentElement) {
        const style = getComputedStyle(e);
        chain.unshift(rgba(style.backgroundColor));
        opacity *= Number(style.opacity);
      }
      let behind = [0, 0, 0];
      for (const layer of chain) behind = over(layer, behind);
      const text = rgba(getComputedStyle(element).color);
      text[3] *= opacity;
      return { text: over(text, behind), behind };
    };
    const runs = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const element = node.parentElement;
      if (node.textContent.trim() === '' || ['SCRIPT', 'STYLE'].includes(element.tagName)) continue;
      if (!element.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      let rects = [...range.getClientRects()].filter((r) => r.width > 1 && r.height > 1);
      if (rects.length === 0) continue;
      const panel = element.closest('#maker');
      if (panel && (rects[0].top < 0 || rects[rects.length - 1].bottom > innerHeight)) {
        panel.scrollTop += rects[0].top - innerHeight / 3;
        rects = [...range.getClientRects()].filter((r) => r.width > 1 && r.height > 1);
      }
      const text = node.textContent.trim().slice(0, 30);
      const style = getComputedStyle(element);
      const size = parseFloat(style.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
      const { text: fg, behind } = colours(element);
      const [light, dark] = [luminance(fg), luminance(behind)].sort((a, b) => b - a);
      const ratio = (light + 0.05) / (dark + 0.05);
      if (ratio < (large ? 3 : 4.5)) faults.push(`"${text}" has a contrast of ${ratio.toFixed(2)}:1`);
      for (const r of rects) {
        if (r.left < -1 || r.right > innerWidth + 1) faults.push(`"${text}" runs off the window`);
        const y = (r.top + r.bottom) / 2;
        for (const x of [r.left + 2, (r.left + r.right) / 2, r.right - 2]) {
          const top = document.elementFromPoint(x, y);
          if (top && top !== element && !element.contains(top) && !top.contains(element)) {
            faults.push(`"${text}" lies under ${top.id ? `#${top.id}` : top.tagName.toLowerCase()}`);
            break;
          }
        }
        runs.push({ text, node, r: { left: r.left, right: r.right, top: r.top + scrollY, bottom: r.bottom + scrollY,
          panel: panel ? panel.scrollTop : 0 } });
      }
    }
    // Two runs over each other (in the same scroll of the panel, when in it).
    for (let i = 0; i < runs.length; ++i) {
      for (let j = i + 1; j < runs.length; ++j) {
        const [a, b] = [runs[i], runs[j]];
        if (a.node === b.node || a.r.panel !== b.r.panel) continue;
        const w = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
        const h = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
        if (w > 1 && h > 1) faults.push(`"${a.text}" and "${b.text}" stand over each other`);
      }
    }
    const panel = document.getElementById('maker');
    if (panel) panel.scrollTop = 0;
    return [...new Set(faults)];
  });
  assert(faults.length === 0, `${where}: ${faults.join('; ')}`);
}

// Decodes a PNG in the page and counts the pixels of the screen captured at
// `index` of window.landedScreens that differ from it.
async function differingPixels(page, index, png) {
  return page.evaluate(async ({ index, png }) => {
    const seen = window.landedScreens[index];
    const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
      { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    if (bitmap.width !== seen.width || bitmap.height !== seen.height) {
      return `${seen.width}×${seen.height} on the page, ${bitmap.width}×${bitmap.height} recorded`;
    }
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    canvas.getContext('2d').drawImage(bitmap, 0, 0);
    const want = canvas.getContext('2d').getImageData(0, 0, bitmap.width, bitmap.height).data;
    let differing = 0;
    for (let i = 0; i < want.length; i += 4) {
      if (want[i] !== seen.pixels[i] || want[i + 1] !== seen.pixels[i + 1] || want[i + 2] !== seen.pixels[i + 2]) {
        ++differing;
      }
    }
    return differing;
  }, { index, png: png.toString('base64') });
}

// Every screen a play lands on after running ahead, kept as it was then.
async function keepLandedScreens(page) {
  await page.evaluate(() => {
    window.landedScreens = [];
    document.addEventListener('yulecard-landed', (event) => {
      const canvas = document.getElementById('screen');
      window.landedScreens.push({ at: event.detail, width: canvas.width, height: canvas.height,
        pixels: canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data,
        asked: window.jumpAskedAt, landed: performance.now() });
    });
  });
}

// Opens the maker from the start screen at a step of it (it opens once its
// script is there), and waits for its program unless told.
async function openMaker(page, step = 'photo', { tap = false, loaded = true } = {}) {
  if (await page.isHidden('#maker')) await (tap ? page.tap('#start-make') : page.click('#start-make'));
  await page.waitForSelector('#maker', { state: 'visible', timeout: kHangMs });
  if (loaded) {
    await page.waitForFunction(() => window.yulecard.maker?.program === 'ready', null, { timeout: kHangMs });
  }
  if (step !== 'photo') await (tap ? page.tap(`#maker-steps [data-step="${step}"]`) : page.click(`#maker-steps [data-step="${step}"]`));
}

// The show from its start to the key during the lights, the same on every page.
async function playsToTheLights(step, page, { screenshot } = {}) {
  const waitsOf = () => page.evaluate(() => window.yulecard.trace.filter((e) => e.kind === 'wait'));

  await step('a key starts the show and the canvas takes the focus', async () => {
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.yulecard.state === 'running', null, { timeout: kHangMs });
    assert(await page.isHidden('#start'), 'the start overlay stays');
    assert(await page.evaluate(() => document.activeElement.id === 'screen'),
      'the canvas has no focus');
  });

  await step('the canvas shows the opening greeting in its colours', async () => {
    await page.waitForFunction(
      () => window.yulecard.trace.some((e) => e.kind === 'wait' && e.ms === 600),
      null, { timeout: 10000, polling: 5 });
    // One turn of the page: the lead text is on the screen during its 800-ms wait.
    const seen = await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const inLeadWait = !window.yulecard.trace.some((e) => e.kind === 'wait' && e.ms === 800);
      const colorsAt = (x0, y0, w, h) => {
        const found = new Set();
        for (let y = y0; y < y0 + h; ++y) {
          for (let x = x0; x < x0 + w; ++x) {
            const i = (y * canvas.width + x) * 4;
            const rgb = `${pixels[i]},${pixels[i + 1]},${pixels[i + 2]}`;
            if (rgb !== '0,0,0') found.add(rgb);
          }
        }
        return [...found];
      };
      const cells = [];
      for (let i = 1; i <= 21; ++i) cells.push(colorsAt(80 + 8 * i, 64, 8, 8));
      const lit = colorsAt(0, 0, canvas.width, canvas.height).length;
      const outside = colorsAt(0, 0, canvas.width, 64).length + colorsAt(0, 72, canvas.width, 128).length;
      return { width: canvas.width, height: canvas.height, inLeadWait, cells, lit, outside };
    });
    assert(seen.inLeadWait, 'looked too late: the lead text had gone');
    assert(seen.width === 320 && seen.height === 200, `the canvas is ${seen.width}×${seen.height}`);
    assert(seen.outside === 0, 'pixels lit outside the text row');
    for (let i = 1; i <= 21; ++i) {
      const character = kLeadText[i - 1];
      const cell = seen.cells[i - 1];
      const want = kTextColors[((i - 1) % 15) + 1].join(',');
      if (character === ' ') {
        assert(cell.length === 0, `character ${i} (a blank) shows colours ${cell}`);
      } else {
        assert(cell.length === 1 && cell[0] === want,
          `character ${i} '${character}' shows ${cell.join(' / ') || 'nothing'}, not ${want}`);
      }
    }
  });

  await step('the opening greeting keeps the pace of its waits', async () => {
    await page.waitForFunction(
      (n) => window.yulecard.trace.filter((e) => e.kind === 'wait').length >= n,
      kOpeningWaits.length, { timeout: 15000 });
    assertPace('opening greeting', (await waitsOf()).slice(0, kOpeningWaits.length), kOpeningWaits);
  });

  await step('a key during a lights pass ends the show after that pass and its closing wait',
    async () => {
      // Ten puts into phase 3, the first pass that puts bulb 13 with 40-ms waits.
      await page.waitForFunction(
        () => window.yulecard.trace.filter((e) => e.kind === 'wait' && e.ms === 40).length >= 10,
        null, { timeout: 60000, polling: 20 });
      if (screenshot) await page.screenshot({ path: screenshot });
      await page.keyboard.press('x');
      const keyAt = await page.evaluate(() => performance.now());
      await page.waitForFunction(() => window.yulecard.state === 'ended', null, { timeout: 10000 });
      const { exitCode, trace } = await page.evaluate(() => window.yulecard);
      assert(exitCode === 0, `exit code ${exitCode}`);
      const firstKey = trace.findIndex((e) => e.kind === 'key-check' && e.waiting);
      assert(firstKey > 0, 'no key check saw the key');
      assert(trace[firstKey].t > keyAt, 'a key was waiting before the key was pressed');
      const waits = trace.slice(0, firstKey).filter((e) => e.kind === 'wait');
      const tail = waits.slice(-kPhase3Waits.length).map((w) => w.ms);
      assert(JSON.stringify(tail) === JSON.stringify(kPhase3Waits),
        'the show did not finish the pass and its closing wait before the check');
      const after = trace.slice(firstKey + 1).map((e) => e.kind);
      assert(!after.includes('wait') && !after.includes('graph'),
        `the show went on after the check: ${after.join(', ')}`);
      assert(after[after.length - 1] === 'exit', 'no exit after the check');
      assert(await page.isVisible('#again'), 'no way to play again');
    });

  await step('a lights phase keeps the pace of its waits', async () => {
    const { trace } = await page.evaluate(() => window.yulecard);
    const waits = trace.filter((e) => e.kind === 'wait');
    const first40 = waits.findIndex((w) => w.ms === 40);
    assertPace('lights phase 3', waits.slice(first40, first40 + kPhase3Waits.length), kPhase3Waits);
  });
}

const server = await serve(options.site);
const url = `http://127.0.0.1:${server.address().port}/`;
const profile = mkdtempSync(path.join(tmpdir(), 'yulecard-chromium-'));
let context = null;
let phone = null;

try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 960, height: 720 },
  });
  // The served site.
  {
    const step = section('');
    const { page, problems } = await openTab(context);
    await step('the page loads and waits at its start overlay', async () => {
      console.log(`     ready ${await loadsToStartOverlay(page, url)} ms after opening`);
    });
    await step('axe-core finds no WCAG A or AA fault', () => assertAccessible(page));
    await playsToTheLights(step, page, { screenshot: options.screenshot });

    await step('the page logs no error', async () => {
      assert(problems.length === 0, problems.join('; '));
    }, { needs: false });
    await page.close();
  }

  // A picture chosen in the maker while the program still downloads (held
  // back here) is kept and used once it is ready: a BMP as it is, a photo
  // made into the card's picture.
  {
    const step = section('while loading: ');
    const choices = [
      { file: { name: 'tiny.bmp', mimeType: 'image/bmp', buffer: tinyRedBmp() },
        then: 'the card takes it as it is', waiting: 'tiny.bmp is used as soon as the show has loaded.',
        used: () => document.getElementById('maker-photo-note').textContent.startsWith(
          'tiny.bmp is the card\'s picture as it is') && window.yulecard.maker?.shownPicture?.length === 1590 },
      { file: { name: 'snow.png', mimeType: 'image/png', buffer: testPhoto() },
        then: 'the card is made of it', waiting: null,
        used: () => document.getElementById('maker-photo-note').textContent.includes('snow.png, 800×600 pixels') &&
          document.getElementById('maker-crop').dataset.shows === 'card' &&
          document.getElementById('maker-crop').getAttribute('aria-label').includes('part of the photo') },
    ];
    for (const { file, then, waiting: says, used } of choices) {
      await step(`${file.name} chosen before the program is ready: ${then} once it is`, async () => {
        const { page, problems } = await openTab(context);
        let release = null;
        const held = new Promise((resolve) => { release = resolve; });
        await page.route(`${url}yulecard.wasm`, async (route) => {
          await held;
          await route.continue();
        });
        try {
          await page.goto(url);
          await openMaker(page, 'photo', { loaded: false });
          await page.setInputFiles('#maker-photo', file);
          if (says) {
            await page.waitForFunction((text) => document.getElementById('maker-photo-note').textContent === text,
              says, { timeout: kHangMs });
          }
          const state = await page.evaluate(() => window.yulecard.state);
          assert(state === 'loading', `the program was ${state}, not still loading`);
          release();
          await page.waitForFunction(used, null, { timeout: 30000 });
          assert(problems.length === 0, problems.join('; '));
        } finally {
          release();
          await page.close();
        }
      }, { needs: false });
    }
  }

  // The maker's program, held back here, is said to be loading once the
  // maker is open, and the maker works when it comes; one that does not
  // come is said so, and asked for again at the next opening.
  {
    const step = section('while the maker loads: ');
    await step('a program that does not come is said so, and comes at the next opening', async () => {
      const { page } = await openTab(context);
      // Each load asks twice (streamed, then whole): the background one's
      // and the first opening's are refused, until the failure is said.
      let asked = 0;
      let refusing = true;
      await page.route(`${url}yulecard-maker.wasm`, (route) => {
        ++asked;
        return refusing ? route.abort() : route.continue();
      });
      try {
        await loadsToStartOverlay(page, url);
        await page.waitForFunction(() => window.yulecardProgram.prefetch === 'failed', null, { timeout: kHangMs });
        assert(asked === 2, `the maker's program was asked for ${asked} times in the background`);
        assert(await page.isHidden('#message'), 'the failure in the background is said before the maker opens');
        await openMaker(page, 'photo', { loaded: false });
        await page.waitForFunction(() => document.getElementById('maker-step-note').textContent ===
          'The card maker could not be loaded.', null, { timeout: kHangMs });
        refusing = false;
        await page.click('#maker-close');
        await openMaker(page, 'words');
        assert(asked === 5, `the maker's program was asked for ${asked} times`);
        assert(await page.textContent('#maker-step-note') === '', 'the note of the failure stays');
      } finally {
        await page.close();
      }
    });
    await step('the maker opened while its program still comes says it is loading, waits on that one load, ' +
      'then checks the words', async () => {
      const { page, problems } = await openTab(context);
      let release = null;
      const held = new Promise((resolve) => { release = resolve; });
      let asked = 0;
      await page.route(`${url}yulecard-maker.wasm`, async (route) => {
        ++asked;
        await held;
        await route.continue();
      });
      try {
        await loadsToStartOverlay(page, url);
        await page.waitForFunction(() => window.yulecardProgram.prefetch === 'loading', null, { timeout: kHangMs });
        await openMaker(page, 'words', { loaded: false });
        await page.waitForFunction(() => document.getElementById('maker-step-note').textContent ===
          'Loading the card maker…', null, { timeout: kHangMs });
        await page.check('input[name="opening"][value="own"]');
        await page.fill('#maker-opening-lead', 'Prix: 5 €');
        release();
        await page.waitForFunction(() => window.yulecard.maker.program === 'ready', null, { timeout: kHangMs });
        assert(asked === 1, `the maker's program was asked for ${asked} times`);
        assert(await page.textContent('#maker-step-note') === '', 'the loading note stays');
        const note = await page.textContent('#maker-opening-lead-note');
        assert(note.includes('"€" cannot be drawn'), `the note under the text typed while loading says: ${note}`);
        assert(problems.length === 0, problems.join('; '));
      } finally {
        release();
        await page.close();
      }
    });
  }

  // A visitor whose network goes once the site has settled (a phone on a
  // train) still opens the maker, which makes a card of a photo: what it
  // needs came in the background.
  {
    const step = section('offline after ready: ');
    await step('the maker opens with every request refused and makes a card of a photo', async () => {
      const { page } = await openTab(context);
      const refused = [];
      try {
        await loadsToStartOverlay(page, url);
        await page.waitForFunction(() => window.yulecardProgram.prefetch === 'done', null, { timeout: kHangMs });
        await page.route('**/*', (route) => {
          refused.push(route.request().url());
          return route.abort('internetdisconnected');
        });
        await openMaker(page, 'photo');
        await page.setInputFiles('#maker-photo', { name: 'snow.png', mimeType: 'image/png', buffer: testPhoto() });
        await page.waitForFunction(() => document.getElementById('maker-photo-note').textContent.includes('800×600') &&
          document.getElementById('maker-crop').dataset.shows === 'card', null, { timeout: kHangMs });
        await page.click('#maker-steps [data-step="send"]');
        await page.waitForFunction(() => {
          const shown = window.yulecard.maker.shownPicture;
          const playing = window.yulecard.cardInUse().picture;
          return playing.length === shown.length && playing.every((v, i) => v === shown[i]);
        }, null, { timeout: kHangMs });
        const { link } = await page.evaluate(() => window.yulecard.cardLink());
        assert(link.includes('&photo='), `the card's link is ${link.slice(0, 80)}…`);
        const makers = refused.filter((address) => isMakersFile(new URL(address).pathname));
        assert(makers.length === 0, `the maker asked the network for ${makers}`);
      } finally {
        await page.close();
      }
    });
  }

  // The site's page opened from disk takes its program from yulecard-disk.js
  // beside it (a browser fetches no file there); without that script it says
  // so and points to the one-file card beside it, which plays from disk.
  {
    const step = section('site from disk: ');
    const { page, problems } = await openTab(context);
    await step('index.html plays from disk', async () => {
      await loadsToStartOverlay(page, pathToFileURL(path.resolve(options.site, 'index.html')).href);
      assert(problems.length === 0, problems.join('; '));
    });
    await step('its maker takes its program from yulecard-maker-disk.js and checks the words', async () => {
      await openMaker(page, 'words');
      await page.check('input[name="opening"][value="own"]');
      await page.fill('#maker-opening-lead', 'Prix: 5 €');
      const note = await page.textContent('#maker-opening-lead-note');
      assert(note.includes('"€" cannot be drawn'), `the note says: ${note}`);
      assert(problems.length === 0, problems.join('; '));
    });
    await step('without yulecard-disk.js it says it needs a server and links yulecard-card.html, which plays',
      async () => {
        const bare = mkdtempSync(path.join(profile, 'bare-site-'));
        for (const name of readdirSync(options.site)) {
          if (name !== 'yulecard-disk.js') writeFileSync(path.join(bare, name), readFileSync(path.join(options.site, name)));
        }
        await page.goto(pathToFileURL(path.join(bare, 'index.html')).href);
        await page.waitForFunction(() => window.yulecard.state === 'failed', null, { timeout: 30000 });
        const hint = await page.textContent('#start-hint');
        assert(hint.includes('web server') && hint.includes('yulecard-card.html') &&
          hint.includes('plays from disk'), `the page says: ${hint}`);
        await page.click('#start-hint a');
        await page.waitForFunction(() => window.yulecard && window.yulecard.state === 'ready',
          null, { timeout: 30000 });
        const card = pathToFileURL(path.join(bare, 'yulecard-card.html')).href;
        assert(page.url() === card, `the link opened ${page.url()}, not ${card}`);
      });
    await page.close();
  }

  // "Make a card": the site's maker, on a tab of its own.
  {
    const step = section('maker: ');
    const { page, problems } = await openTab(context);
    const photo = testPhoto();
    const cropOf = async () => {
      const label = await page.getAttribute('#maker-crop', 'aria-label');
      const found = label.match(/ (\d+)×\d+ pixels from (\d+),(\d+)/);
      assert(found, `the crop is described as: ${label}`);
      return { w: Number(found[1]), x: Number(found[2]), y: Number(found[3]) };
    };
    let chosenAt = 0;

    const press = async (selector, key = 'Enter') => {
      await page.focus(selector);
      await page.keyboard.press(key);
    };
    const wordsInUse = () => page.evaluate(() => window.yulecard.cardInUse().words);

    await step('it fetches its files only once the card is ready, opens from the start screen by the keyboard ' +
      'asking for nothing more, and names a refused character under its field', async () => {
        const asked = [];
        page.on('request', (request) => asked.push(new URL(request.url()).pathname));
        await page.addInitScript(() => document.addEventListener('yulecard-ready', () => {
          window.readyAt = performance.now();
        }));
        await loadsToStartOverlay(page, url);
        await page.waitForFunction(() => window.yulecardProgram.prefetch === 'done', null, { timeout: kHangMs });
        // The card plays without it: each of the maker's files is asked for once, after ready.
        const early = await page.evaluate(() => performance.getEntriesByType('resource')
          .filter((entry) => entry.startTime < window.readyAt).map((entry) => new URL(entry.name).pathname));
        assert(!early.some(isMakersFile), `the page asked for ${early.filter(isMakersFile)} before it was ready`);
        assert(asked.filter(isMakersFile).length === 3, `in the background the maker asked for ${asked.filter(isMakersFile)}`);
        assert(await page.evaluate(() => window.yulecardProgram.makerModule === null &&
          document.getElementById('maker').hidden), 'the maker\'s program ran before the maker was opened');
        const pressed = Date.now();
        await press('#start-make');
        await page.waitForSelector('#maker', { state: 'visible', timeout: kHangMs });
        await page.waitForFunction(() => window.yulecard.maker.program === 'ready', null, { timeout: kHangMs });
        console.log(`     the maker was ready ${Date.now() - pressed} ms after the press`);
        assert(asked.filter(isMakersFile).length === 3, `opened, the maker asked for ${asked.filter(isMakersFile)}`);
        assert(await page.evaluate(() => window.yulecard.state) === 'ready', 'the key started the show');
        await press('#maker-steps [data-step="words"]');
        assert(await page.isHidden('#maker-opening-lead'), 'the own words show before they are chosen');
        await press('input[name="opening"][value="own"]', 'Space');
        await page.fill('#maker-opening-lead', 'Prix: 5 €');
        const note = await page.textContent('#maker-opening-lead-note');
        assert(note.includes('"€" cannot be drawn: the card\'s letters are those of a PC'), `the note says: ${note}`);
        assert(await page.getAttribute('#maker-opening-lead', 'aria-describedby') === 'maker-opening-lead-note' &&
               await page.getAttribute('#maker-opening-lead', 'aria-invalid') === 'true', 'the note is not tied to its field');
        // A NUL pasted in is refused as the desktop refuses it, not taken as the text's end.
        await page.fill('#maker-opening-lead', 'HI\u0000THERE');
        const nul = await page.textContent('#maker-opening-lead-note');
        assert(nul.includes('column 3: the control character U+0000 cannot be shown'), `the note says: ${nul}`);
        await page.fill('#maker-opening-lead', 'Prix: 5 €');
      });

    await step('the note under a text says its folds and the code page that draws it, over the card\'s texts',
      async () => {
        // Typed punctuation folded and said; words outside code page 437 say the one that draws them.
        for (const [typed, says] of [
          ['LOVE FROM DAVE’S FAMILY', "’ was written as '"],
          ['WESOŁYCH ŚWIĄT', "drawn with the PC's Central European letters (code page 852)"],
          ['С НОВЫМ ГОДОМ', "drawn with the PC's Cyrillic letters (code page 866)"],
        ]) {
          await page.fill('#maker-opening-lead', typed);
          const said = await page.textContent('#maker-opening-lead-note');
          assert(said === says, `for ${typed} the note says: ${said}`);
        }
        await press('input[name="closing"][value="own"]', 'Space');
        await page.fill('#maker-closing-text', 'ΚΑΛΑ');
        const mixed = await page.textContent('#maker-closing-text-note');
        assert(mixed.includes('the words mix С (code page 866) and Κ (code page 737)'), `the note says: ${mixed}`);
        await press('input[name="closing"][value="original"]', 'Space');
        assert(await page.textContent('#maker-opening-lead-note') === "drawn with the PC's Cyrillic letters (code page 866)",
          'the card\'s own closing words still mix with the opening\'s');
        await page.fill('#maker-opening-lead', 'Prix: 5 €');
      });

    await step('a step\'s error goes as soon as its cause does', async () => {
      await press('#maker-next');
      const said = await page.textContent('#maker-step-note');
      assert(said.startsWith('A text cannot be shown yet'), `the step says: ${said}`);
      assert(await page.evaluate(() => window.yulecard.maker.step) === 'words', 'it went on with a bad text');
      await page.fill('#maker-opening-lead', 'Joyeux Noël');
      assert(await page.textContent('#maker-opening-lead-note') === '', 'a good text is still refused');
      const kept = await page.textContent('#maker-kept');
      assert(kept === 'The closing greeting keeps the original\'s words: NEW YEAR\'S EVE......., CHRISMAS EVE.',
        `it says of the words kept: ${kept}`);
      assert(await page.textContent('#maker-step-note') === '',
        `the step still says: ${await page.textContent('#maker-step-note')}`);
    });

    await step('axe-core finds no WCAG A or AA fault in the maker', () => assertAccessible(page));

    await step('each greeting plays the original\'s words, one\'s own or none; empty last lines are dropped',
      async () => {
        const head = '# yulecard card words\n';
        for (const { opening, closing, lead = '', text = '', words } of [
          { opening: 'original', closing: 'original', words: '' },
          { opening: 'none', closing: 'none',
            words: `${head}opening-lead:\nopening-text:\nclosing-lead:\nclosing-text:\n` },
          { opening: 'own', closing: 'original', lead: 'Joyeux Noël\n\n\n', text: 'A\n\nB\n',
            words: `${head}opening-lead: Joyeux Noël\nopening-text: A\nopening-text:\nopening-text: B\n` },
        ]) {
          await press('#maker-steps [data-step="words"]');
          await press(`input[name="opening"][value="${opening}"]`, 'Space');
          await press(`input[name="closing"][value="${closing}"]`, 'Space');
          if (opening === 'own') {
            await page.fill('#maker-opening-lead', lead);
            await page.fill('#maker-opening-text', text);
          }
          await press('#maker-steps [data-step="send"]');
          await page.waitForFunction((w) => window.yulecard.cardInUse().words === w, words, { timeout: kHangMs })
            .catch(async () => { throw new Error(`${opening}/${closing} gave ${JSON.stringify(await wordsInUse())}`); });
        }
        await press('#maker-steps [data-step="words"]');
        await page.fill('#maker-opening-text', '');
      });

    let shown = null;
    await step('a photo chosen shows the card made of it, its crop moved by a drag and made again', async () => {
      await press('#maker-steps [data-step="photo"]');
      chosenAt = Date.now();
      await page.setInputFiles('#maker-photo', { name: 'snow.png', mimeType: 'image/png', buffer: photo });
      await page.waitForFunction(() => document.getElementById('maker-photo-note').textContent.includes('800×600') &&
        document.getElementById('maker-crop').dataset.shows === 'card' &&
        document.getElementById('maker-crop').getAttribute('aria-label').includes('part of the photo'), null, { timeout: kHangMs });
      await page.selectOption('#maker-place', 'full');
      await page.$eval('#maker-zoom', (zoom) => {
        zoom.value = '2';
        zoom.dispatchEvent(new Event('input'));
        zoom.dispatchEvent(new Event('change'));
      });
      const before = await cropOf();
      assert(before.w === 400 && before.x === 200 && before.y === 150, `the zoomed crop is ${JSON.stringify(before)}`);
      await page.waitForFunction(() => document.getElementById('maker-crop').dataset.shows === 'card', null,
        { timeout: kHangMs });
      const made = await page.evaluate(() => Array.from(window.yulecard.maker.shownPicture.subarray(0, 64 * 1024)));
      const box = await page.locator('#maker-crop').boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 + 40, box.y + box.height / 2 + 20, { steps: 4 });
      const moving = await page.getAttribute('#maker-crop', 'data-shows');
      await page.mouse.up();
      assert(moving === 'photo', `while it moves the view shows the ${moving}, not the photo`);
      const after = await cropOf();
      const scale = 400 / box.width;
      assert(Math.abs(after.x - (200 - 40 * scale)) <= 2 && Math.abs(after.y - (150 - 20 * scale)) <= 2,
        `a drag of 40,20 moved the crop from ${JSON.stringify(before)} to ${JSON.stringify(after)}`);
      await page.waitForFunction((old) => document.getElementById('maker-crop').dataset.shows === 'card' &&
        window.yulecard.maker.shownPicture.subarray(0, 64 * 1024).some((v, i) => v !== old[i]), made,
      { timeout: kHangMs });
      // By the keyboard too: an arrow moves it a 40th of its width, and the card is made again.
      await page.evaluate(() => { window.dragged = window.yulecard.maker.shownPicture; });
      await press('#maker-crop', 'ArrowRight');
      const keyed = await cropOf();
      assert(keyed.x === after.x + 10 && keyed.y === after.y, `ArrowRight moved the crop from ${JSON.stringify(after)} ` +
        `to ${JSON.stringify(keyed)}`);
      await page.waitForFunction(() => document.getElementById('maker-crop').dataset.shows === 'card' &&
        window.yulecard.maker.shownPicture !== window.dragged, null, { timeout: kHangMs });
      shown = await page.evaluate(() => Array.from(window.yulecard.maker.shownPicture));
    });

    await step('the preview plays at once its words over the picture the view showed, in mode 101h', async () => {
      await press('#maker-next');
      await press('#maker-next');
      await page.waitForFunction(() => window.yulecard.state === 'running', null, { timeout: 10000 });
      console.log(`     ${Date.now() - chosenAt} ms from choosing the photo to the preview playing ` +
                  `(the picture made in ${(await page.evaluate(() => window.yulecard.maker.madeMs)).toFixed(0)} ms)`);
      assertJoyeuxNoel(await leadTextBox(page));
      assert(await page.isHidden('#maker'), 'the maker stays over the show');
      const playing = await page.evaluate(() => Array.from(window.yulecard.cardInUse().picture));
      assert(Buffer.from(playing).equals(Buffer.from(shown)), 'the card plays another picture than the view showed');
      await page.waitForFunction(
        () => window.yulecard.trace.some((e) => e.kind === 'bios' && e.mode === 0x101 && e.ok),
        null, { timeout: 30000 });
      const consoleText = await page.evaluate(() => window.yulecard.consoleText);
      assert(!consoleText.includes('BMP'), `the show did not take the picture: ${consoleText}`);
    });

    await step('a jump to each part lands on the recorder\'s screen of that moment', async () => {
      await keepLandedScreens(page);
      const parts = ['opening greeting', 'picture', 'tree lights', 'closing greeting'];
      for (let part = 0; part < parts.length; ++part) {
        await page.evaluate(() => { window.jumpAskedAt = performance.now(); });
        await page.click(`#preview-bar [data-part="${parts[part]}"]`);
        await page.waitForFunction((n) => window.landedScreens.length === n, part + 1, { timeout: kHangMs });
      }
      const landed = await page.evaluate(() => window.landedScreens.map((s) => ({ at: s.at, took: s.landed - s.asked })));
      console.log(`     landed ${landed.map((l, i) => `on the ${parts[i]} (${l.at} ms) ${l.took.toFixed(0)} ms after the press`).join(', ')}`);
      const folder = mkdtempSync(path.join(profile, 'jumps-'));
      writeFileSync(path.join(folder, 'WORDS.TXT'), await wordsInUse());
      writeFileSync(path.join(folder, 'SAPIN640.BMP'), Buffer.from(shown));
      const args = ['--dir', folder, '--trace', path.join(folder, 'trace.jsonl')];
      for (const [i, { at }] of landed.entries()) args.push('--snapshot', `${at}=${path.join(folder, `${i}.png`)}`);
      execFileSync(path.join(kTools, 'yulecard-record'), args, { stdio: ['ignore', 'ignore', 'pipe'] });
      // Where the parts begin in the recorder's trace: each period of graphics,
      // and the lights after the snow's run of 15-ms waits.
      const trace = readFileSync(path.join(folder, 'trace.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
      const waits = trace.filter((e) => e.event === 'wait');
      const graphs = trace.filter((e) => e.event === 'graph_enter').map((e) => e.t);
      const snow = waits.findIndex((w) => w.ms === 15);
      const lights = waits.slice(snow).find((w) => w.ms !== 15).t;
      const begins = [graphs[0], graphs[1], lights, graphs[2]];
      for (let i = 0; i < parts.length; ++i) {
        assert(landed[i].at === begins[i], `the ${parts[i]} begin at ${begins[i]} ms, not ${landed[i].at}`);
        const differing = await differingPixels(page, i, readFileSync(path.join(folder, `${i}.png`)));
        assert(differing === 0, `on the ${parts[i]}: ${differing} pixels differ from the recorder's`);
      }
    });

    await step('a key during the preview\'s lights does not end it; Escape does, back at the preview step',
      async () => {
        await page.click('#preview-bar [data-part="tree lights"]');
        await page.waitForFunction(() => window.landedScreens.length === 5, null, { timeout: kHangMs });
        await page.focus('#screen');
        await page.keyboard.press('x');
        await page.waitForFunction(() => window.yulecard.trace.filter((e) => e.kind === 'key-check').length > 0,
          null, { timeout: kHangMs });
        const { state, trace } = await page.evaluate(() => window.yulecard);
        assert(state === 'running' && !trace.some((e) => e.kind === 'key-check' && e.waiting),
          `the key reached the show (${state})`);
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => window.yulecard.state === 'ended', null, { timeout: kHangMs });
        await page.waitForFunction(() => !document.getElementById('maker').hidden, null, { timeout: kHangMs });
        assert(await page.evaluate(() => window.yulecard.maker.step) === 'preview', 'it is not back at the preview');
        assert(await page.isHidden('#end') && await page.isHidden('#preview-bar'), 'the play\'s controls stay');
      });

    await step('its link carries the photo within its bound; a new tab and yulecard-make make one picture of it',
      async () => {
        const { link, site } = await page.evaluate(() => window.yulecard.cardLink());
        const place = (link.match(/&place=(frame|full)&snow=(?:dark|none)$/) || [])[1];
        assert(site === '' && link.startsWith('#v=2&opening-lead=Joyeux%20No%C3%ABl') &&
          link.includes('&photo=') && place, `the link is ${link.slice(0, 80)}…${link.slice(-30)}`);
        const most = (place === 'full' ? 48 : 16) * 1024;
        assert(link.length <= most, `the link is ${link.length} bytes, more than ${most}`);
        console.log(`     the link is ${link.length} bytes (at most ${most}, --place ${place})`);
        // How long the page takes to choose and code a link of the photo (another site's
        // address, so that it is made anew rather than the one it keeps).
        const linkMs = await page.evaluate(() => {
          const program = window.yulecardProgram.makerModule;
          const text = (value) => {
            const bytes = new TextEncoder().encode(`${value}\0`);
            const at = program._malloc(bytes.length);
            program.HEAPU8.set(bytes, at);
            return at;
          };
          const site = text('https://timing.example/');
          const words = text('');
          const begin = performance.now();
          program._yule_card_link(site, words, 1);
          const took = performance.now() - begin;
          program._free(site);
          program._free(words);
          return took;
        });
        console.log(`     the page made a link of that photo anew in ${Math.round(linkMs)} ms`);
        const tab = await openTab(context);
        try {
          await loadsToStartOverlay(tab.page, `${url}${link}`);
          const played = Buffer.from(await tab.page.evaluate(() => Array.from(window.yulecard.cardInUse().picture)));
          const made = Buffer.from(await page.evaluate(() => Array.from(window.yulecard.cardInUse().picture)));
          assert(played.length === made.length && !played.equals(readFileSync(path.join(kTools, 'SAPIN640.BMP'))),
            'the new tab does not play the link\'s photo');
          // The link's picture, byte for byte, is what the show then draws.
          const playsTheLinksPicture = async (other, where) => {
            const picture = Buffer.from(await other.evaluate(() => Array.from(window.yulecard.cardInUse().picture)));
            assert(picture.equals(played), `${where} plays another picture of the link`);
            await other.keyboard.press('Enter');
            await other.waitForFunction(
              () => window.yulecard.trace.some((e) => e.kind === 'bios' && e.mode === 0x101 && e.ok),
              null, { timeout: 30000 });
            const said = await other.evaluate(() => window.yulecard.consoleText);
            assert(!said.includes('BMP'), `in ${where} the show did not take the picture: ${said}`);
          };
          // A recipient's fresh browser (nothing cached), with every network but the site's
          // cut off: the link alone brings the photo, and no request carries it. (The
          // one-file card reads no photo: a link needs the site's program.)
          const fresh = await chromium.launch({ executablePath: chromiumPath(), headless: true,
            args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking'] });
          try {
            const cut = await fresh.newContext({ viewport: { width: 960, height: 720 } });
            const asked = [];
            await cut.route('**/*', (route) => {
              asked.push(route.request().url());
              return route.request().url().startsWith(url) ? route.continue() : route.abort();
            });
            const away = await openTab(cut);
            await loadsToStartOverlay(away.page, `${url}${link}`);
            await playsTheLinksPicture(away.page, 'a fresh browser');
            const photoPart = link.slice(link.indexOf('&photo=') + 7, link.indexOf('&place='));
            assert(asked.every((at) => at.startsWith(url) && !at.includes(photoPart.slice(0, 64))),
              `a fresh browser asked for ${asked.filter((at) => !at.startsWith(url)).join(', ') || 'the photo'}`);
            assert(away.problems.length === 0, away.problems.join('; '));
          } finally {
            await fresh.close();
          }
          // Stricter: the site opened from disk with the link's fragment, in a browser
          // launched now with an empty profile and no network at all (offline, and every
          // request but a file's aborted): the page takes its program from the script
          // beside it, plays the link's photo, and asks for nothing but its own files.
          const empty = mkdtempSync(path.join(profile, 'empty-'));
          const offline = await chromium.launchPersistentContext(empty, {
            executablePath: chromiumPath(), headless: true, offline: true,
            args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync'],
            viewport: { width: 960, height: 720 },
          });
          try {
            const asked = [];
            await offline.route('**/*', (route) => {
              asked.push(route.request().url());
              return route.request().url().startsWith('file:') ? route.continue() : route.abort();
            });
            const disk = await openTab(offline);
            const index = pathToFileURL(path.resolve(options.site, 'index.html')).href;
            const took = await loadsToStartOverlay(disk.page, `${index}${link}`);
            await playsTheLinksPicture(disk.page, 'the site from disk');
            assert(asked.every((at) => at.startsWith(pathToFileURL(options.site).href)),
              `from disk the page asked for ${asked.filter((at) => !at.startsWith('file:')).join(', ')}`);
            const note = await disk.page.textContent('[data-kind="gif"] .takeaway-note');
            assert(note.includes('only where the site is served'), `the GIF's row says: ${note}`);
            assert(disk.problems.length === 0, disk.problems.join('; '));
            console.log(`     from disk, offline, the link played in a fresh browser (ready in ${took} ms)`);
          } finally {
            await offline.close();
          }
          const native = path.join(options.site, '..', '..', 'build', 'run', 'yulecard-make');
          if (existsSync(native)) {
            const folder = mkdtempSync(path.join(profile, 'linked-'));
            execFileSync(native, ['--link', link, '-o', `${folder}/`], { stdio: ['ignore', 'ignore', 'pipe'] });
            assert(readFileSync(path.join(folder, 'SAPIN640.BMP')).equals(played),
              'yulecard-make --link makes another picture of the link');
            // And the other way: yulecard-make's link, played here as yulecard-make makes it.
            writeFileSync(path.join(folder, 'photo.png'), photo);
            const made = execFileSync(native, ['--photo', path.join(folder, 'photo.png'), '--closing-text', 'A <b>&',
              '--print-link'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
            execFileSync(native, ['--link', made, '-o', `${folder}/desktop/`], { stdio: ['ignore', 'ignore', 'pipe'] });
            await tab.page.goto('about:blank');  // a new fragment alone would not load the page anew
            await loadsToStartOverlay(tab.page, `${url}${made}`);
            const desktop = Buffer.from(await tab.page.evaluate(() => Array.from(window.yulecard.cardInUse().picture)));
            assert(desktop.equals(readFileSync(path.join(folder, 'desktop', 'SAPIN640.BMP'))),
              'the page makes another picture of yulecard-make\'s link');
            const words = await tab.page.evaluate(() => window.yulecard.cardInUse().words);
            assert(words.includes('closing-text: A <b>&'), `the link's words read ${JSON.stringify(words)}`);
          }
          // Cut short, its photo is left out: the words play over the fir tree, and it says why.
          const at = link.indexOf('&photo=') + 7;
          const cut = link.slice(0, at + 2000) + link.slice(link.indexOf('&place='));
          await tab.page.goto('about:blank');  // a new fragment alone would not load the page anew
          await loadsToStartOverlay(tab.page, `${url}${cut}`);
          const said = await tab.page.textContent('#message');
          assert(said.includes('The link\'s photo is left out (the photo in it is cut short or damaged)'),
            `it says: ${said}`);
          const fir = Buffer.from(await tab.page.evaluate(() => Array.from(window.yulecard.cardInUse().picture)));
          assert(fir.equals(readFileSync(path.join(kTools, 'SAPIN640.BMP'))), 'it plays another picture');
          assert(tab.problems.length === 0, tab.problems.join('; '));
        } finally {
          await tab.page.close();
        }
      });

    await step('the page makes the desktop maker\'s bytes from a PNG it decodes', async () => {
      const native = path.join(options.site, '..', '..', 'build', 'run', 'yulecard-make');
      const cases = kMadeFromTestPhoto.map((c) => ({ ...c }));
      if (existsSync(native)) {
        // The native build's maker at hand: its bytes, made now, too.
        const folder = mkdtempSync(path.join(profile, 'made-'));
        writeFileSync(path.join(folder, 'photo.png'), photo);
        for (const c of cases) {
          execFileSync(native, ['--photo', path.join(folder, 'photo.png'), '--crop', c.crop,
            '--place', c.place, '--snow', c.snow, '-o', `${folder}/`]);
          const made = createHash('sha256').update(readFileSync(path.join(folder, 'SAPIN640.BMP'))).digest('hex');
          assert(made === c.sha256, `yulecard-make ${c.crop} ${c.place} ${c.snow} now makes ${made}`);
        }
      }
      const made = await page.evaluate(async ({ png, cases }) => {
        const bytes = Uint8Array.from(atob(png), (ch) => ch.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
          { imageOrientation: 'from-image', colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        canvas.getContext('2d').drawImage(bitmap, 0, 0);
        const pixels = canvas.getContext('2d').getImageData(0, 0, bitmap.width, bitmap.height).data;
        const program = await window.yulecard.makerProgram();
        const pointer = program._malloc(pixels.length);
        program.HEAPU8.set(pixels, pointer);
        const out = [];
        for (const c of cases) {
          if (program._yule_make_picture(pointer, bitmap.width, bitmap.height, ...c.args) !== 0) {
            out.push(program.UTF8ToString(program._yule_maker_refusal()));
            continue;
          }
          const at = program._yule_made_picture();
          const bmp = program.HEAPU8.slice(at, at + program._yule_made_picture_size());
          const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bmp));
          out.push([...digest].map((b) => b.toString(16).padStart(2, '0')).join(''));
        }
        program._free(pointer);
        return out;
      }, { png: photo.toString('base64'), cases });
      for (let i = 0; i < cases.length; ++i) {
        assert(made[i] === cases[i].sha256,
          `${cases[i].crop} ${cases[i].place} ${cases[i].snow}: the page made ${made[i]}, not yulecard-make's bytes`);
      }
    }, { needs: false });

    await step('the photo chooser takes a BMP the show draws as it is, refuses noise saying how, ' +
      'and makes a photo or a BMP too large into a picture', async () => {
      await openMaker(page);
      for (const { file, says, picture } of [
        { file: { name: 'tiny.bmp', mimeType: 'image/bmp', buffer: tinyRedBmp() },
          says: 'tiny.bmp is the card\'s picture as it is', picture: tinyRedBmp() },
        { file: { name: 'packed.bmp', mimeType: 'image/bmp', buffer: tinyRedBmp({ compression: 1 }) },
          says: 'packed.bmp cannot be used: it is compressed (RLE8). Save it as an uncompressed 8-bit (256-colour) BMP',
          picture: tinyRedBmp() },
        { file: { name: 'snow.png', mimeType: 'image/png', buffer: photo }, says: 'snow.png, 800×600 pixels' },
        { file: { name: 'big.bmp', mimeType: 'image/bmp', buffer: tinyRedBmp({ width: 1100, height: 800 }) },
          says: 'big.bmp is larger than the show\'s largest mode' },
      ]) {
        await page.setInputFiles('#maker-photo', file);
        await page.waitForFunction((text) => document.getElementById('maker-photo-note').textContent.includes(text),
          says, { timeout: kHangMs }).catch(async () => {
          throw new Error(`${file.name}: the note says ${await page.textContent('#maker-photo-note')}`);
        });
        if (picture) {
          const kept = await page.evaluate(() => Array.from(window.yulecard.maker.shownPicture));
          assert(Buffer.from(kept).equals(picture), `after ${file.name} the card has another picture`);
        }
        if (file.name === 'tiny.bmp') {
          await page.click('#maker-steps [data-step="preview"]');
          await assertTinyRedDrawn(page);
          await page.click('#preview-stop');
          await page.waitForFunction(() => !document.getElementById('maker').hidden, null, { timeout: kHangMs });
          await page.click('#maker-steps [data-step="photo"]');
        }
      }
    }, { needs: false });

    // The desktop's rules for a photo's size: the smallest make a card (their crop
    // the whole photo), and one past the decoding bound is refused before it decodes.
    await step('photos of 1×1 and 1×20000 make a card; a PNG claiming 20000×20000 is refused', async () => {
      const huge = testPhoto(16, 16);
      huge.writeUInt32BE(20000, 16);
      huge.writeUInt32BE(20000, 20);
      huge.writeUInt32BE(crc32(huge.subarray(12, 29)), 29);
      for (const { name, buffer, says } of [
        { name: 'dot.png', buffer: testPhoto(1, 1), says: null },
        { name: 'thread.png', buffer: testPhoto(1, 20000), says: null },
        { name: 'huge.png', buffer: huge,
          says: 'Cannot use huge.png: it is 20000×20000 pixels, which would take 1.5 GiB to decode, more than 256 MiB.' },
      ]) {
        await openMaker(page);
        await page.click('#maker-steps [data-step="photo"]');
        await page.evaluate(() => { document.getElementById('maker-photo-note').textContent = ''; });
        await page.setInputFiles('#maker-photo', { name, mimeType: 'image/png', buffer });
        await page.waitForFunction(() => document.getElementById('maker-photo-note').textContent !== '',
          null, { timeout: kHangMs });
        const note = await page.textContent('#maker-photo-note');
        if (says) {
          assert(note === says, `${name}: the note says ${note}`);
          continue;
        }
        await page.click('#maker-steps [data-step="preview"]');
        await page.waitForFunction(() => document.getElementById('maker').hidden ||
          document.getElementById('maker-step-note').textContent !== '', null, { timeout: kHangMs });
        const refused = await page.textContent('#maker-step-note');
        assert(refused === '', `${name} (${note}) made no card: ${refused}`);
        await page.click('#preview-stop');
        await page.waitForFunction(() => !document.getElementById('maker').hidden, null, { timeout: kHangMs });
      }
    }, { needs: false });

    await step('a HEIC photo is refused, saying how to get a JPEG', async () => {
      for (const input of ['#maker-photo', '#maker-camera']) {
        await page.setInputFiles(input, { name: 'IMG_0042.HEIC', mimeType: 'image/heic', buffer: Buffer.from('....ftypheic') });
        await page.waitForFunction(() => document.getElementById('maker-photo-note').textContent.includes('Most Compatible'),
          null, { timeout: kHangMs });
        await page.evaluate(() => { document.getElementById('maker-photo-note').textContent = ''; });
      }
    }, { needs: false });

    await step('the maker fits a phone at every step, every control 44 pixels or more', async () => {
      await page.setViewportSize({ width: 390, height: 844 });
      for (const part of ['photo', 'words', 'preview', 'send']) {
        await page.click(`#maker-steps [data-step="${part}"]`);
        if (part === 'preview') {
          await page.click('#preview-stop');
          await page.waitForFunction(() => !document.getElementById('maker').hidden, null, { timeout: kHangMs });
        }
        const seen = await page.evaluate(() => {
          const panel = document.getElementById('maker');
          const small = [...panel.querySelectorAll('button, select, textarea, .maker-button, input[type=range], a')]
            .filter((e) => e.checkVisibility())
            .map((e) => [e.id || e.className || e.textContent, e.getBoundingClientRect()])
            .filter(([, r]) => r.height < 44 || r.width < 44 || r.right > innerWidth + 0.5)
            .map(([id, r]) => `${id} ${r.width}×${r.height} at ${r.left}`);
          return { wide: panel.scrollWidth > panel.clientWidth, small };
        });
        assert(!seen.wide && seen.small.length === 0, `at 390×844, ${part}: ${JSON.stringify(seen)}`);
      }
      await page.setViewportSize({ width: 960, height: 720 });
    }, { needs: false });

    await step('the maker logs no error', async () => {
      assert(problems.length === 0, problems.join('; '));
    }, { needs: false });
    await page.close();

    // A figure, not a check of speed: a camera's 12-megapixel JPEG (made by the
    // browser's own encoder) from choosing it to the preview playing.
    const tab = await openTab(context);
    await step('a 12-megapixel JPEG plays as a preview (its time printed)', async () => {
      await loadsToStartOverlay(tab.page, url);
      const jpeg = Buffer.from(await tab.page.evaluate(async () => {
        const canvas = new OffscreenCanvas(4000, 3000);
        const g = canvas.getContext('2d');
        const sky = g.createLinearGradient(0, 0, 4000, 3000);
        sky.addColorStop(0, '#102040');
        sky.addColorStop(1, '#f0c080');
        g.fillStyle = sky;
        g.fillRect(0, 0, 4000, 3000);
        for (let i = 0; i < 3000; ++i) {
          g.fillStyle = `hsl(${(i * 37) % 360}, 70%, ${20 + (i % 60)}%)`;
          g.fillRect((i * 997) % 4000, (i * 613) % 3000, 80, 50);
        }
        const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.9 })).arrayBuffer());
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(text);
      }), 'base64');
      await openMaker(tab.page);
      const began = Date.now();
      await tab.page.setInputFiles('#maker-photo', { name: 'camera.jpg', mimeType: 'image/jpeg', buffer: jpeg });
      await tab.page.waitForFunction(() => document.getElementById('maker-photo-note').textContent.includes('4000×3000'),
        null, { timeout: 30000 });
      await tab.page.click('#maker-steps [data-step="preview"]');
      await tab.page.waitForFunction(() => window.yulecard.state === 'running', null, { timeout: 30000 });
      console.log(`     a 12-megapixel JPEG (${(jpeg.length / 1048576).toFixed(1)} MiB): ` +
                  `${Date.now() - began} ms from choosing it to the preview playing`);
    }, { needs: false });
    await tab.page.close();
  }

  // The card the page plays, taken away offline: a one-file card and a GIF.
  {
    const step = section('take it away: ');
    const { page, problems } = await openTab(context);
    const asked = [];
    const picture = tinyRedBmp();
    const made = path.join(profile, 'taken');
    mkdirSync(made);
    const takeAway = async (kind) => {
      const [download] = await Promise.all([
        page.waitForEvent('download', { timeout: 120000 }),
        page.click(`[data-kind="${kind}"] .takeaway-save`),
      ]);
      const file = path.join(made, download.suggestedFilename());
      await download.saveAs(file);
      return file;
    };
    // A browser that shares files, as a phone's does: what it is handed is noted.
    await page.addInitScript(() => {
      window.shared = [];
      navigator.canShare = (data) => Array.isArray(data?.files);
      navigator.share = async ({ files }) => {
        window.shared.push(...files.map((file) => ({ name: file.name, type: file.type, size: file.size })));
      };
    });
    await step('the page loads all it takes away, then goes offline', async () => {
      await loadsToStartOverlay(page, `${url}#${kJoyeuxNoel}`);
      await page.waitForFunction(() => window.yulecard.takeaway.html === 'ready' &&
        window.yulecard.takeaway.gif === 'ready' && window.yulecard.takeaway.video === 'ready',
        null, { timeout: 30000 });
      await openMaker(page);
      await page.setInputFiles('#maker-photo', { name: 'tiny.bmp', mimeType: 'image/bmp', buffer: picture });
      await page.waitForFunction(() => window.yulecard.maker.shownPicture?.length === 1590, null, { timeout: kHangMs });
      await page.click('#maker-steps [data-step="send"]');
      await page.waitForFunction((n) => window.yulecard.cardInUse().picture.length === n, picture.length,
        { timeout: kHangMs });
      page.on('request', (request) => {
        if (!/^(data|blob):/.test(request.url())) asked.push(request.url());
      });
      await context.setOffline(true);
      // What a browser is served; the scripts only the page opened from disk loads, apart.
      const kib = (names) => (names.reduce((sum, name) => sum + statSync(path.join(options.site, name)).size, 0) /
        1024).toFixed(0);
      const fromDisk = readdirSync(options.site).filter((name) => name.endsWith('-disk.js'));
      const served = readdirSync(options.site).filter((name) => !fromDisk.includes(name));
      console.log(`     the site is ${kib(served)} KiB, and ${fromDisk.join(' and ')} ${kib(fromDisk)} KiB`);
    });
    await step('the card (.html) plays its words and picture from disk', async () => {
      const file = await takeAway('html');
      assert(path.basename(file) === 'greeting-card.html', `it is named ${path.basename(file)}`);
      const size = statSync(file).size;
      assert(size <= 1024 * 1024, `it is ${size} bytes, more than 1 MiB`);
      console.log(`     the card is ${(size / 1024).toFixed(0)} KiB`);
      const cardUrl = pathToFileURL(file).href;
      const card = await openTab(context, { only: cardUrl });
      try {
        await loadsToStartOverlay(card.page, cardUrl);
        const taken = await card.page.evaluate(() => Array.from(window.yulecard.cardInUse().picture));
        assert(Buffer.from(taken).equals(picture), 'it plays another picture');
        assertJoyeuxNoel(await leadTextBox(card.page));
        assert(card.problems.length === 0, card.problems.join('; '));
      } finally {
        await card.page.close();
      }
    });
    await step('with scripts off, the card shows its lit card, its words and how to play it', async () => {
      const file = await takeAway('html');
      const still = await chromium.launch({ executablePath: chromiumPath(), headless: true,
        args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking'] });
      try {
        const off = await still.newContext({ javaScriptEnabled: false, viewport: { width: 960, height: 720 } });
        const tab = await off.newPage();
        await tab.goto(pathToFileURL(file).href);
        const seen = await tab.evaluate(() => {
          const poster = document.getElementById('yulecard-poster');
          const box = poster.getBoundingClientRect();
          return { width: poster.naturalWidth, height: poster.naturalHeight, box: box.width / box.height,
            words: document.getElementById('yulecard-words').innerText,
            stage: getComputedStyle(document.getElementById('stage')).display,
            text: document.body.innerText };
        });
        // The tiny picture's screen, shown at 4:3 as the stage shows it.
        assert(seen.width > 0 && Math.abs(seen.box - 4 / 3) < 0.01,
          `its poster is ${seen.width}×${seen.height}, shown at ${seen.box.toFixed(3)}:1`);
        assert(seen.words.includes('Joyeux Noël') && seen.words.includes('CHRISMAS EVE.'),
          `its words read ${JSON.stringify(seen.words)}`);
        assert(seen.stage === 'none', 'the stage that cannot play is shown');
        assert(seen.text.includes('Open this file in a web browser to play the card.'), 'no line on how to play it');
        assert(!seen.text.includes('Loading'), 'it says it is loading');
      } finally {
        await still.close();
      }
    });
    await step('served from this machine, the link is its fragment alone and says it works once published',
      async () => {
        await page.focus('#takeaway-link');
        const href = await page.getAttribute('#takeaway-link', 'href');
        assert(href === `#${kJoyeuxNoel}`, `the link is ${href}`);
        const said = await page.textContent('#takeaway-link ~ .takeaway-note');
        assert(said.includes('The words are in the link') && said.includes('once the site is published') &&
          said.includes('docs/HOSTING.md'), `the link's note says: ${said}`);
      });
    await step('the GIF is yulecard-record\'s of the same card folder, byte for byte', async () => {
      const file = await takeAway('gif');
      assert(path.basename(file) === 'greeting-card.gif', `it is named ${path.basename(file)}`);
      const speed = await page.evaluate(() => window.yulecard.takeaway.gifSpeed);
      console.log(`     made at ${speed.toFixed(1)}× real time (target: at least 120), ${statSync(file).size} bytes`);
      const folder = path.join(made, 'card-folder');
      mkdirSync(folder);
      writeFileSync(path.join(folder, 'WORDS.TXT'),
        await page.evaluate(() => window.yulecard.cardInUse().words));
      writeFileSync(path.join(folder, 'SAPIN640.BMP'), picture);
      const native = path.join(made, 'native.gif');
      execFileSync(path.join(kTools, 'yulecard-record'), ['--poster', '--dir', folder, '-o', native],
        { stdio: ['ignore', 'ignore', 'pipe'] });
      assert(readFileSync(file).equals(readFileSync(native)), 'the GIFs differ');
    });
    await step('the video is the poster\'s second and the show at 25 frames a second, 1280×960, in its colours',
      async () => {
      const file = await takeAway('video');
      assert(/^greeting-card\.(mp4|webm)$/.test(path.basename(file)), `it is named ${path.basename(file)}`);
      const speed = await page.evaluate(() => window.yulecard.takeaway.videoSpeed);
      console.log(`     made at ${speed.toFixed(1)}× real time (in ${(showMs() / 1000 / speed).toFixed(1)} s), ` +
        `${(statSync(file).size / 1048576).toFixed(1)} MiB, ${path.extname(file)}`);
      // The desktop's recorder's video and PNG frames of the same card folder
      // (the GIF step wrote it), poster first as the page's.
      const folder = path.join(made, 'card-folder');
      const native = path.join(made, `native${path.extname(file)}`);
      const frameFolder = path.join(made, 'frames');
      const frameFiles = path.join(frameFolder, 'frame-%06d.png');
      const recorder = path.join(kTools, 'yulecard-record');
      execFileSync(recorder, ['--poster', '--dir', folder, '-o', native], { stdio: ['ignore', 'ignore', 'pipe'] });
      execFileSync(recorder, ['--poster', '--dir', folder, '-o', `${frameFolder}/`, '--scale', '2', '--fps', '25'],
        { stdio: ['ignore', 'ignore', 'pipe'] });
      const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0',
        '-show_entries', 'stream=codec_name,width,height,r_frame_rate,color_primaries,color_transfer,color_space:' +
        'format=duration:packet=pts_time,flags', '-of', 'json', file], { encoding: 'utf8' }));
      const stream = probe.streams[0];
      // The poster's second (1000 ms), then the show's length from the native
      // recorder's trace, on a 40 ms grid: frames at 0, 40 … ms.
      const frames = Math.floor((showMs() + 1000) / 40) + 1;
      const expected = {
        codec_name: path.extname(file) === '.mp4' ? 'h264' : 'vp9', width: 1280, height: 960, r_frame_rate: '25/1',
      };
      for (const [key, value] of Object.entries(expected)) {
        assert(String(stream[key]) === String(value), `its ${key} is ${stream[key]}, not ${value}`);
      }
      const duration = Number(probe.format.duration);
      assert(Math.abs(duration - frames * 0.04) < 0.05, `it lasts ${duration} s`);
      // Each picture is one frame lasting until the next: the frames start on
      // the grid exactly where the desktop's frames show a new picture.
      const starts = probe.packets.map((packet) => Number(packet.pts_time) * 25).sort((a, b) => a - b);
      const offGrid = starts.find((at) => Math.abs(at - Math.round(at)) > 0.01);
      assert(offGrid === undefined, `a frame starts at ${offGrid * 40} ms, off the 40 ms grid`);
      const hashes = execFileSync('ffmpeg', ['-v', 'error', '-framerate', '25', '-i', frameFiles, '-pix_fmt', 'rgb24',
        '-f', 'framehash', '-hash', 'adler32', '-'], { encoding: 'utf8', maxBuffer: 1 << 24 })
        .split('\n').filter((line) => line && !line.startsWith('#')).map((line) => line.split(',').pop().trim());
      assert(hashes.length === frames, `the desktop's recorder made ${hashes.length} frames, not ${frames}`);
      const changes = hashes.flatMap((hash, i) => (i === 0 || hash !== hashes[i - 1] ? [i] : []));
      const shown = starts.map(Math.round);
      if (path.extname(file) === '.mp4') {
        // The desktop's frames: one where each picture starts, and one where
        // each keyframe falls on a picture held longer, a keyframe at least
        // every 10 s.
        const desktop = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0',
          '-show_entries', 'packet=pts_time', '-of', 'json', native], { encoding: 'utf8' }))
          .packets.map((packet) => Math.round(Number(packet.pts_time) * 25)).sort((a, b) => a - b);
        const apart = desktop.find((at, i) => shown[i] !== at) ?? shown[desktop.length];
        assert(apart === undefined, `the desktop's MP4 has ${desktop.length} frames, the page's ${shown.length}; ` +
          `the first where they part: frame ${apart}`);
        const unshown = changes.find((at) => !desktop.includes(at));
        assert(unshown === undefined, `the picture at frame ${unshown} starts no frame`);
        const keys = probe.packets.filter((packet) => packet.flags.startsWith('K'))
          .map((packet) => Math.round(Number(packet.pts_time) * 25)).sort((a, b) => a - b);
        const gap = Math.max(...keys.map((at, i) => (i + 1 < keys.length ? keys[i + 1] : frames) - at));
        assert(keys[0] === 0 && gap <= 250, `its keyframes are up to ${gap} frames apart, from frame ${keys[0]}`);
      } else {
        const apart = changes.find((at, i) => shown[i] !== at) ?? shown[changes.length];
        assert(apart === undefined, `the show's pictures change at ${changes.length} frames, the video's at ` +
          `${shown.length}; the first where they part: frame ${apart}`);
      }
      if (path.extname(file) === '.mp4') {
        const cover = execFileSync('ffprobe', ['-v', 'error', '-show_entries',
          'stream=codec_name,width:stream_disposition=attached_pic', '-of', 'csv=p=0', file],
        { encoding: 'utf8' });
        const nativeCover = execFileSync('ffprobe', ['-v', 'error', '-show_entries',
          'stream=codec_name,width:stream_disposition=attached_pic', '-of', 'csv=p=0', native],
        { encoding: 'utf8' });
        assert(cover === nativeCover && /^h264,1280,0\npng,\d+,1\n$/.test(cover), `its streams are ${cover}`);
      }
      // Its colours, decoded as its tags say: on the show's areas of a vivid,
      // flat colour (where neither compression nor halved chroma moves them),
      // within a few levels of the show's (BT.709 read as BT.601, or the
      // reverse, moves the card's red 20 levels and more).
      for (const key of ['color_primaries', 'color_transfer', 'color_space']) {
        assert(stream[key] && stream[key] !== 'unknown', `its ${key} is not said`);
      }
      const checked = [0, 750, 1500, 2500];
      const width = 1280, height = 960, size = width * height * 3;
      const decoded = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-map', '0:v:0', '-vf',
        `fps=25,select='${checked.map((n) => `eq(n\\,${n})`).join('+')}',format=rgb24`, '-fps_mode', 'passthrough',
        '-f', 'rawvideo', '-'], { maxBuffer: checked.length * size + 1 });
      assert(decoded.length === checked.length * size, `${decoded.length / size} frames decoded`);
      let flat = 0;
      checked.forEach((n, k) => {
        const want = execFileSync('ffmpeg', ['-v', 'error', '-i', frameFiles.replace('%06d',
          String(n + 1).padStart(6, '0')), '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: size + 1 });
        const got = decoded.subarray(k * size, (k + 1) * size);
        const off = [0, 0, 0];
        let count = 0;
        const reach = 6, around = [-reach, reach, -reach * width, reach * width, -reach * width - reach,
          -reach * width + reach, reach * width - reach, reach * width + reach];
        for (let y = reach; y < height - reach; ++y) {
          for (let x = reach; x < width - reach; ++x) {
            const at = (y * width + x) * 3;
            const colour = want.subarray(at, at + 3);
            if (Math.max(...colour) - Math.min(...colour) < 64) continue;
            if (around.some((d) => want.compare(colour, 0, 3, at + d * 3, at + d * 3 + 3) !== 0)) continue;
            ++count;
            for (let c = 0; c < 3; ++c) off[c] += Math.abs(got[at + c] - colour[c]);
          }
        }
        flat += count;
        const worst = Math.max(...off) / Math.max(count, 1);
        assert(worst <= 8, `at frame ${n}, its vivid colours are ${worst.toFixed(1)} levels from the show's ` +
          `(it is tagged ${stream.color_space})`);
      });
      assert(flat >= 1000, `only ${flat} pixels of vivid flat colour to check`);
      // Figures, not checks: its size against the desktop's, and its lowest
      // frame's PSNR of luma, at 25 frames a second, against the desktop's
      // frames in the video's own matrix.
      const matrix = { bt470bg: 'bt470' }[stream.color_space] ?? stream.color_space;
      const log = path.join(made, 'psnr.log');
      execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-framerate', '25', '-i', frameFiles, '-lavfi',
        `[1:v]format=rgb24,scale=out_color_matrix=${matrix}:out_range=tv,format=yuv420p[r];` +
        `[0:v:0]fps=25,format=yuv420p[d];[d][r]psnr=stats_file=${log}`, '-f', 'null', '-'],
      { stdio: ['ignore', 'ignore', 'pipe'] });
      const psnr = readFileSync(log, 'utf8').split('\n')
        .map((line) => /psnr_y:([0-9.]+|inf)/.exec(line)).filter(Boolean)
        .map((m) => (m[1] === 'inf' ? Infinity : Number(m[1])));
      assert(psnr.length === frames, `decoded at 25 frames a second it has ${psnr.length} frames, not ${frames}`);
      const lowest = Math.min(...psnr);
      rmSync(frameFolder, { recursive: true, force: true });
      const ratio = statSync(file).size / statSync(native).size;
      console.log(`     ${ratio.toFixed(2)} times the desktop's ${path.extname(file)} of the same card ` +
        `(${statSync(file).size} against ${statSync(native).size} bytes; target: at most 1.25), ` +
        `lowest frame ${lowest.toFixed(2)} dB of luma (target: at least 40), ${starts.length} frames`);
    });
    await step('Share hands the browser the card, the GIF and the video just saved; the big button, the card',
      async () => {
      const saved = readdirSync(made).filter((name) => name.startsWith('greeting-card.'));
      for (const kind of ['html', 'gif', 'video']) await page.click(`[data-kind="${kind}"] .takeaway-share`);
      await page.click('#send-card');
      await page.waitForFunction(() => window.shared.length === 4, null, { timeout: 10000 });
      const shared = await page.evaluate(() => window.shared);
      for (const file of shared) {
        assert(saved.includes(file.name), `it shared ${file.name}, not one of ${saved.join(', ')}`);
        assert(statSync(path.join(made, file.name)).size === file.size, `${file.name} is not the one saved`);
      }
      const types = shared.map((file) => file.type).join(' ');
      assert(/^text\/html image\/gif video\/(mp4|webm) text\/html$/.test(types), `it shared ${types}`);
    });
    await step('it asks the network for nothing once loaded, and logs no error', async () => {
      assert(asked.length === 0, `it asked for ${asked.join(', ')}`);
      assert(problems.length === 0, problems.join('; '));
    }, { needs: false });
    await context.setOffline(false);
    await page.close();
  }

  // The site's worker codes a GIF in shares, one a core, as its maker's last
  // step does: the original card, timed as bench/page_bench.mjs times it, and
  // a flat picture's card, whose lights bring new colours to the global table
  // after the first frames, so that the frames from there on are coded again.
  {
    const step = section('the GIF in shares: ');
    const { page, problems } = await openTab(context);
    const made = mkdtempSync(path.join(tmpdir(), 'yulecard-shares-'));
    const original = readFileSync(path.join(kTools, 'SAPIN640.BMP'));
    const flat = Buffer.from(original);
    flat.fill(1, flat.length - 640 * 480);
    const cases = [
      { name: 'the original card', words: '', picture: original, again: false },
      { name: 'a flat picture\'s card', words: 'opening-lead: Joyeux Noël\n', picture: flat, again: true },
    ];
    await loadsToStartOverlay(page, url);
    for (const c of cases) {
      await step(`${c.name}: yulecard-record's GIF of the same card folder, byte for byte`, async () => {
        const got = await page.evaluate(({ words, picture }) => new Promise((resolve, reject) => {
          const worker = new Worker('takeaway-worker.js');
          worker.onmessage = ({ data }) => {
            if (data.kind === 'ready') {
              const bytes = new Uint8Array(picture);
              worker.postMessage({ kind: 'gif', words, picture: bytes }, [bytes.buffer]);
            } else if (data.kind === 'done') {
              worker.terminate();
              let text = '';
              for (let at = 0; at < data.bytes.length; at += 0x8000) {
                text += String.fromCharCode(...data.bytes.subarray(at, at + 0x8000));
              }
              resolve({ gif: btoa(text), speed: window.yulecard.facts.showMs / data.ms, shares: data.shares,
                cores: navigator.hardwareConcurrency });
            } else if (data.kind === 'failed' || data.kind === 'unavailable') {
              reject(new Error(data.reason));
            }
          };
        }), { words: c.words, picture: [...c.picture] });
        console.log(`     made at ${got.speed.toFixed(1)}× real time (target: at least 120) in ` +
          `${got.shares?.count ?? 1} shares, ${got.shares?.rounds ?? 1} round(s)`);
        if (got.cores > 1) {
          assert(got.shares && got.shares.count > 1, `${got.cores} cores, and the GIF was made alone`);
          assert((got.shares.rounds > 1) === c.again, `frames coded again in ${got.shares.rounds - 1} round(s)`);
        }
        const folder = path.join(made, c.again ? 'flat' : 'original');
        mkdirSync(folder);
        writeFileSync(path.join(folder, 'SAPIN640.BMP'), c.picture);
        if (c.words) writeFileSync(path.join(folder, 'WORDS.TXT'), c.words);
        const native = path.join(folder, 'native.gif');
        execFileSync(path.join(kTools, 'yulecard-record'), ['--poster', '--dir', folder, '-o', native],
          { stdio: ['ignore', 'ignore', 'pipe'] });
        assert(Buffer.from(got.gif, 'base64').equals(readFileSync(native)), 'the GIFs differ');
      });
    }
    await step('it logs no error', async () => {
      assert(problems.length === 0, problems.join('; '));
    }, { needs: false });
    rmSync(made, { recursive: true, force: true });
    await page.close();
  }

  // The card, straight from disk: no server, nothing from the network.
  {
    const step = section('card: ');
    const card = pathToFileURL(path.resolve(options.card)).href;
    const { page, problems } = await openTab(context, { only: card });
    await step('the file opens from disk and waits at its start overlay', async () => {
      const took = await loadsToStartOverlay(page, card);
      console.log(`     ready ${took} ms after opening (target: at most 100 ms)`);
    });
    await step('axe-core finds no WCAG A or AA fault', () => assertAccessible(page));
    await playsToTheLights(step, page);

    await step('the picture the card painted is drawn in its 640×480 mode', async () => {
      const { trace, consoleText } = await page.evaluate(() => window.yulecard);
      assert(trace.some((e) => e.kind === 'bios' && e.mode === 0x101 && e.ok),
        'mode 101h was never set');
      assert(!consoleText.includes('BMP'), `the show asked for its picture: ${consoleText}`);
    });

    await step('the corner button and Alt+Enter go full screen and back', async () => {
      const inFullscreen = () => page.evaluate(() => document.fullscreenElement?.id ?? null);
      await page.click('#fullscreen');
      await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: kHangMs });
      assert(await inFullscreen() === 'stage', `${await inFullscreen()} is full screen, not the stage`);
      await page.keyboard.press('Alt+Enter');
      await page.waitForFunction(() => document.fullscreenElement === null, null, { timeout: kHangMs });
    });

    await step('"Play again" starts the show over', async () => {
      await page.click('#again');
      await page.waitForFunction(() => window.yulecard.runs === 2 && window.yulecard.state === 'running',
        null, { timeout: kHangMs });
      assert(await page.isHidden('#end'), 'the end overlay stays');
    });

    await step('the card logs no error and asks the network for nothing', async () => {
      assert(problems.length === 0, problems.join('; '));
    }, { needs: false });
  }

  // A card made for someone: its words and its picture inside, as
  // yulecard-make -o card.html lays them in.
  {
    const step = section('made card: ');
    const made = path.join(profile, 'made-card.html');
    const data = {
      words: Buffer.from('# for Anna\nopening-lead: Joyeux Noël\n').toString('base64'),
      picture: deflateSync(readFileSync(path.join(options.site, '..', '..', 'build-web-tools', 'run',
        'SAPIN640.BMP'))).toString('base64'),
    };
    const start = '<script id="yulecard-card-data" type="application/json">';
    const template = readFileSync(options.card, 'utf8');
    assert(template.split(start).length === 2, 'the card has no one place for its data');
    const at = template.indexOf(start) + start.length;
    writeFileSync(made, template.slice(0, at) + JSON.stringify(data) +
      template.slice(template.indexOf('</script>', at)));
    const url = pathToFileURL(made).href;
    const { page, problems } = await openTab(context, { only: url });
    await step('it opens from disk with its words and picture taken', async () => {
      await loadsToStartOverlay(page, url);
      assert(await page.isHidden('#message'), `it says: ${await page.textContent('#message')}`);
    });
    await step('its own lead text is centred on the screen', async () => {
      assertJoyeuxNoel(await leadTextBox(page));
    });
    await step('it logs no error and asks the network for nothing', async () => {
      assert(problems.length === 0, problems.join('; '));
    }, { needs: false });
    await page.close();

    // Data damaged on its way (cut short, edited by hand): the card still
    // becomes ready, and says what it could not read.
    const damaged = [
      { name: 'a picture that is not base64', data: '{"picture":"no base64 here!"}', says: 'its picture cannot be unpacked' },
      { name: 'a picture that is not deflated', data: `{"picture":"${Buffer.from('a BMP').toString('base64')}"}`,
        says: 'its picture cannot be unpacked' },
      { name: 'words that are not base64', data: '{"words":"%%%"}', says: 'its words are not base64' },
      { name: 'data that is not JSON', data: '{"picture":', says: 'its data is no JSON' },
    ];
    for (const { name, data: text, says } of damaged) {
      await step(`with ${name} it is ready and says so`, async () => {
        const file = path.join(profile, 'damaged-card.html');
        writeFileSync(file, template.slice(0, at) + text + template.slice(template.indexOf('</script>', at)));
        const { page: tab } = await openTab(context, { only: pathToFileURL(file).href });
        try {
          await loadsToStartOverlay(tab, pathToFileURL(file).href);
          const said = await tab.textContent('#message');
          assert(said.startsWith('This card is damaged (') && said.includes(says) &&
            said.endsWith('; it plays what it can of it.'), `it says: ${said}`);
        } finally {
          await tab.close();
        }
      }, { needs: false });
    }

    // The card's own words stand unless a link gives words of its own.
    const withLink = section('made card with a link: ');
    await withLink('the link\'s two lines go over the card\'s words', async () => {
      const { page, problems } = await openTab(context, { only: url });
      try {
        await loadsToStartOverlay(page, `${url}#v=1&opening-lead=Hello%20Anna&opening-lead=and%20Ben`);
        const label = await page.getAttribute('#screen', 'aria-label');
        assert(label.includes('“Hello Anna / and Ben”'), `the screen is described as: ${label}`);
        // Two lines of 10 and 7 characters: from x 120 at y 59 and x 132 at y 69.
        const box = await leadTextBox(page);
        assert(box.left >= 120 && box.left < 128 && box.right < 120 + 80 &&
               box.top >= 59 && box.bottom < 77, `the lead text lies at ${JSON.stringify(box)}`);
        assert(problems.length === 0, problems.join('; '));
      } finally {
        await page.close();
      }
    }, { needs: false });
    await withLink('a link it cannot take leaves the card\'s own words, saying why', async () => {
      const { page, problems } = await openTab(context, { only: url });
      try {
        await loadsToStartOverlay(page, `${url}#v=3`);
        const text = await page.textContent('#message');
        assert(text.includes('version 3, from a newer page') && text.endsWith('it plays this card\'s own words.'),
          `the message says: ${text}`);
        assertJoyeuxNoel(await leadTextBox(page));
        assert(problems.length === 0, problems.join('; '));
      } finally {
        await page.close();
      }
    }, { needs: false });
  }

  // Words from the link: the page's own address with them in its fragment.
  {
    const step = section('link: ');
    for (const { fragment, says } of [
      { fragment: kJoyeuxNoel, says: null },
      { fragment: 'v=1&opening-lead=Prix%3A%205%20%E2%82%AC', says: '"€" cannot be drawn: the card\'s letters are those of a PC' },
      { fragment: 'v=3&opening-lead=Hi', says: 'version 3, from a newer page' },
      { fragment: 'v=1&opening-lead=%E2%82', says: 'not percent-encoded UTF-8' },
      { fragment: 'v=1&greeting=Hi', says: '"greeting" in part 2 of the link is not a key' },
      // A NUL is no end of the words: refused as the desktop refuses it, the rest not lost.
      { fragment: 'v=1&opening-lead=HI%00THERE&opening-text=LOST',
        says: 'part 2 of the link (opening-lead, line 1, column 3): the control character U+0000 cannot be shown' },
    ]) {
      await step(`#${fragment} ${says ? 'plays the original, saying why' : 'plays its words'}`,
        async () => {
          const { page, problems } = await openTab(context);
          try {
            await loadsToStartOverlay(page, `${url}#${fragment}`);
            const text = await page.textContent('#message');
            const label = await page.getAttribute('#screen', 'aria-label');
            if (says) {
              assert(await page.isVisible('#message') && text.includes(says) &&
                     text.endsWith('it plays the original words.'), `the message says: ${text}`);
              assert(label.includes('“...HAPPY AND FINE ...”'), `the screen is described as: ${label}`);
              assertOriginalLead(await leadTextBox(page));
            } else {
              assert(await page.isHidden('#message'), `it says: ${text}`);
              assert(label.includes('“Joyeux Noël”'), `the screen is described as: ${label}`);
              assertJoyeuxNoel(await leadTextBox(page));
            }
            assert(problems.length === 0, problems.join('; '));
          } finally {
            await page.close();
          }
        }, { needs: false });
    }

    await step('a link in Cyrillic letters plays its words', async () => {
      const { page, problems } = await openTab(context);
      try {
        await loadsToStartOverlay(page, `${url}#v=1&opening-lead=${encodeURIComponent('С НОВЫМ ГОДОМ')}`);
        assert(await page.isHidden('#message'), `it says: ${await page.textContent('#message')}`);
        const label = await page.getAttribute('#screen', 'aria-label');
        assert(label.includes('“С НОВЫМ ГОДОМ”'), `the screen is described as: ${label}`);
        assert(problems.length === 0, problems.join('; '));
      } finally {
        await page.close();
      }
    }, { needs: false });

    await step('a new fragment gives the next play its words', async () => {
      const { page, problems } = await openTab(context);
      try {
        await loadsToStartOverlay(page, `${url}#v=3`);
        assert(await page.isVisible('#message'), 'v=3 was taken');
        await page.evaluate((fragment) => { location.hash = fragment; }, kJoyeuxNoel);
        await page.waitForFunction(() => location.hash.length > 3);
        assertJoyeuxNoel(await leadTextBox(page));
        assert(await page.isHidden('#message'), `it still says: ${await page.textContent('#message')}`);
        assert(problems.length === 0, problems.join('; '));
      } finally {
        await page.close();
      }
    }, { needs: false });
  }

  // A phone: 390×844 CSS pixels, touch, its browser's wake lock recorded.
  {
    const step = section('phone: ');
    phone = await chromium.launch({ executablePath: chromiumPath(), headless: true,
      args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking'] });
    const touch = await phone.newContext({
      viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true,
    });
    await touch.addInitScript(() => {
      const calls = [];
      window.wakeLockCalls = calls;
      Object.defineProperty(navigator, 'wakeLock', {
        configurable: true,
        value: {
          request: async (type) => {
            calls.push(`request ${type}`);
            return {
              release: async () => { calls.push('release'); },
              // The browser drops the lock when the page is hidden; the test does it by hand.
              addEventListener: (name, listener) => { if (name === 'release') window.dropWakeLock = listener; },
            };
          },
        },
      });
    });
    const card = pathToFileURL(path.resolve(options.card)).href;
    const { page, problems } = await openTab(touch);
    const layout = () => page.evaluate(() => {
      const box = (element) => {
        const r = element.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom,
                 width: r.width, height: r.height };
      };
      return {
        viewport: { width: innerWidth, height: innerHeight },
        screen: box(document.getElementById('screen')),
        controls: [...document.querySelectorAll('#controls > *, #start-button')].map(
          (element) => ({ id: element.id, ...box(element) })),
        hint: document.getElementById('start-hint').textContent,
      };
    });

    await step('the page and the card fit a phone upright, on its side and a tablet', async () => {
      for (const address of [url, card]) {
        for (const [width, height] of [[390, 844], [844, 390], [768, 1024]]) {
          await page.setViewportSize({ width, height });
          await page.goto(address);
          await page.waitForFunction(() => window.yulecard?.state === 'ready', null, { timeout: 30000 });
          const seen = await layout();
          const where = `${address === url ? 'page' : 'card'} at ${width}×${height}`;
          const { screen } = seen;
          assert(Math.abs(screen.width * 3 - screen.height * 4) <= 4,
            `${where}: the screen is ${screen.width}×${screen.height}, not 4:3`);
          assert(screen.left >= 0 && screen.top >= 0 && screen.right <= width && screen.bottom <= height,
            `${where}: the screen ${JSON.stringify(screen)} does not fit`);
          assert(Math.abs(screen.width - width) < 1 || Math.abs(screen.height - height) < 1,
            `${where}: the screen is ${screen.width}×${screen.height}, filling neither side`);
          if (width < height) assert(Math.abs(screen.width - width) < 1, `${where}: not the full width`);
          for (const control of seen.controls) {
            assert(control.width >= 44 && control.height >= 44,
              `${where}: #${control.id} is ${control.width}×${control.height}, smaller than 44×44`);
            assert(control.left >= 0 && control.top >= 0 && control.right <= width &&
                   control.bottom <= height, `${where}: #${control.id} lies off the screen`);
          }
          assert(seen.hint.startsWith('Tap, click or press a key'), `${where}: the hint says: ${seen.hint}`);
          // A page left while it loads in the background has those loads cut off, which
          // would count as failed requests: the site's are let finish first.
          await page.waitForFunction(() => [undefined, 'done'].includes(window.yulecardProgram?.prefetch), null,
            { timeout: kHangMs });
        }
      }
      await page.setViewportSize({ width: 390, height: 844 });
      await page.goto(url);
      await page.waitForFunction(() => window.yulecard?.state === 'ready', null, { timeout: 30000 });
    });

    await step('a tap starts the show and asks for the screen to stay on', async () => {
      await page.touchscreen.tap(195, 600);
      await page.waitForFunction(() => window.yulecard.state === 'running', null, { timeout: kHangMs });
      await page.waitForFunction(() => window.wakeLockCalls.length > 0, null, { timeout: kHangMs });
      const calls = await page.evaluate(() => window.wakeLockCalls);
      assert(JSON.stringify(calls) === '["request screen"]', `the wake lock saw: ${calls}`);
    });

    await step('held upright, it offers to turn the phone or go full screen, which a tap takes', async () => {
      assert(await page.isVisible('#turn'), 'no offer to turn the phone');
      await page.tap('#turn-full');
      await page.waitForFunction(() => document.fullscreenElement?.id === 'stage', null, { timeout: kHangMs });
      assert(await page.isHidden('#turn'), 'the offer stays in full screen');
      await page.tap('#fullscreen');
      await page.waitForFunction(() => document.fullscreenElement === null, null, { timeout: kHangMs });
      assert(await page.isHidden('#turn'), 'the offer comes back once taken');
    });

    await step('a wake lock the browser drops is asked again when the page is seen', async () => {
      await page.evaluate(() => {
        window.dropWakeLock();
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await page.waitForFunction(() => window.wakeLockCalls.length > 1, null, { timeout: kHangMs });
      const calls = await page.evaluate(() => window.wakeLockCalls);
      assert(JSON.stringify(calls) === '["request screen","request screen"]', `the wake lock saw: ${calls}`);
    });

    await step('a tap on the corner button goes full screen and back', async () => {
      await page.tap('#fullscreen');
      await page.waitForFunction(() => document.fullscreenElement?.id === 'stage', null, { timeout: kHangMs });
      await page.tap('#fullscreen');
      await page.waitForFunction(() => document.fullscreenElement === null, null, { timeout: kHangMs });
      const { runs, state } = await page.evaluate(() => window.yulecard);
      assert(runs === 1 && state === 'running', 'the taps on the button reached the show');
    });

    await step('with no full screen for an element, the stage fills the window and says so', async () => {
      await page.evaluate(() => {
        delete Element.prototype.requestFullscreen;
        delete Element.prototype.webkitRequestFullscreen;
      });
      await page.tap('#fullscreen');
      const filled = await page.evaluate(() => {
        const r = document.getElementById('stage').getBoundingClientRect();
        return { filled: document.getElementById('stage').classList.contains('filled'),
                 box: [r.left, r.top, r.width, r.height], message: document.getElementById('message').textContent };
      });
      assert(filled.filled && JSON.stringify(filled.box) === '[0,0,390,844]',
        `the stage is not the window: ${JSON.stringify(filled)}`);
      assert(filled.message.includes('fills the window'), `the message says: ${filled.message}`);
      await page.tap('#fullscreen');
      assert(!await page.evaluate(() => document.getElementById('stage').classList.contains('filled')),
        'a second tap leaves the stage filling the window');
    });

    await step('a tap during the lights ends the show and lets the screen sleep', async () => {
      // The first check for a key is in the lights, after their first pass.
      await page.waitForFunction(() => window.yulecard.trace.some((e) => e.kind === 'key-check'),
        null, { timeout: 60000, polling: 20 });
      await page.touchscreen.tap(195, 300);
      const tapAt = await page.evaluate(() => performance.now());
      await page.waitForFunction(() => window.yulecard.state === 'ended', null, { timeout: 20000 });
      const { exitCode, trace } = await page.evaluate(() => window.yulecard);
      assert(exitCode === 0, `exit code ${exitCode}`);
      const firstKey = trace.findIndex((e) => e.kind === 'key-check' && e.waiting);
      assert(firstKey > 0 && trace[firstKey].t > tapAt - 50, 'no key check after the tap saw it');
      assert(!trace.some((e) => e.kind === 'key-check' && e.waiting && e.t < tapAt - 50),
        'a key was waiting before the tap');
      assert(trace[trace.length - 1].kind === 'exit', 'no exit after the check');
      const calls = await page.evaluate(() => window.wakeLockCalls);
      assert(calls[calls.length - 1] === 'release', `the wake lock saw: ${calls}`);
    });

    await step('on the phone, a card is made in four steps by touch: a photo dragged and pinched, words, ' +
      'a preview a tap in the lights does not end, sent', async () => {
        await page.goto(url);
        await page.waitForFunction(() => window.yulecard && window.yulecard.state === 'ready', null,
          { timeout: 30000 });
        await openMaker(page, 'photo', { tap: true });
        assert(await page.isVisible('#maker-camera-control') &&
          await page.getAttribute('#maker-camera', 'capture') === 'environment', 'no camera is offered');
        await page.setInputFiles('#maker-photo', { name: 'snow.png', mimeType: 'image/png', buffer: testPhoto() });
        await page.waitForFunction(() => document.getElementById('maker-crop').dataset.shows === 'card' &&
          document.getElementById('maker-crop').getAttribute('aria-label').includes('part of the photo'), null, { timeout: kHangMs });
        if (options['maker-screenshot']) await page.screenshot({ path: options['maker-screenshot'], scale: 'css' });
        await page.selectOption('#maker-place', 'full');
        const cropOf = async () => (await page.getAttribute('#maker-crop', 'aria-label'))
          .match(/ (\d+)×\d+ pixels from (\d+),(\d+)/).slice(1).map(Number);
        const box = await page.locator('#maker-crop').boundingBox();
        const cdp = await page.context().newCDPSession(page);
        const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', {
          type, touchPoints: points.map(([dx, dy], id) => ({ x: centre.x + dx, y: centre.y + dy, id })) });
        // Two fingers apart: nearer; then one finger's drag right and down.
        const [w0] = await cropOf();
        await touch('touchStart', [[-20, 0], [20, 0]]);
        for (const k of [1, 2, 3, 4]) await touch('touchMove', [[-20 - 10 * k, 0], [20 + 10 * k, 0]]);
        await touch('touchEnd', []);
        const before = await cropOf();
        assert(before[0] < w0 * 0.7, `a pinch from 40 to 120 pixels left the crop ${before[0]} wide, from ${w0}`);
        await touch('touchStart', [[0, 0]]);
        for (const k of [1, 2, 3, 4]) await touch('touchMove', [[10 * k, 5 * k]]);
        await touch('touchEnd', []);
        const after = await cropOf();
        assert(after[1] < before[1] && after[2] < before[2],
          `a finger's drag right and down left the crop at ${after}, from ${before}`);
        await page.waitForFunction(() => document.getElementById('maker-crop').dataset.shows === 'card', null,
          { timeout: kHangMs });
        // The drag's quick end leaves a fling, which the next tap only stops, as on any
        // phone: a tap on the title first.
        await page.tap('#maker-title');
        await page.tap('#maker-next');
        await page.tap('input[name="opening"][value="own"]');
        await page.tap('#maker-opening-lead');
        await page.fill('#maker-opening-lead', '5 €');
        const note = await page.textContent('#maker-opening-lead-note');
        assert(note.includes('"€" cannot be drawn'), `the note says: ${note}`);
        await page.fill('#maker-opening-lead', 'Joyeux Noël');
        await page.tap('#maker-title');
        await page.tap('#maker-next');
        await page.waitForFunction(() => window.yulecard.state === 'running', null, { timeout: kHangMs });
        assertJoyeuxNoel(await leadTextBox(page));
        await keepLandedScreens(page);
        await page.tap('#preview-bar [data-part="tree lights"]');
        await page.waitForFunction(() => window.landedScreens.length === 1, null, { timeout: kHangMs });
        await page.touchscreen.tap(195, 420);
        await page.waitForFunction(() => window.yulecard.trace.some((e) => e.kind === 'key-check'), null,
          { timeout: kHangMs });
        const { state, trace } = await page.evaluate(() => window.yulecard);
        assert(state === 'running' && !trace.some((e) => e.kind === 'key-check' && e.waiting),
          `the tap reached the show (${state})`);
        const asked = Date.now();
        await page.tap('#preview-bar [data-part="closing greeting"]');
        await page.waitForFunction(() => window.landedScreens.length === 2, null, { timeout: kHangMs });
        await page.waitForFunction(() => window.yulecard.trace.some((e) => e.kind === 'wait' && e.ms === 800),
          null, { timeout: kHangMs });
        console.log(`     the closing words on the screen ${Date.now() - asked} ms after the tap`);
        await page.tap('#preview-stop');
        await page.waitForFunction(() => !document.getElementById('maker').hidden, null, { timeout: kHangMs });
        await page.tap('#maker-next');
        const [download] = await Promise.all([
          page.waitForEvent('download', { timeout: 60000 }),
          page.tap('[data-kind="html"] .takeaway-save'),
        ]);
        assert(download.suggestedFilename() === 'greeting-card.html', `it saved ${download.suggestedFilename()}`);
      });

    // No text over text or under another box, and every text legible, at a
    // phone's two ways, a tablet's and a laptop's size, on every screen of the page.
    await step('at 390×844, 844×390, 768×1024 and 1366×768 no text stands over another, and each is legible',
      async () => {
        const screens = {
          'the start screen': async () => {
            await page.goto(url);
            await page.waitForFunction(() => window.yulecard?.state === 'ready', null, { timeout: 30000 });
          },
          'the photo step': async () => {
            await openMaker(page, 'photo', { tap: true });
            await page.setInputFiles('#maker-photo', { name: 'snow.png', mimeType: 'image/png', buffer: testPhoto() });
            await page.waitForFunction(() => document.getElementById('maker-crop').dataset.shows === 'card' &&
              document.getElementById('maker-crop').getAttribute('aria-label').includes('part of the photo'), null,
              { timeout: kHangMs });
          },
          'the words step, a text refused': async () => {
            await page.tap('#maker-steps [data-step="words"]');
            await page.tap('input[name="opening"][value="own"]');
            await page.fill('#maker-opening-lead', '5 €');
            await page.tap('#maker-next');
          },
          'the preview playing': async () => {
            await page.fill('#maker-opening-lead', 'Joyeux Noël');
            await page.tap('#maker-steps [data-step="preview"]');
            await page.waitForFunction(() => window.yulecard.state === 'running', null, { timeout: kHangMs });
          },
          'the preview step': async () => {
            await page.tap('#preview-stop');
            await page.waitForFunction(() => !document.getElementById('maker').hidden, null, { timeout: kHangMs });
          },
          'the send step': () => page.tap('#maker-steps [data-step="send"]'),
          'the card playing': async () => {
            await page.tap('#maker-close');
            await page.locator('#start-button:visible, #again:visible').tap();
            await page.waitForFunction(() => window.yulecard.state === 'running', null, { timeout: kHangMs });
          },
        };
        for (const [width, height] of [[390, 844], [844, 390], [768, 1024], [1366, 768]]) {
          await page.setViewportSize({ width, height });
          for (const [where, reach] of Object.entries(screens)) {
            await reach();
            await assertLegible(page, `${where} at ${width}×${height}`);
            if (width === 390) {
              await assertAccessible(page).catch((error) => { throw new Error(`${where}: ${error.message}`); });
            }
          }
        }
      }, { needs: false });

    await step('the phone logs no error', async () => {
      assert(problems.length === 0, problems.join('; '));
    }, { needs: false });
  }
} catch (error) {
  results.push(false);
  console.log(`FAIL the browser: ${error.message.split('\n')[0]}`);
} finally {
  if (context) await context.close();
  if (phone) await phone.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}

const passed = results.filter(Boolean).length;
console.log(`${passed} passed, ${results.length - passed} failed`);
process.exit(results.length - passed === 0 ? 0 : 1);
