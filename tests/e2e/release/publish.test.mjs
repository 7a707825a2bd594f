// Publishing a release as a publisher does, and an installed copy updating itself
// from it. scripts/release packs what `cmake --install` puts in the bundle (with
// the tests' copy of the application built as the next version in place of the
// shipped binary, so that the release-mode build is not needed here), signs it with
// the minisign tool and writes the manifest; a loopback HTTPS server serves that
// folder; the installed copy of the current version (`cmake --install`, with the
// tests' copy whose update settings point at that server and key) updates itself
// through the real window and ends running the new binary. Runs under Xvfb.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeMinisignKey, startReleaseServer, trustedComment } from '../support/release.mjs';
import { until } from '../support/wait.mjs';
import { attachDriver, killGroups, launchInstalled, processesOf } from '../window/installed.mjs';

const env = process.env;
const sourceDir = env.BRIMLA_SOURCE_DIR;
const releaseScript = join(sourceDir ?? '', 'scripts', 'release');
const current = env.BRIMLA_CURRENT_VERSION;
const next = env.BRIMLA_NEXT_VERSION;
const platform = `linux-${{ x64: 'x86_64', arm64: 'aarch64', ia32: 'i686' }[process.arch] ?? process.arch}`;
const skip = !env.BRIMLA_UPDATE_CYCLE_NEXT_BINARY && 'no update-cycle build';

