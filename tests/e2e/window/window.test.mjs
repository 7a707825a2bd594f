// The native window driven through WebKitWebDriver: its settings, the private
// scheme, the command bridge and closing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { binary, projectRoot, startSession } from './driver.mjs';

// Pids of application processes started with `home` in their environment.
function processesOf(home) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const environ = readFileSync(`/proc/${pid}/environ`, 'utf8');
      const exe = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
      if (exe === binary && environ.includes(home)) found.push(Number(pid));
    } catch {}
  }
  return found;
}

test('the window, its documents and its command bridge', async () => {
  const home = mkdtempSync(join(tmpdir(), 'brimla-window-'));
  const session = await startSession({
    env: { XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') },
  });
  try {
    assert.equal(await session.request('GET', '/title'), 'Brimla');
    const rect = await session.request('GET', '/window/rect');
    assert.equal(rect.width, 800);

    await session.waitFor('return document.readyState === "complete"');
    // The page gets the configured inner size; the menu bar sits above it.
    assert.deepEqual(await session.execute('return [window.innerWidth, window.innerHeight]'), [800, 600]);
    assert.ok(rect.height > 600);
    assert.equal(await session.execute('return document.location.origin'), 'brimla://localhost');
    assert.equal(await session.execute('return document.location.protocol'), 'brimla:');
    // The entry document's script and style sheet came from the same scheme and ran.
    await session.waitFor('return document.querySelector("#app")?.childElementCount > 0', 15000);
    assert.ok(await session.execute('return document.styleSheets.length > 0'));

    // A quest command round-trips through the bridge to the database and back.
    const added = await session.invoke('add_quest', { props: { title: 'x' } });
    assert.equal(added.ok, true, JSON.stringify(added));
    assert.equal(added.data.title, 'x');
    const listed = await session.invoke('get_quests', { props: { filter: 'all' } });
    assert.equal(listed.ok, true, JSON.stringify(listed));
    assert.ok(listed.data.some((q) => q.id === added.data.id));

    // Host services answer through the same bridge; refusals carry their exact text.
    const cases = [
      ['plugin:app|version', { ok: true, data: '0.1.6' }],
      ['plugin:app|name', { ok: true, data: 'Brimla' }],
      ['plugin:window|title', { ok: true, data: 'Brimla' }],
      ['plugin:window|set_title', { ok: false, error: 'Command plugin:window|set_title not allowed by ACL' }],
      ['plugin:updater|nope', { ok: false, error: 'Command plugin:updater|nope not allowed by ACL' }],
      ['plugin:menu|new', { ok: false, error: 'Command new not found' }],
      ['nope', { ok: false, error: 'Command nope not found' }],
    ];
    for (const [cmd, expected] of cases) assert.deepEqual(await session.invoke(cmd, {}), expected, cmd);

    // Events emitted by the page come back through a channel, in order.
    const events = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const send = (cmd, args) => window.webkit.messageHandlers.brimla.postMessage({cmd, args}).then(JSON.parse);
      (async () => {
        const id = 4242;
        await send('plugin:event|listen', {event: 'ping', handler: '__CHANNEL__:' + id});
        for (const n of [1, 2, 3]) await send('plugin:event|emit', {event: 'ping', payload: n});
        const batch = await send('plugin:__channel__|fetch', {id});
        done(batch.data.events.map((e) => [e.index, e.message.payload]));
      })().catch((e) => done(String(e)));`);
    assert.deepEqual(events, [[0, 1], [1, 2], [2, 3]]);

    await sleep(500);  // let the first frame settle for the picture
    const artifacts = join(projectRoot, 'test-artifacts');
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, 'native-window.png'), Buffer.from(await session.request('GET', '/screenshot'), 'base64'));

    assert.equal(processesOf(home).length, 1);
  } finally {
    await session.close();
  }
  // Closing the window ends the application.
  for (let i = 0; processesOf(home).length > 0; i++) {
    assert.ok(i < 100, 'the application is still running after its window was closed');
    await sleep(100);
  }
  session.killGroup();
  rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});
