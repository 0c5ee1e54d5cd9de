// web/serve.mjs on files it cannot serve: a file it may not read (403), one that
// cannot be opened (500), names that are no file (404), links that lead out of
// the site (403) and a name with a NUL (400), each answered while the server goes
// on serving. Run as root, the server itself runs as nobody, for whom
// a file of mode 600 is unreadable. Ends with "N passed, N failed".
//   node tests/web/serve_test.mjs
import { execFileSync, spawn } from 'node:child_process';
import {
  chmodSync, copyFileSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const kServe = fileURLToPath(new URL('../../web/serve.mjs', import.meta.url));

// A folder anyone may read, with a copy of the server in it (so that nobody can run it).
const root = mkdtempSync(path.join(tmpdir(), 'yulecard-serve-'));
chmodSync(root, 0o755);
const site = path.join(root, 'site');
mkdirSync(site, { mode: 0o755 });
copyFileSync(kServe, path.join(root, 'serve.mjs'));
chmodSync(path.join(root, 'serve.mjs'), 0o644);
writeFileSync(path.join(site, 'index.html'), '<p>hello</p>\n', { mode: 0o644 });
writeFileSync(path.join(site, 'secret.js'), 'no\n', { mode: 0o600 });
// A socket: a name in the site that no open succeeds on (ENXIO).
const socket = createNetServer();
await new Promise((resolve) => socket.listen(path.join(site, 'broken.data'), resolve));
// Links: one within the site, two that lead out of it (a file, a folder).
symlinkSync('index.html', path.join(site, 'alias.html'));
symlinkSync('/etc/passwd', path.join(site, 'passwd.txt'));
symlinkSync('/etc', path.join(site, 'etc'));
mkdirSync(path.join(site, 'folder.js'), { mode: 0o755 });
execFileSync('mkfifo', ['-m', '644', path.join(site, 'pipe.wasm')]);

// As root, the server drops to nobody; as anyone else, mode 600 keeps the file from a
// process of another user only, so the file is made unreadable to its owner too.
const asRoot = process.getuid() === 0;
if (!asRoot) chmodSync(path.join(site, 'secret.js'), 0o000);
const command = asRoot
  ? ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups', process.execPath]
  : [process.execPath];
const server = spawn(command[0], [...command.slice(1), path.join(root, 'serve.mjs'), site, '0'],
  { stdio: ['ignore', 'pipe', 'pipe'], cwd: root });
let said = '';
server.stderr.on('data', (chunk) => { said += chunk; });
const address = await new Promise((resolve, reject) => {
  let out = '';
  server.stdout.on('data', (chunk) => {
    out += chunk;
    const found = out.match(/serving (http:\/\/\S+)/);
    if (found) resolve(found[1]);
  });
  server.on('exit', (code) => reject(new Error(`the server ended (${code}): ${said}`)));
});

const cases = [
  { name: 'index.html', status: 200, body: '<p>hello</p>\n' },
  { name: 'secret.js', status: 403, says: /secret\.js: .*EACCES|permission denied/i },
  { name: 'index.html', status: 200, body: '<p>hello</p>\n', after: 'a file it may not read' },
  { name: 'broken.data', status: 500, says: /broken\.data: .*ENXIO/ },
  { name: 'alias.html', status: 200, body: '<p>hello</p>\n' },
  { name: 'passwd.txt', status: 403, body: 'outside the site\n' },
  { name: 'etc/passwd', status: 403, body: 'outside the site\n' },
  { name: '%00', status: 400, body: 'bad path\n' },
  { name: 'folder.js', status: 404 },
  { name: 'pipe.wasm', status: 404 },
  { name: 'missing.css', status: 404 },
  { name: 'index.html', status: 200, body: '<p>hello</p>\n', after: 'all of them' },
];

let passed = 0, failed = 0;
for (const c of cases) {
  const label = c.after ? `${c.name} is still served after ${c.after}` : `${c.name} is answered ${c.status}`;
  try {
    const response = await fetch(address + c.name, { signal: AbortSignal.timeout(10000) });
    const body = await response.text();
    if (response.status !== c.status) throw new Error(`answered ${response.status} (${body.trim()})`);
    if (c.body !== undefined && body !== c.body) throw new Error(`the body is ${JSON.stringify(body)}`);
    // The server's line may come after its answer: waited for, up to a hang bound.
    for (const giveUp = Date.now() + 10000; c.says && !c.says.test(said) && Date.now() < giveUp;) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    if (c.says && !c.says.test(said)) throw new Error(`its standard error says ${JSON.stringify(said)}`);
    if (server.exitCode !== null) throw new Error(`the server ended with ${server.exitCode}`);
    ++passed;
    console.log(`ok   serve: ${label}`);
  } catch (error) {
    ++failed;
    console.log(`FAIL serve: ${label}: ${error.message}`);
  }
}
server.kill();
socket.close();
rmSync(root, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
