// Plays a one-file card in Debian's Chromium, headless, opened from disk: the
// player the package ships must load the card's picture and words into the
// show's memory and run the show, with no error logged. A player that builds
// but breaks at run time (a runtime export its page needs left out) fails here.
//   node tests/package/play_card.mjs CARD.html WORD...   (words the card must carry)
// playwright-core comes from tests/web (npm ci there); Chromium from PATH.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const { chromium } = createRequire(new URL('../web/package.json', import.meta.url))('playwright-core');
const [card, ...words] = process.argv.slice(2);
// Bounds for a hang only: the card is ready and the show under way in a second or two.
const kHangMs = 60000;

const profile = mkdtempSync(path.join(tmpdir(), 'yulecard-card-'));
let context = null;
let failed = null;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
    headless: true,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  await page.goto(pathToFileURL(path.resolve(card)).href);
  const state = () => page.evaluate(() => window.yulecard && window.yulecard.state);
  await page.waitForFunction(() => window.yulecard && window.yulecard.state !== 'loading', null,
    { timeout: kHangMs }).catch(() => {});
  if ((await state()) !== 'ready') {
    throw new Error(`the card is ${await state()}, not ready: ${problems.join('; ') || 'no error logged'}`);
  }
  const inUse = await page.evaluate(() => window.yulecard.cardInUse().words);
  for (const word of words) {
    if (!inUse.includes(word)) throw new Error(`the card's words lack "${word}": ${inUse}`);
  }
  await page.keyboard.press('Enter');
  // The opening lead's 600 ms wait: the show runs on the card's picture and words.
  await page.waitForFunction(
    () => window.yulecard.trace.some((e) => e.kind === 'wait' && e.ms === 600),
    null, { timeout: kHangMs, polling: 20 });
  if (problems.length) throw new Error(problems.join('; '));
  console.log(`the card played in Chromium: ready, its words in use, the show under way`);
} catch (error) {
  failed = error;
} finally {
  if (context) await context.close();
  rmSync(profile, { recursive: true, force: true });
}
if (failed) {
  // One line, whatever the browser said: the package test shows the last.
  console.log(`the card did not play: ${failed.message.replace(/\s*\n\s*/g, ' / ')}`);
  process.exit(1);
}
