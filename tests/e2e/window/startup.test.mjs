// Start and end of the application process: the database bootstrap on first and
// second start, a fatal start, and the exit status when the window is closed.
// Runs under Xvfb (DISPLAY set); drives the binary directly.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { until } from '../support/wait.mjs';
import { binary } from './driver.mjs';

function sqlite(file, sql) {
  return execFileSync('sqlite3', [file, sql], { encoding: 'utf8' }).trim();
}

// Every process group started here; ended before a test removes its directory.
const groups = new Set();

// Ends the application and its web processes, which may outlive it for a while
// still writing their caches, then removes `home`.
function cleanUp(home) {
  for (const group of groups) {
    try {
      process.kill(-group, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  groups.clear();
  rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}

function start(home) {
  const child = spawn(binary, [], {
    detached: true,
    env: {
      ...process.env,
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  groups.add(child.pid);
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  // Its last output may still be on the way when the exit is reported: stderr() is what has arrived.
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return { child, exited, stderr: () => stderr };
}

// Closes the application's window with its Close Window shortcut (real X input).
async function closeWindow(pid) {
  let id = '';
  await until(() => {
    try {
      id = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '^Brimla$'], { encoding: 'utf8' })
        .trim()
        .split('\n')[0];
    } catch {
      id = '';
    }
    return id !== '';
  }, 'the window');
  execFileSync('xdotool', ['windowfocus', '--sync', id, 'key', '--clearmodifiers', 'ctrl+w']);
}

function snapshot(file) {
  return execFileSync('sqlite3', [file, '.dump'], { encoding: 'utf8' });
}

test('first start creates the database, a second start changes nothing, closing exits 0', async () => {
  const home = mkdtempSync(join(tmpdir(), 'brimla-start-'));
  try {
    const file = join(home, 'config', 'com.brimla.app', 'brimla.sqlite');
    const first = start(home);
    await until(() => existsSync(file), 'the database file');
    // The window exists only while the process runs; its closing ends the process.
    await sleep(500);
    await closeWindow(first.child.pid);
    const ended = await first.exited;
    assert.equal(ended.code, 0, first.stderr());

    assert.equal(sqlite(file, 'PRAGMA journal_mode'), 'wal');
    const tables = sqlite(file, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name").split('\n');
    assert.equal(tables.length, 2, `tables: ${tables}`);
    assert.ok(tables.includes('quests'));
    const ledger = tables.find((t) => t !== 'quests');
    assert.equal(sqlite(file, `SELECT count(*) FROM "${ledger}"`), '1');
    const before = snapshot(file);

    const second = start(home);
    await sleep(1500);
    await closeWindow(second.child.pid);
    const again = await second.exited;
    assert.equal(again.code, 0, second.stderr());
    assert.equal(snapshot(file), before);
  } finally {
    cleanUp(home);
  }
});

// The visible window of `pid` whose title matches `name`, once it exists.
async function findWindow(pid, name) {
  let id = '';
  await until(() => {
    try {
      id = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', name], { encoding: 'utf8' })
        .trim()
        .split('\n')[0];
    } catch {
      id = '';
    }
    return id !== '';
  }, `a window named ${name}`);
  return id;
}

test('an unusable configuration directory ends the start with 101, its message on stderr and in a dialog', async () => {
  const home = mkdtempSync(join(tmpdir(), 'brimla-start-'));
  try {
    // The configuration directory would lie below a regular file.
    writeFileSync(join(home, 'config'), 'not a directory');
    const { child, exited, stderr } = start(home);
    let ended = null;
    exited.then((result) => (ended = result));
    // Started from the desktop, the user sees the failure; the process waits for them.
    const dialog = await findWindow(child.pid, '^Brimla could not start$');
    await sleep(300);
    assert.equal(ended, null, 'the process ended before the dialog was dismissed');
    execFileSync('xdotool', ['windowfocus', '--sync', dialog, 'key', '--clearmodifiers', 'Escape']);
    const result = await exited;
    assert.equal(result.code, 101, stderr());
    await until(() => stderr().includes("Couldn't create app config dir"), () => `the cause on stderr: ${stderr()}`);
  } finally {
    cleanUp(home);
  }
});

test('the window opens where and as large as it was left; a missing or broken memory gives the default', async () => {
  const home = mkdtempSync(join(tmpdir(), 'brimla-start-'));
  const geometry = (id) =>
    Object.fromEntries(
      execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { encoding: 'utf8' })
        .trim()
        .split('\n')
        .map((line) => line.split('='))
        .map(([key, value]) => [key, Number(value)]),
    );
  /** Starts the application, waits for its window to have `expected` (some of X, Y, WIDTH, HEIGHT), closes it. */
  async function run(expected) {
    const { child, exited } = start(home);
    const id = await findWindow(child.pid, '^Brimla$');
    let seen = {};
    await until(() => {
      seen = geometry(id);
      return Object.entries(expected).every(([key, value]) => (typeof value === 'function' ? value(seen[key]) : seen[key] === value));
    }, `a window of ${JSON.stringify(expected)} (last ${JSON.stringify(seen)})`);
    return { child, exited, id };
  }
  try {
    const file = join(home, 'config', 'com.brimla.app', 'window-state.json');
    // No memory yet: 800 wide, the page 600 high under the menu bar.
    let window = await run({ WIDTH: 800, HEIGHT: (h) => h > 600 });
    execFileSync('xdotool', ['windowsize', '--sync', window.id, '900', '700', 'windowmove', '--sync', window.id, '120', '80']);
    await until(() => geometry(window.id).WIDTH === 900, 'the resized window');
    await sleep(300);
    await closeWindow(window.child.pid);
    assert.equal((await window.exited).code, 0);
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), { width: 900, height: 700, maximized: false, x: 120, y: 80 });

    window = await run({ WIDTH: 900, HEIGHT: 700, X: 120, Y: 80 });
    await closeWindow(window.child.pid);
    assert.equal((await window.exited).code, 0);

    writeFileSync(file, '{"width": 900, "height": ');
    window = await run({ WIDTH: 800, HEIGHT: (h) => h > 600 });
    await closeWindow(window.child.pid);
    assert.equal((await window.exited).code, 0, 'a broken memory never fails a start');
  } finally {
    cleanUp(home);
  }
});
