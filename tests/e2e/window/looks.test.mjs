// The window follows the desktop's dark-style preference (the GNOME setting,
// here from a settings file of the test's own): the page sees
// prefers-color-scheme dark and draws its dark look; light stays the default.
// Screenshots of the home and the quest view in both looks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { projectRoot, startSession } from './driver.mjs';

for (const [look, background] of [['light', 'rgb(255, 255, 255)'], ['dark', 'rgb(9, 9, 11)']]) {
  test(`the window in the ${look} look`, async () => {
    const home = mkdtempSync(join(tmpdir(), 'brimla-window-look-'));
    const config = join(home, 'config');
    mkdirSync(join(config, 'glib-2.0', 'settings'), { recursive: true });
    writeFileSync(join(config, 'glib-2.0', 'settings', 'keyfile'),
      `[org/gnome/desktop/interface]\ncolor-scheme='${look === 'dark' ? 'prefer-dark' : 'default'}'\n`);
    const session = await startSession({
      env: { XDG_CONFIG_HOME: config, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), GSETTINGS_BACKEND: 'keyfile' },
    });
    const artifacts = join(projectRoot, 'test-artifacts');
    mkdirSync(artifacts, { recursive: true });
    const shot = async (name) =>
      writeFileSync(join(artifacts, `native-${look}-${name}.png`), Buffer.from(await session.request('GET', '/screenshot'), 'base64'));
    try {
      const added = await session.invoke('add_quest', { props: { title: 'Water the plants' } });
      await session.invoke('add_quest', { props: { title: 'Fern', parent_id: added.data.id } });
      await session.execute('location.reload()');
      await session.waitFor('return document.querySelector("[data-quest-id]") !== null', 15000);
      await session.waitFor('return !document.activeViewTransition && document.querySelector("footer").getAnimations().length === 0');
      assert.equal(await session.execute('return matchMedia("(prefers-color-scheme: dark)").matches'), look === 'dark');
      assert.equal(await session.execute('return getComputedStyle(document.body).backgroundColor'), background);
      await shot('home');
      await session.execute(`location.href = "/quests/${added.data.id}"`);
      await session.waitFor('return document.querySelector("h1")?.textContent === "Water the plants" && document.querySelector("[data-quest-id]") !== null', 15000);
      await session.waitFor('return !document.activeViewTransition');
      await shot('quest');
      await session.close();
    } finally {
      session.killGroup();
      rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    }
  });
}
