// A small static web server for the built page, on 127.0.0.1 unless told.
//   node web/serve.mjs [folder] [port]   (port 0 or none: a free one)
//   node web/serve.mjs [folder] --listen ADDRESS:PORT
//       on another address: 0.0.0.0 (or [::]) for a phone on the same
//       network, which it then names the machine's own addresses for
// Prints "serving http://ADDRESS:PORT/" once it listens. A file it cannot
// read is answered 403 (no permission) or 500 (any other failure), said on
// standard error, and the server goes on. Only files inside the site are
// served: a symbolic link that leads out of it is answered 403.
import { createServer } from 'node:http';
import { constants } from 'node:fs';
import { open, readlink, realpath } from 'node:fs/promises';
import { realpathSync } from 'node:fs';
import path from 'node:path';
import { networkInterfaces } from 'node:os';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

// What a failed open or read answers: a name that is not there is not found.
function failureOf(error) {
  if (['ENOENT', 'ENOTDIR', 'ENAMETOOLONG', 'ELOOP'].includes(error.code)) return [404, 'not found\n'];
  if (error.code === 'EACCES' || error.code === 'EPERM') return [403, 'not readable\n'];
  return [500, 'cannot be read\n'];
}

// Where an open file really is: the name the system gives its descriptor, so
// that a link swapped after the open cannot lead elsewhere.
async function placeOf(handle, file) {
  try {
    return await readlink(`/proc/self/fd/${handle.fd}`);
  } catch {
    return realpath(file);
  }
}

export function serve(folder, port = 0, host = '127.0.0.1') {
  const root = path.resolve(folder);
  const realRoot = realpathSync(root);
  const inside = (file, top) => file === top || file.startsWith(top + path.sep);
  const server = createServer(async (request, response) => {
    const reply = (status, text) => {
      response.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' });
      response.end(text);
    };
    if (request.method !== 'GET' && request.method !== 'HEAD') return reply(405, 'GET only\n');
    let relative;
    try {
      relative = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      return reply(400, 'bad path\n');
    }
    // A NUL ends a name for the system: no file has one.
    if (relative.includes('\0')) return reply(400, 'bad path\n');
    if (relative.endsWith('/')) relative += 'index.html';
    const file = path.join(root, relative);
    if (!inside(file, root)) return reply(403, 'outside the site\n');
    // Read whole before the answer starts, so that a failure can still be its status; the
    // site's files are small. Not blocking on a FIFO: it is no file to serve.
    let body;
    try {
      const handle = await open(file, constants.O_RDONLY | constants.O_NONBLOCK);
      try {
        if (!inside(await placeOf(handle, file), realRoot)) return reply(403, 'outside the site\n');
        if ((await handle.stat()).isFile()) body = await handle.readFile();
      } finally {
        await handle.close();
      }
    } catch (error) {
      const [status, text] = failureOf(error);
      if (status !== 404) console.error(`serve: ${relative}: ${error.message}`);
      return reply(status, text);
    }
    if (!body) return reply(404, 'not found\n');
    response.writeHead(200, {
      'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream',
      'Content-Length': body.length,
      'Cache-Control': 'no-cache',
    });
    response.end(request.method === 'HEAD' ? undefined : body);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}

// An address as a URL holds it: an IPv6 one in brackets.
function urlHost(address) {
  return address.includes(':') ? `[${address}]` : address;
}

// ADDRESS:PORT, [IPV6]:PORT; null when it is neither.
function parseListen(text) {
  const found = text.match(/^(?:\[([0-9a-fA-F:.]+)\]|([^:\[\]]+)):(\d{1,5})$/);
  if (!found || Number(found[3]) > 65535) return null;
  return { host: found[1] || found[2], port: Number(found[3]) };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  let parsed;
  try {
    parsed = parseArgs({ options: { listen: { type: 'string' } }, allowPositionals: true });
  } catch (error) {
    console.error(`serve: ${error.message}`);
    process.exit(2);
  }
  const [folderArg, portArg] = parsed.positionals;
  const folder = folderArg || path.join(path.dirname(fileURLToPath(import.meta.url)),
    '..', 'build-web', 'site');
  let where = { host: '127.0.0.1', port: Number(portArg || 0) };
  if (parsed.values.listen !== undefined) {
    where = parseListen(parsed.values.listen);
    if (!where || portArg !== undefined) {
      console.error(`serve: --listen takes ADDRESS:PORT (192.168.1.20:8731, 0.0.0.0:8731, [::]:8731), ` +
        `not ${JSON.stringify(parsed.values.listen)}${portArg !== undefined ? ' beside a port' : ''}`);
      process.exit(2);
    }
  }
  let server;
  try {
    server = await serve(folder, where.port, where.host);
  } catch (error) {
    console.error(`serve: cannot listen on ${urlHost(where.host)}:${where.port}: ${error.message}`);
    process.exit(1);
  }
  const { address, port } = server.address();
  console.log(`serving http://${urlHost(address)}:${port}/`);
  // On every address: the ones a phone on the same network opens.
  if (address === '0.0.0.0' || address === '::') {
    const own = Object.values(networkInterfaces()).flat()
      .filter((i) => !i.internal && (address === '::' || i.family === 'IPv4'))
      .map((i) => `http://${urlHost(i.address)}:${port}/`);
    if (own.length > 0) console.log(`open on a phone on this network: ${own.join(' or ')}`);
  }
}
