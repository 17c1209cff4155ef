'use strict';
// The background server the desktop shell starts: it serves the user interface and its API on
// 127.0.0.1, proves which launch it belongs to, and ends with the shell that started it.
//
// Environment (set by the desktop shell): HOSTNAME, PORT, VEMO_DESKTOP_INSTANCE_ID,
// VEMO_DESKTOP_API_TOKEN, VEMO_WEB_PARENT_PID, VEMO_DESKTOP_COMPILE_CACHE_DIR.
// The token and the environment are never printed: this process's output goes to server.log.

const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const HOST = process.env.HOSTNAME || '127.0.0.1';
const PORT = Number.parseInt(process.env.PORT || '0', 10);
const INSTANCE_ID = process.env.VEMO_DESKTOP_INSTANCE_ID || '';
const API_TOKEN = process.env.VEMO_DESKTOP_API_TOKEN || '';
const PARENT_PID = Number.parseInt(process.env.VEMO_WEB_PARENT_PID || '', 10);
const IDENTITY_PATH = '/api/desktop/identity';
const UI_FILE = path.join(__dirname, 'ui', 'index.html');
const STARTED_AT = new Date();

// A diagnostic line that cannot be written (a full disk, a log the user removed) is dropped: it
// must never end the server. Each line is tried on its own, so logging resumes once there is room.
function log(message) {
  try {
    fs.writeSync(1, `${new Date().toISOString()} [desktop-server] ${message}\n`);
  } catch {
    // dropped
  }
}
// Whatever else writes to the standard streams (the runtime's own warnings) fails quietly too.
for (const stream of [process.stdout, process.stderr]) stream.on('error', () => {});

// Newer runtimes can cache compiled code between launches; older ones simply go without.
try {
  const mod = require('node:module');
  const cacheDir = process.env.VEMO_DESKTOP_COMPILE_CACHE_DIR;
  if (cacheDir && typeof mod.enableCompileCache === 'function') mod.enableCompileCache(cacheDir);
} catch {
  // not available: no cache
}

// Compares digests so that neither the content nor the length of the token leaks through timing.
function tokenMatches(presented) {
  if (!API_TOKEN) return false;
  const a = crypto.createHash('sha256').update(presented).digest();
  const b = crypto.createHash('sha256').update(API_TOKEN).digest();
  return crypto.timingSafeEqual(a, b);
}

function bearerToken(req) {
  const header = req.headers.authorization || '';
  const match = /^Bearer (.+)$/i.exec(header);
  return match ? match[1].trim() : '';
}

function sendJson(res, status, body) {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    'content-type': 'application/json; charset=utf-8',
    'content-length': Buffer.byteLength(text),
    'cache-control': 'no-store',
  });
  res.end(text);
}

let uiCache = null;
function uiPage() {
  if (uiCache === null) uiCache = fs.readFileSync(UI_FILE);
  return uiCache;
}

// Routes of /api/ behind the bearer token; each returns [status, body].
const apiRoutes = {
  'GET /api/health': () => [200, { ok: true }],
  'GET /api/desktop/status': () => [
    200,
    {
      connected: true,
      port: server.address() ? server.address().port : PORT,
      pid: process.pid,
      node: process.version,
      startedAt: STARTED_AT.toISOString(),
      uptimeSeconds: Math.round(process.uptime()),
      parentPid: Number.isFinite(PARENT_PID) ? PARENT_PID : null,
    },
  ],
};

