// A small W3C WebDriver client for the native window: starts WebKitWebDriver on a
// free loopback port and drives the application binary through it.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

export const binary = process.env.BRIMLA_BINARY;
export const projectRoot = process.env.BRIMLA_SOURCE_DIR ?? new URL('../../..', import.meta.url).pathname;

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Starts a driver and a session whose application (`app`, the build's by default) runs with `env`.
export async function startSession({ env = {}, onLaunch = () => {}, app = binary } = {}) {
  const port = await freePort();
  // Its own process group: the application and its web processes end with it.
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    detached: true,
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverLog = '';
  driver.stderr.on('data', (chunk) => (driverLog += chunk));
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      const status = await fetch(`${base}/status`).then((r) => r.json());
      if (status.value?.ready) break;
    } catch {}
    if (i > 100) throw new Error(`driver did not start: ${driverLog}`);
    await sleep(50);
  }
  onLaunch();
  const created = await call(base, 'POST', '/session', {
    capabilities: {
      alwaysMatch: { 'webkitgtk:browserOptions': { binary: app, args: ['--automation'] } },
    },
  });
  const session = new Session(base, created.sessionId, driver);
  return session;
}

async function call(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
  return json.value;
}

export class Session {
  constructor(base, id, driver) {
    this.base = base;
    this.id = id;
    this.driver = driver;
  }
  request(method, path, body) {
    return call(this.base, method, `/session/${this.id}${path}`, body);
  }
  // Runs an async script: the last argument is the callback that receives the result.
  executeAsync(script, args = []) {
    return this.request('POST', '/execute/async', { script, args });
  }
  execute(script, args = []) {
    return this.request('POST', '/execute/sync', { script, args });
  }
  // Sends one command over the page's message handler; resolves to the envelope
  // (the host answers it as JSON text).
  invoke(cmd, args = {}) {
    return this.executeAsync(
      'const done = arguments[arguments.length - 1];' +
        'window.webkit.messageHandlers.brimla.postMessage({cmd: arguments[0], args: arguments[1]})' +
        '.then((text) => done(JSON.parse(text)), (e) => done({thrown: String(e)}));',
      [cmd, args],
    );
  }
  async waitFor(script, timeoutMs = 10000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.execute(script).catch(() => null);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${script}`);
      await sleep(50);
    }
  }
  // Closes the window through the driver; resolves once the driver is gone.
  async close() {
    try {
      await this.request('DELETE', '');
    } finally {
      const exited = new Promise((resolve) => this.driver.once('exit', resolve));
      this.driver.kill('SIGTERM');
      await exited;
    }
  }
  // Ends whatever of the driver's process group is left (web processes can outlive
  // the application for a while, still writing their caches).
  killGroup() {
    try {
      process.kill(-this.driver.pid, 'SIGKILL');
    } catch {
      // nothing left
    }
  }
}

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
export const ENTER = '\uE007';

/** The first element matching `css`, waited for up to 10 s; its WebDriver id. */
export async function find(session, css) {
  await session.waitFor(`return document.querySelector(${JSON.stringify(css)}) !== null`);
  return (await session.request('POST', '/element', { using: 'css selector', value: css }))[ELEMENT];
}

/** Clicks the element once it is the one under its own centre (scrolled into view, no transition or slide covering it). */
export async function click(session, css) {
  await session.waitFor(
    `const el = document.querySelector(${JSON.stringify(css)}); if (!el) return false;
     el.scrollIntoView({ block: "center" });
     const r = el.getBoundingClientRect();
     return el.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));`,
  );
  await session.request('POST', `/element/${await find(session, css)}/click`, {});
}

export async function type(session, css, text) {
  await session.request('POST', `/element/${await find(session, css)}/value`, { text });
}

/** Waits until no view transition runs (where the renderer tells); clicks also wait until nothing covers their element. */
export const settled = (session) => session.waitFor('return !document.activeViewTransition');

/** A script that is true once a card with this title is shown. */
export const cardTitle = (title) =>
  `return [...document.querySelectorAll('[data-quest-id] button')].some((b) => b.textContent === ${JSON.stringify(title)})`;
