// The whole self-update cycle in the native window: an installed copy of the
// application (its own directory with the marker) starts against a loopback
// release server that offers a newer build of itself, signed with the test's key;
// it downloads, verifies and installs it, restarts as a new process from the
// installed directory, and, with the server now naming the running version,
// opens the application. The copy is a second build whose update settings point
// at this server (see CMakeLists.txt); runs under Xvfb.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makePackage, minisignKey, startReleaseServer } from '../support/release.mjs';
import { until } from '../support/wait.mjs';
import { attachDriver, killGroups, launchInstalled, processesOf } from './installed.mjs';

const binary = process.env.BRIMLA_UPDATE_CYCLE_BINARY;
const cycleDir = process.env.BRIMLA_UPDATE_CYCLE_DIR;
const artifacts = join(new URL('../../..', import.meta.url).pathname, 'test-artifacts');
const arch = { x64: 'x86_64', arm64: 'aarch64', ia32: 'i686' }[process.arch] ?? process.arch;

test('installs a newer signed build of itself, restarts into it and opens', { skip: !binary && 'no update-cycle build' }, async () => {
  const cycle = JSON.parse(readFileSync(join(cycleDir, 'cycle.json'), 'utf8'));
  const key = minisignKey(cycle.key);
  const home = mkdtempSync(join(tmpdir(), 'brimla-cycle-'));
  let group;
  let driver;
  let server;
  try {
    // The installed copy: its own directory with the marker.
    const installed = join(home, 'opt', 'Brimla');
    mkdirSync(installed, { recursive: true });
    copyFileSync(binary, join(installed, 'brimla'));
    execFileSync('chmod', ['755', join(installed, 'brimla')]);
    writeFileSync(join(installed, '.brimla-bundle'), 'com.brimla.app\n');

    // The newer build: the same executable with one file more, under another top directory.
    const release = join(home, 'release', 'brimla-0.1.7');
    mkdirSync(release, { recursive: true });
    copyFileSync(binary, join(release, 'brimla'));
    execFileSync('chmod', ['755', join(release, 'brimla')]);
    writeFileSync(join(release, '.brimla-bundle'), 'com.brimla.app\n');
    writeFileSync(join(release, 'UPDATED'), '0.1.7\n');
    const pkg = makePackage(join(home, 'release'), 'brimla-0.1.7');

    let offered = '0.1.7';
    let first;
    server = await startReleaseServer({
      ...cycle.tls,
      host: cycle.ip,
      port: cycle.port,
      onRequest: () => first.releaseInspector(),
      routes: {
        '/brimla.json': () => ({
          body: JSON.stringify({
            version: offered,
            pub_date: '2025-03-01T12:00:00Z',
            platforms: { [`linux-${arch}`]: { url: `https://${cycle.ip}:${cycle.port}/brimla.tar.gz`, signature: key.sign(pkg, '0.1.7', `linux-${arch}`) } },
          }),
        }),
        '/brimla.tar.gz': () => {
          // From now on the server names the version that will run.
          offered = '0.1.6';
          return { body: pkg, type: 'application/octet-stream' };
        },
      },
    });

    first = await launchInstalled(join(installed, 'brimla'), home);
    group = first.pid;
    assert.deepEqual(await first.exited, { code: 0, signal: null }, `the old process ends with 0: ${first.stderr()}`);
    assert.equal(readFileSync(join(installed, 'UPDATED'), 'utf8'), '0.1.7\n');
    assert.deepEqual(readdirSync(join(home, 'opt')), ['Brimla'], 'no backup or temporary directory is left');
    const paths = server.requests.map((r) => r.path);
    assert.deepEqual(paths.slice(0, 2), ['/brimla.json', '/brimla.tar.gz']);

    const restarted = await until(() => processesOf(join(installed, 'brimla')).filter((pid) => pid !== first.pid)[0],
      'the restarted process from the installed directory');
    await until(() => server.requests.filter((r) => r.path === '/brimla.json').length >= 2, 'the new version to check again');

    // Reach the new process's page through its inspector port.
    const session = await attachDriver(first.inspector);
    driver = session.driver;
    await session.waitFor('return document.body.innerText.includes("No quests")', 30000);
    const headings = await session.execute('return [...document.querySelectorAll("h2")].map((h) => h.textContent)');
    assert.ok(!headings.some((h) => h === 'Checking for updates...' || h.startsWith('Downloaded ')),
      `the update screen has given way to the application: ${headings}`);
    mkdirSync(artifacts, { recursive: true });
    const shot = await session.request('GET', '/screenshot');
    writeFileSync(join(artifacts, 'window-after-update.png'), Buffer.from(shot, 'base64'));
    assert.ok(processesOf(join(installed, 'brimla')).includes(restarted), 'the restarted process keeps running');
  } finally {
    killGroups(group, driver?.pid);
    await server?.close();
    rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
});
