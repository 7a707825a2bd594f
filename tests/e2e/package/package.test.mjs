// The Debian package as a user gets it: built with CPack from the build tree,
// its metadata checked by the desktop's own validators, unpacked into a
// throwaway root and started from there under Xvfb.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { until } from '../support/wait.mjs';
import { startSession } from '../window/driver.mjs';

const buildDir = process.env.BRIMLA_BUILD_DIR;
const run = (command, args, options = {}) => execFileSync(command, args, { encoding: 'utf8', ...options });

function localDay() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

// Starts the unpacked binary with its own config dir; waits for the home view,
// then for `whileRunning` (what the running application still does).
async function startHome(app, home, whileRunning = async () => {}) {
  const session = await startSession({
    app,
    env: { XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') },
  });
  try {
    await session.waitFor('return document.body.innerText.includes("No quests")', 30000);
    // The window carries the class the desktop entry names.
    const windows = run('xdotool', ['search', '--class', '^Brimla$']).trim();
    assert.notEqual(windows, '');
    await whileRunning();
  } finally {
    await session.close().finally(() => session.killGroup());
  }
}

test('the .deb validates, unpacks and starts; cmake --install gives a marked folder', async () => {
  const work = mkdtempSync(join(tmpdir(), 'brimla-package-'));
  try {
    run('cpack', ['-G', 'DEB', '-B', join(work, 'out'), '--config', join(buildDir, 'CPackConfig.cmake')]);
    const debs = readdirSync(join(work, 'out')).filter((name) => name.endsWith('.deb'));
    assert.equal(debs.length, 1, `packages: ${debs}`);
    const deb = join(work, 'out', debs[0]);

    const fields = run('dpkg-deb', ['--field', deb, 'Package', 'Version', 'Depends']);
    assert.match(fields, /^Package: brimla$/m);
    assert.match(fields, /^Version: \d+\.\d+\.\d+$/m);
    // Computed from the linked libraries, not written by hand.
    assert.match(fields, /^Depends: .*libwebkit2gtk-4\.1-0/m);
    assert.match(fields, /libsqlite3-0/);

    const root = join(work, 'root');
    run('dpkg', ['-x', deb, root]);
    const app = join(root, 'usr', 'bin', 'brimla');
    const desktop = join(root, 'usr', 'share', 'applications', 'com.brimla.app.desktop');
    const metainfo = join(root, 'usr', 'share', 'metainfo', 'com.brimla.app.metainfo.xml');
    for (const file of [app, desktop, metainfo, join(root, 'usr/share/icons/hicolor/scalable/apps/com.brimla.app.svg')])
      assert.ok(existsSync(file), file);
    for (const size of [16, 32, 48, 64, 128, 256, 512]) {
      const png = join(root, `usr/share/icons/hicolor/${size}x${size}/apps/com.brimla.app.png`);
      assert.equal(run('identify', ['-format', '%wx%h', png]), `${size}x${size}`);
    }
    // Updates of a packaged copy belong to the package manager: no bundle marker.
    assert.ok(!existsSync(join(root, 'usr', 'bin', '.brimla-bundle')));

    run('desktop-file-validate', [desktop]);
    const entry = readFileSync(desktop, 'utf8');
    for (const line of ['Name=Brimla', 'Comment=Complete your personal quests', 'Categories=Utility;', 'Icon=com.brimla.app', 'StartupWMClass=Brimla'])
      assert.ok(entry.split('\n').includes(line), line);
    run('appstreamcli', ['validate', '--no-net', metainfo]);

    // `cmake --install` instead: a folder of the application's own, marked for self-update.
    const prefix = join(work, 'prefix');
    run('cmake', ['--install', buildDir, '--prefix', prefix]);
    assert.deepEqual(readdirSync(prefix), ['brimla']);
    assert.deepEqual(readdirSync(join(prefix, 'brimla')).sort(), ['.brimla-bundle', 'brimla', 'brimla-update-helper']);
    assert.equal(readFileSync(join(prefix, 'brimla', '.brimla-bundle'), 'utf8'), 'com.brimla.app\n');

    // First start: the home view, and the day's snapshot beside the database,
    // written off the main thread: waited for before the application is closed.
    const home = join(work, 'home');
    const snapshot = join(home, 'config', 'com.brimla.app', 'backups', `brimla-${localDay()}.sqlite`);
    await startHome(app, home, () => until(() => existsSync(snapshot), "the day's snapshot"));
    assert.equal(run('sqlite3', [snapshot, 'PRAGMA integrity_check']).trim(), 'ok');

    // A snapshot that cannot be written does not stop the start.
    const blocked = join(work, 'blocked');
    mkdirSync(join(blocked, 'config', 'com.brimla.app'), { recursive: true });
    writeFileSync(join(blocked, 'config', 'com.brimla.app', 'backups'), 'in the way');
    await startHome(app, blocked);
  } finally {
    rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
});