function handle(req, res) {
  const url = new URL(req.url || '/', 'http://localhost');
  const pathname = url.pathname;

  if (pathname === IDENTITY_PATH) {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { allow: 'GET, HEAD' });
      res.end();
      return;
    }
    res.writeHead(204, { 'x-vemo-desktop-instance': INSTANCE_ID, 'cache-control': 'no-store' });
    res.end();
    return;
  }

  if (pathname === '/api' || pathname.startsWith('/api/')) {
    if (!tokenMatches(bearerToken(req))) {
      res.setHeader('www-authenticate', 'Bearer');
      sendJson(res, 401, { error: 'unauthorized' });
      return;
    }
    const route = apiRoutes[`${req.method} ${pathname}`];
    if (!route) {
      sendJson(res, 404, { error: 'not found' });
      return;
    }
    const [status, body] = route(req);
    sendJson(res, status, body);
    return;
  }

  if ((pathname === '/' || pathname === '/index.html') && (req.method === 'GET' || req.method === 'HEAD')) {
    let page;
    try {
      page = uiPage();
    } catch (error) {
      log(`cannot read the user interface: ${error.message}`);
      res.writeHead(500, { 'content-type': 'text/plain; charset=utf-8' });
      res.end('The user interface is missing from this installation.\n');
      return;
    }
    res.writeHead(200, {
      'content-type': 'text/html; charset=utf-8',
      'content-length': page.length,
      'cache-control': 'no-store',
      'x-content-type-options': 'nosniff',
    });
    res.end(req.method === 'HEAD' ? undefined : page);
    return;
  }

  // The page's panel scripts: plain names only, read from the ui folder itself.
  const panel = /^\/ui\/([a-z0-9-]{1,64}\.js)$/.exec(pathname);
  if (panel && (req.method === 'GET' || req.method === 'HEAD')) {
    let script;
    try {
      script = fs.readFileSync(path.join(__dirname, 'ui', panel[1]));
    } catch {
      script = null;
    }
    if (script) {
      res.writeHead(200, {
        'content-type': 'text/javascript; charset=utf-8',
        'content-length': script.length,
        'cache-control': 'no-store',
        'x-content-type-options': 'nosniff',
      });
      res.end(req.method === 'HEAD' ? undefined : script);
      return;
    }
  }

  res.writeHead(404, { 'content-type': 'text/plain; charset=utf-8' });
  res.end('Not found\n');
}

const server = http.createServer(handle);
server.keepAliveTimeout = 5000;

let closing = false;
function shutdown(reason, code = 0) {
  if (closing) return;
  closing = true;
  log(`stopping (${reason})`);
  server.close(() => process.exit(code));
  server.closeIdleConnections();
  // Connections still busy are not waited for long.
  setTimeout(() => {
    server.closeAllConnections();
    process.exit(code);
  }, 1000).unref();
}

process.on('SIGTERM', () => shutdown('SIGTERM'));
process.on('SIGINT', () => shutdown('SIGINT'));

// The desktop shell stops the server at exit, but a shell that is killed cannot: notice its
// absence and go too. The shell is this process's parent, and the kernel gives an orphan a new
// parent the moment the old one ends, so a changed parent pid is the sure sign. Probing the pid
// with kill(pid, 0) is not: it succeeds on a parent that is a zombie nobody has reaped yet, and on
// an unrelated process that got the pid later.
if (Number.isFinite(PARENT_PID) && PARENT_PID > 0) {
  // Started by someone else in the shell's name (a wrapper): that pid is all there is to watch.
  const startedByShell = process.ppid === PARENT_PID;
  const shellGone = () => {
    if (startedByShell) return process.ppid !== PARENT_PID;
    try {
      process.kill(PARENT_PID, 0);
      return false;
    } catch (error) {
      return error.code === 'ESRCH';
    }
  };
  const timer = setInterval(() => {
    if (shellGone()) shutdown(`desktop shell ${PARENT_PID} is gone`);
  }, 1000);
  timer.unref();
}

server.on('error', (error) => {
  log(`cannot listen on ${HOST}:${PORT}: ${error.message}`);
  process.exit(1);
});

server.listen(PORT, HOST, () => {
  const listenedAt = performance.timeOrigin + performance.now();
  const { address, port } = server.address();
  log(`listening on http://${address}:${port}/ (epoch ms ${listenedAt.toFixed(3)})`);
});
