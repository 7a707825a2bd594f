// A person's first use of the native window: add a quest, tick it, open it, add
// a sub-quest, go back; then a restart of the application finds the same data.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { ENTER, cardTitle, click, projectRoot, settled, startSession, type } from './driver.mjs';

test('add, tick, open, add a sub-quest, go back, and find it all again after a restart', async () => {
  const home = mkdtempSync(join(tmpdir(), 'brimla-window-ui-'));
  const env = { XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') };
  const sessions = [];
  try {
    let session = await startSession({ env });
    sessions.push(session);
    await session.waitFor('return document.body.innerText.includes("No quests")', 15000);
    await settled(session);
    await session.waitFor('return document.querySelector("footer").getAnimations().length === 0');
    // The measures of the home view hold in the window's renderer as well.
    const measures = await session.execute(`
      const box = (css) => { const r = document.querySelector(css).getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; };
      return { main: box("main"), heading: box("h1"), bar: box("footer"), add: box("footer button"),
               font: document.fonts.check('16px "Montserrat Variable"'),
               noQuests: getComputedStyle([...document.querySelectorAll("p")].find((p) => p.textContent === "No quests")).color };`);
    assert.deepEqual(measures.main, [0, 0, 800, 600]);
    assert.deepEqual(measures.heading.slice(1), [24, 250, 40]);
    assert.deepEqual(measures.bar.slice(1), [530, 798, 70]);
    assert.equal(measures.add[3], 50);
    assert.equal(measures.font, true);
    assert.equal(measures.noQuests, 'rgb(244, 244, 245)');

    await click(session, 'footer button');
    await type(session, 'dialog input[name="title"]', 'Water plants' + ENTER);
    await session.waitFor(cardTitle('Water plants'));
    await session.waitFor('return !document.querySelector("dialog").open');

    await click(session, '[data-quest-id] button[aria-label="Mark complete"]');
    await session.waitFor('return document.querySelector(\'[data-quest-id] button[aria-pressed="true"]\') !== null');
    const listed = await session.invoke('get_quests', { props: { filter: 'all' } });
    assert.deepEqual(listed.data.map((q) => [q.title, q.completed]), [['Water plants', true]]);
    const parentId = listed.data[0].id;

    await settled(session);
    await click(session, '[data-quest-id] button:not([aria-label])');
    await session.waitFor(`return location.pathname === "/quests/${parentId}"`);
    await session.waitFor('return document.querySelector("h1")?.textContent === "Water plants"');
    await settled(session);
    await click(session, 'footer button');
    await type(session, 'dialog input[name="title"]', 'Fern' + ENTER);
    await session.waitFor(cardTitle('Fern'));
    await session.waitFor('return document.querySelector("header [role=meter]") !== null');

    await settled(session);
    await click(session, 'button[aria-label="Back"]');
    await session.waitFor('return location.pathname === "/" && document.querySelector("[data-quest-id] [role=meter]") !== null');
    await settled(session);
    await sleep(300); // the bottom bar's slide has ended
    const artifacts = join(projectRoot, 'test-artifacts');
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, 'native-home.png'), Buffer.from(await session.request('GET', '/screenshot'), 'base64'));
    await session.close();
    session.killGroup();

    // A new start of the application on the same configuration directory.
    session = await startSession({ env });
    sessions.push(session);
    await session.waitFor(cardTitle('Water plants'), 15000);
    const again = await session.invoke('get_sub_quests', { questId: parentId });
    assert.deepEqual(again.data.map((q) => [q.title, q.parentId, q.completed]), [['Fern', parentId, false]]);
    const parent = await session.invoke('get_quest', { id: parentId });
    assert.equal(parent.data.title, 'Water plants');
    await session.close();
  } finally {
    for (const session of sessions) session.killGroup();
    rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
});
