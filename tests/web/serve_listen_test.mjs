// web/serve.mjs --listen: it serves on the address given, here a loopback
// address other than 127.0.0.1 (so not by chance on its default), says the
// address to open, and refuses what is no ADDRESS:PORT in one line. Ends with
// "N passed, N failed".
//   node tests/web/serve_listen_test.mjs
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const kServe = fileURLToPath(new URL('../../web/serve.mjs', import.meta.url));
const site = mkdtempSync(path.join(tmpdir(), 'yulecard-listen-'));
writeFileSync(path.join(site, 'index.html'), '<p>hello</p>\n');

let passed = 0, failed = 0;
async function check(label, run) {
  try {
    await run();
    ++passed;
    console.log(`ok   serve --listen: ${label}`);
  } catch (error) {
    ++failed;
    console.log(`FAIL serve --listen: ${label}: ${error.message}`);
  }
}

await check('serves on 127.0.0.2 and says so, and not on 127.0.0.1', async () => {
  const server = spawn(process.execPath, [kServe, site, '--listen', '127.0.0.2:0'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    const address = await new Promise((resolve, reject) => {
      let out = '', err = '';
      // A hang bound, never a timed figure.
      const timer = setTimeout(() => reject(new Error(`nothing said in 10 s: ${out}${err}`)), 10000);
      server.stdout.on('data', (chunk) => {
        out += chunk;
        const found = out.match(/^serving (http:\/\/127\.0\.0\.2:(\d+)\/)$/m);
        if (found) {
          clearTimeout(timer);
          resolve({ url: found[1], port: found[2] });
        }
      });
      server.stderr.on('data', (chunk) => { err += chunk; });
      server.on('exit', (code) => reject(new Error(`it ended (${code}): ${out}${err}`)));
    });
    const response = await fetch(address.url, { signal: AbortSignal.timeout(10000) });
    const body = await response.text();
    if (response.status !== 200 || body !== '<p>hello</p>\n') {
      throw new Error(`answered ${response.status}: ${body}`);
    }
    const elsewhere = await fetch(`http://127.0.0.1:${address.port}/`, { signal: AbortSignal.timeout(10000) })
      .then(() => 'answered', () => 'refused');
    if (elsewhere !== 'refused') throw new Error('127.0.0.1 answered too');
  } finally {
    server.kill();
  }
});

for (const given of ['127.0.0.2', '127.0.0.2:99999', 'nowhere:80:1']) {
  await check(`refuses ${given} in one line`, () => {
    const run = spawnSync(process.execPath, [kServe, site, '--listen', given],
      { encoding: 'utf8', timeout: 10000 });
    const lines = run.stderr.trim().split('\n');
    if (run.status !== 2 || lines.length !== 1 || !lines[0].startsWith('serve: --listen takes ADDRESS:PORT')) {
      throw new Error(`exit ${run.status}: ${run.stderr}`);
    }
  });
}

rmSync(site, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