/** Runs the release script; its status and output. */
function release(...args) {
  const result = spawnSync('node', [releaseScript, ...args], { encoding: 'utf8' });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

/** What `cmake --install` makes under `prefix`, with `binary` in place of the shipped executable; the bundle directory. */
function install(prefix, binary) {
  execFileSync('cmake', ['--install', env.BRIMLA_BUILD_DIR, '--prefix', prefix], { stdio: ['ignore', 'ignore', 'pipe'] });
  copyFileSync(binary, join(prefix, 'brimla', 'brimla'));
  return join(prefix, 'brimla');
}

test('a published release updates an installed copy, which restarts as the new version', { skip }, async () => {
  const cycle = JSON.parse(readFileSync(join(env.BRIMLA_UPDATE_CYCLE_DIR, 'cycle.json'), 'utf8'));
  const work = mkdtempSync(join(tmpdir(), 'brimla-publish-'));
  let group;
  let driver;
  let server;
  try {
    const installed = install(join(work, 'opt'), env.BRIMLA_UPDATE_CYCLE_BINARY);
    const bundle = install(join(work, 'stage'), env.BRIMLA_UPDATE_CYCLE_NEXT_BINARY);
    const out = join(work, 'site');
    const base = `https://${cycle.ip}:${cycle.port}/`;
    const published = release('publish', '--bundle', bundle, '--version', next, '--key', cycle.key.secretKey,
      '--pubkey', cycle.key.publicKey, '--base-url', base, '--notes', 'Better quests', '--out', out);
    assert.equal(published.status, 0, published.stderr);

    // The folder holds the package, its signature and the manifest, in the forms the updater reads.
    const archive = `brimla-${next}-${platform}.tar.gz`;
    assert.deepEqual(readdirSync(out).sort(), [archive, `${archive}.minisig`, 'brimla.json']);
    const signature = readFileSync(join(out, `${archive}.minisig`), 'utf8');
    assert.equal(signature.split('\n')[2], `trusted comment: ${trustedComment(next, platform)}`);
    const manifest = JSON.parse(readFileSync(join(out, 'brimla.json'), 'utf8'));
    assert.deepEqual(Object.keys(manifest), ['version', 'notes', 'pub_date', 'platforms']);
    assert.equal(manifest.version, next);
    assert.equal(manifest.notes, 'Better quests');
    assert.match(manifest.pub_date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    assert.ok(Math.abs(Date.parse(manifest.pub_date) - Date.now()) < 3_600_000, `published now: ${manifest.pub_date}`);
    assert.deepEqual(manifest.platforms, {
      [platform]: { url: `${base}${archive}`, signature: Buffer.from(signature).toString('base64') },
    });
    // One top directory, brimla/, holding exactly what the installation put in the bundle.
    const entries = execFileSync('tar', ['-tzf', join(out, archive)], { encoding: 'utf8' }).trim().split('\n');
    assert.deepEqual(entries.filter((e) => e !== 'brimla/').map((e) => e.replace(/^brimla\//, '')).sort(), readdirSync(bundle).sort());
    assert.ok(entries.every((e) => e.startsWith('brimla/')), entries.join(' '));
    // An independent check: minisign itself accepts it under the key the application embeds.
    const publicKeyLine = Buffer.from(cycle.key.publicKey, 'base64').toString().split('\n')[1];
    execFileSync('minisign', ['-V', '-q', '-P', publicKeyLine, '-m', join(out, archive)], { stdio: ['ignore', 'ignore', 'pipe'] });

    let first;
    server = await startReleaseServer({ ...cycle.tls, host: cycle.ip, port: cycle.port, root: out,
      onRequest: () => first.releaseInspector() });
    first = await launchInstalled(join(installed, 'brimla'), join(work, 'home'));
    group = first.pid;
    assert.deepEqual(await first.exited, { code: 0, signal: null }, `the old process ends with 0: ${first.stderr()}`);
    assert.ok(readFileSync(join(installed, 'brimla')).equals(readFileSync(env.BRIMLA_UPDATE_CYCLE_NEXT_BINARY)),
      'the installed binary is the published one');
    assert.deepEqual(readdirSync(installed).sort(), readdirSync(bundle).sort());
    assert.deepEqual(readdirSync(join(work, 'opt')), ['brimla'], 'no backup or temporary directory is left');

    await until(() => processesOf(join(installed, 'brimla')).some((pid) => pid !== first.pid),
      'the restarted process from the installed directory');
    const session = await attachDriver(first.inspector);
    driver = session.driver;
    // The new version asks again, finds itself up to date and opens.
    await session.waitFor('return document.body.innerText.includes("No quests")', 30000);
    assert.deepEqual(await session.invoke('plugin:app|version'), { ok: true, data: next });
    assert.deepEqual(server.requests.map((r) => r.path), ['/brimla.json', `/${archive}`, '/brimla.json']);
    const artifacts = join(sourceDir, 'test-artifacts');
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, 'window-after-release.png'), Buffer.from(await session.request('GET', '/screenshot'), 'base64'));
  } finally {
    killGroups(group, driver?.pid);
    await server?.close();
    rmSync(work, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
});

test('publishing refuses what the application would not accept, and leaves no partial release', { skip }, () => {
  const cycle = JSON.parse(readFileSync(join(env.BRIMLA_UPDATE_CYCLE_DIR, 'cycle.json'), 'utf8'));
  const work = mkdtempSync(join(tmpdir(), 'brimla-publish-'));
  try {
    // A small bundle: the refusals concern the release, not the binary in it.
    const bundle = join(work, 'bundle');
    mkdirSync(bundle);
    copyFileSync('/bin/true', join(bundle, 'brimla'));
    writeFileSync(join(bundle, '.brimla-bundle'), 'com.brimla.app\n');
    const stranger = makeMinisignKey(join(work, 'stranger'));
    const good = ['--bundle', bundle, '--version', current, '--key', cycle.key.secretKey, '--pubkey', cycle.key.publicKey,
      '--base-url', 'https://releases.example/brimla/'];
    const withArg = (name, value) => good.map((v, i) => (good[i - 1] === name ? value : v));
    const cases = [
      ['a leading v', withArg('--version', `v${current}`), /not a semantic version/],
      ['no version', withArg('--version', ''), /VERSION is missing/],
      ['a plain http address', withArg('--base-url', 'http://releases.example/'), /must be an https:\/\/ address/],
      ['a key the application does not embed', withArg('--key', stranger.secretKey), /does not verify with the public key the application embeds/],
      ['a missing key file', withArg('--key', join(work, 'nowhere.key')), /does not exist/],
      ['a bundle without the marker', withArg('--bundle', join(work, 'stranger')), /holds no brimla/],
    ];
    for (const [name, args, message] of cases) {
      const out = join(work, 'out');
      const refused = release('publish', ...args, '--out', out);
      assert.equal(refused.status, 2, `${name}: ${refused.stderr}`);
      assert.match(refused.stderr, message, name);
      assert.deepEqual(existsSync(out) ? readdirSync(out) : [], [], `${name}: nothing published`);
    }
    // Without a path: the base URL gains its closing slash.
    const out = join(work, 'out');
    assert.equal(release('publish', ...withArg('--base-url', 'https://releases.example/brimla'), '--out', out).status, 0);
    const manifest = JSON.parse(readFileSync(join(out, 'brimla.json'), 'utf8'));
    assert.equal(manifest.platforms[platform].url, `https://releases.example/brimla/brimla-${current}-${platform}.tar.gz`);
    assert.equal('notes' in manifest, false, 'no notes given, none written');
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});

test('release-key makes a key pair outside the repository and prints the public key as the build embeds it', { skip: !sourceDir && 'no source dir' }, () => {
  const work = mkdtempSync(join(tmpdir(), 'brimla-release-key-'));
  try {
    const secret = join(work, 'keys', 'brimla.key');
    const made = release('key', secret);
    assert.equal(made.status, 0, made.stderr);
    const publicKey = readFileSync(join(work, 'keys', 'brimla.pub')).toString('base64');
    assert.equal(made.stdout.trim().split('\n').at(-1), publicKey);
    assert.equal(statSync(secret).mode & 0o777, 0o600);
    const secretLine = readFileSync(secret, 'utf8').split('\n')[1];
    assert.ok(!made.stdout.includes(secretLine) && !made.stderr.includes(secretLine), 'the secret key is never printed');

    const again = release('key', secret);
    assert.notEqual(again.status, 0, 'an existing key is never overwritten');
    assert.equal(readFileSync(secret, 'utf8').split('\n')[1], secretLine);
    const inside = release('key', join(sourceDir, 'build', 'brimla-test.key'));
    assert.equal(inside.status, 2);
    assert.match(inside.stderr, /inside the repository/);
    assert.ok(!existsSync(join(sourceDir, 'build', 'brimla-test.key')));
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
