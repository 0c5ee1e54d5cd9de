// The page's figures in Debian's Chromium, headless, each load in a fresh
// browser with an empty profile (cold: nothing cached, no code cache):
//   - the one-file card opened from disk, navigation to ready;
//   - the served site (web/serve.mjs), navigation to ready;
//   - the site's GIF of the original card, made by its worker, against real time;
//   - the site's MP4 of the original card (x264 in its workers), against real time.
// Given a second build (the one before), the two take turns, run by run, and
// each figure is printed as both medians and the median of the ratios of
// the pairs, so that a machine whose load drifts still compares them fairly.
//   node bench/page_bench.mjs [--runs N] [--gif-runs N] [--rows card,site,gif,mp4]
//                             BUILD_WEB [BEFORE_BUILD_WEB]
// BUILD_WEB is what web/build writes: its site/ and yulecard-card.html.
// Ready is the page's own "yulecard-ready", timed by the page's clock from
// the start of its navigation.
import { mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

import { serve } from '../web/serve.mjs';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
// playwright-core as the page's test installs it (tests/web/run).
const { chromium } = createRequire(path.join(root, 'tests/web/package.json'))('playwright-core');

const { values: options, positionals } = parseArgs({
  options: {
    runs: { type: 'string', default: '15' },
    'gif-runs': { type: 'string', default: '5' },
    rows: { type: 'string', default: 'card,site,gif,mp4' },
  },
  allowPositionals: true,
});
if (positionals.length < 1 || positionals.length > 2) {
  console.error('usage: node bench/page_bench.mjs [--runs N] [--gif-runs N] [--rows card,site,gif,mp4] ' +
    'BUILD_WEB [BEFORE_BUILD_WEB]');
  process.exit(2);
}
const runs = Number(options.runs);
const gifRuns = Number(options['gif-runs']);
const chromiumPath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();

const builds = [];
for (const folder of positionals) {
  const server = await serve(path.join(folder, 'site'));
  builds.push({
    name: folder,
    site: `http://127.0.0.1:${server.address().port}/`,
    card: pathToFileURL(path.resolve(folder, 'yulecard-card.html')).href,
    server,
  });
}

// A browser of its own for each load, started before the clock does.
async function withFreshBrowser(use) {
  const profile = mkdtempSync(path.join(tmpdir(), 'yulecard-bench-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    viewport: { width: 960, height: 720 },
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    await page.addInitScript(() => {
      document.addEventListener('yulecard-ready', () => { window.readyAt = performance.now(); });
    });
    return await use(page);
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

async function readyMs(url) {
  return withFreshBrowser(async (page) => {
    await page.goto(url);
    await page.waitForFunction(() => window.readyAt !== undefined, null, { timeout: 30000 });
    return page.evaluate(() => window.readyAt);
  });
}

// The site's worker making the original card's GIF or video, as its maker's last step does.
async function takeawaySpeed(url, kind) {
  return withFreshBrowser(async (page) => {
    await page.goto(url);
    await page.waitForFunction(() => window.readyAt !== undefined, null, { timeout: 30000 });
    return page.evaluate((kind) => new Promise((resolve, reject) => {
      const worker = new Worker('takeaway-worker.js');
      worker.onmessage = ({ data }) => {
        if (data.kind === 'ready') {
          const picture = window.yulecard.cardInUse().picture;
          worker.postMessage({ kind, words: '', picture }, [picture.buffer]);
        } else if (data.kind === 'done') {
          resolve(window.yulecard.facts.showMs / data.ms);
        } else if (data.kind === 'failed' || data.kind === 'unavailable') {
          reject(new Error(data.reason));
        }
      };
    }), kind);
  });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Each row with its target and the figure before (the quiet machine's, at
// the end of the session that last changed it).
const rows = [
  { key: 'card', name: 'one-file card, navigation to ready', unit: 'ms', target: 'at most 100 ms',
    earlier: '88.9 ms', count: runs, measure: (build) => readyMs(build.card) },
  { key: 'site', name: 'served site, navigation to ready', unit: 'ms', target: 'at most 60 ms',
    earlier: '75.2 ms', count: runs, measure: (build) => readyMs(build.site) },
  { key: 'gif', name: 'the site\'s GIF of the original card', unit: '× real time', target: 'at least 120×',
    earlier: '78.4×', count: gifRuns, measure: (build) => takeawaySpeed(build.site, 'gif') },
  { key: 'mp4', name: 'the site\'s MP4 of the original card', unit: '× real time', target: 'at least 10×',
    earlier: 'about 45× (the browser\'s own encoder)', count: gifRuns,
    measure: (build) => takeawaySpeed(build.site, 'video') },
];
try {
  for (const row of rows.filter((r) => options.rows.split(',').includes(r.key))) {
    const figures = builds.map(() => []);
    for (let run = 0; run < row.count; ++run) {
      for (let b = 0; b < builds.length; ++b) figures[b].push(await row.measure(builds[b]));
    }
    const shown = figures.map((values, b) => `${builds.length > 1 ? (b ? 'before ' : 'now ') : ''}` +
      `${median(values).toFixed(1)} ${row.unit} (${Math.min(...values).toFixed(1)}–` +
      `${Math.max(...values).toFixed(1)})`);
    let line = `${row.name}: ${shown.join(', ')}`;
    if (builds.length > 1) {
      line += `; now / before ${median(figures[0].map((v, i) => v / figures[1][i])).toFixed(3)}`;
    }
    console.log(`${line} (target: ${row.target}; before: ${row.earlier}; medians of ${row.count} runs)`);
  }
} finally {
  for (const build of builds) build.server.close();
}
