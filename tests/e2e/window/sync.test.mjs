// Sync in the native window: set up through the Sync page (opened by its
// shortcut), against a local Radicale; a task another client puts on the server
// appears in the list shown, without a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { cardTitle, click, settled, startSession, type } from './driver.mjs';
import { startRadicale } from '../support/radicale.mjs';

/** Presses Ctrl+Shift+S as real key events. */
async function pressSyncShortcut(session) {
  const keys = ['\uE009', '\uE008', 's'];
  await session.request('POST', '/actions', {
    actions: [
      {
        type: 'key',
        id: 'keyboard',
        actions: [...keys.map((value) => ({ type: 'keyDown', value })), ...keys.reverse().map((value) => ({ type: 'keyUp', value }))],
      },
    ],
  });
}

const textShown = (text) => `return document.body.innerText.includes(${JSON.stringify(text)})`;

test('set up sync through the Sync page; a task from another client appears without a reload', async () => {
  const home = mkdtempSync(join(tmpdir(), 'brimla-window-sync-'));
  const env = { XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') };
  const server = await startRadicale();
  let session;
  try {
    session = await startSession({ env });
    await session.waitFor(textShown('No quests'), 15000);
    await settled(session);
    await click(session, 'footer button');
    await type(session, 'dialog input[name="title"]', 'Made in the window\uE007');
    await session.waitFor(cardTitle('Made in the window'));
    await session.waitFor('return !document.querySelector("dialog").open');
    await settled(session);

    await pressSyncShortcut(session);
    await session.waitFor('return document.querySelector("h1")?.textContent === "Sync"');
    await settled(session);
    await type(session, 'input[name="server"]', server.url);
    await type(session, 'input[name="username"]', server.user);
    await type(session, 'input[name="password"]', server.password);
    await click(session, 'form[aria-label="Account"] button[type="submit"]');
    await session.waitFor('return document.querySelector(\'input[type="radio"][value="new"]\') !== null', 20000);
    await click(session, 'form[aria-label="Collection"] button[type="submit"]');
    await session.waitFor(textShown('1 sent, 0 received, 0 merged'), 30000);

    const status = await session.invoke('sync_status');
    assert.equal(status.ok, true);
    const { collection } = status.data;
    assert.equal(typeof collection, 'string');

    await click(session, 'button[aria-label="Back"]');
    await session.waitFor(cardTitle('Made in the window'), 15000);
    await settled(session);
    const before = await session.execute('return performance.getEntriesByType("navigation").length + ":" + performance.timeOrigin');
    assert.equal(await server.putTask(collection, 'from-elsewhere@example', 'Bought elsewhere'), 201);
    await session.invoke('sync_now');
    await session.waitFor(cardTitle('Bought elsewhere'), 20000);
    const after = await session.execute('return performance.getEntriesByType("navigation").length + ":" + performance.timeOrigin');
    assert.equal(after, before, 'the same document: no reload');
  } finally {
    await session?.close().catch(() => {});
    session?.killGroup();
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
