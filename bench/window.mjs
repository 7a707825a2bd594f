// The native window against a bare GTK + WebKitGTK window on a trivial page
// (bare-window, timed at its first painted frame), and its command bridge
// against the devhost's HTTP bridge:
//   exec -> first list painted, with 0 and with 1,000 quests (3 sub-quests each)
//   total PSS of all processes with the 1,000 quests shown
//   get_quests round trip from the page, 1,000 quests, against the devhost
//   the devhost's small answers (add_quest, plugin:app|version)
//   today's get_quests through the devhost on 10,000 and 100,000 quests of
//   history (3 sub-quests each, 50 open) against one pass over the table in the
//   sqlite3 client (SELECT count(*), max(title) FROM quests)
// Starts are counted from each program's own exec (its process's start time),
// not from the WebDriver session request that launches the application.
// Cold processes, runs interleaved (bare, 0, 1,000; devhost, sqlite3), medians.
// Then starts with sync set up against a loopback Radicale and without (paint,
// the list read while the first sync waits on the network, PSS).
// Then the starts again offline, in a network namespace of their own: no update
// check, and the home view kept from the last use may be in the first frame.
// Prints "figure:" lines that scripts/bench gathers into its summary.
// Usage (under X or Xvfb): BRIMLA_BINARY=... BRIMLA_BARE_WINDOW=... BRIMLA_BENCH_FILL=...
//   BRIMLA_DEVHOST=... node bench/window.mjs [runs]
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createConnection, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { startSession } from '../tests/e2e/window/driver.mjs';
import { startRadicale } from '../tests/e2e/support/radicale.mjs';

const runs = /^\d+$/.test(process.argv[2] ?? '') ? Number(process.argv[2]) : 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const SETTLE_MS = 2000;  // before memory is read: let the first frames and caches settle

function makeHome(quests, history = false) {
  const home = mkdtempSync(join(tmpdir(), 'brimla-bench-'));
  const env = { XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') };
  execFileSync(process.env.BRIMLA_BENCH_FILL, [env.XDG_CONFIG_HOME, String(quests), ...(history ? ['history'] : [])]);
  return { home, env, quests, file: join(env.XDG_CONFIG_HOME, 'com.brimla.app', 'brimla.sqlite') };
}

// Every process below `root` (by parent), and `root` itself when asked.
function processTree(root, withRoot) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  const tree = withRoot ? [root] : [];
  const wanted = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of parent) {
      if (wanted.has(ppid) && !wanted.has(pid)) {
        wanted.add(pid);
        tree.push(pid);
        grew = true;
      }
    }
  }
  return tree;
}

// When process `pid` was started, in ms since the epoch (to the kernel's clock
// tick). The kernel counts from boot on a clock of its own: the offset to the
// epoch is taken from processes started here at a known moment.
const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
function sinceBoot(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]) / TICKS_PER_SECOND) * 1000;
}
const BOOT_AT = median(Array.from({ length: 7 }, () => {
  const at = Date.now();
  const child = spawn('sleep', ['1'], { stdio: 'ignore' });
  const offset = at - sinceBoot(child.pid);
  child.kill();
  return offset;
}));
const startedAt = (pid) => BOOT_AT + sinceBoot(pid);

// The application's process among those below the driver.
function appPid(driverPid) {
  const pid = processTree(driverPid, false).find((p) => {
    try { return readFileSync(`/proc/${p}/comm`, 'utf8').trim() === 'brimla'; } catch { return false; }
  });
  if (!pid) throw new Error('no application process below the driver');
  return pid;
}

// Total PSS of `pids` in MiB; `by`, when given, gets each program's share.
function pssMiB(pids, by) {
  let kB = 0;
  for (const pid of pids) {
    try {
      const match = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (!match) continue;
      kB += Number(match[1]);
      if (by) {
        const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
        by[name] = (by[name] ?? 0) + Number(match[1]) / 1024;
      }
    } catch {}
  }
  return kB / 1024;
}

async function bareRun() {
  const t0 = Date.now();
  const child = spawn(process.env.BRIMLA_BARE_WINDOW, [], { detached: true, stdio: ['ignore', 'pipe', 'ignore'] });
  const { painted, loaded } = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const painted = out.match(/painted ([\d.]+) ([\d.]+)/);
      const loaded = out.match(/loaded ([\d.]+)/);
      if (painted && loaded)
        resolve({ painted: { at: Number(painted[1]), sincePageStart: Number(painted[2]) }, loaded: Number(loaded[1]) });
    });
    child.once('exit', () => reject(new Error('bare-window ended before painting')));
  });
  const execAt = startedAt(child.pid);
  await sleep(SETTLE_MS);
  const pssBy = {};
  const pss = pssMiB(processTree(child.pid, true), pssBy);
  process.kill(-child.pid, 'SIGKILL');
  return { painted: painted.at - execAt, sincePageStart: painted.sincePageStart, loaded: loaded - execAt, pss, pssBy,
           sinceSpawn: painted.at - t0 };
}

// 11 get_quests of every quest from the page, as the client transport makes
// them (the reply is JSON text, parsed in the page); ms each. `whileSync`: not
// before a sync runs (or, where none is set up, not before the time a first
// sync would start), then also whether it still ran after them.
async function roundTrips(session, quests, whileSync = false) {
  const result = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const send = async (cmd, args) => JSON.parse(await window.webkit.messageHandlers.brimla.postMessage({cmd, args}));
    const status = async () => (await send('sync_status', {})).data ?? {};
    (async () => {
      // A first sync starts about a second after the paint.
      for (const start = performance.now(); ${whileSync};) {
        const sync = await status();
        if (sync.configured ? sync.running : performance.now() - start > 1100) break;
        if (performance.now() - start > 10000) throw new Error('no sync ran within 10 s');
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      const times = [];
      for (let i = 0; i < 11; i++) {
        const sent = performance.now();
        const reply = await send('get_quests', {props: {filter: 'all'}});
        if (!reply.ok || reply.data.length !== ${quests}) throw new Error('unexpected reply');
        times.push(performance.now() - sent);
      }
      done({times, syncAfter: (await status()).running === true});
    })().catch((e) => done(String(e)));`);
  if (typeof result === 'string') throw new Error(`round trips: ${result}`);
  return whileSync ? result : result.times;
}

// One cold start of the application on `home`; the list counts as painted at
// the first frame after `marker` is in the page, or, when the entry document
// carried it (the home view the page kept), at the page's first frame.
// `keepView`: stay until the page has kept its home view for the next start.
// `early`: the round trips soon after the paint, while a configured sync runs
// (see roundTrips).
// `after(session)`: runs last, before the window closes.
async function appRun({ env, quests }, withRoundTrips, keepView = false, { early = false, after } = {}) {
  const t0 = { value: 0 };
  const session = await startSession({ env, onLaunch: () => (t0.value = Date.now()) });
  try {
    const marker = quests === 0 ? 'No quests' : 'Bench quest';
    const page = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const marker = arguments[0];
      let first = true;
      // Where the page's time went, from its navigation start.
      const timeline = () => {
        const nav = performance.getEntriesByType('navigation')[0];
        const fcp = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
        return {document: nav?.responseEnd, interactive: nav?.domInteractive, fcp: fcp?.startTime};
      };
      // The marker where it shows: in the page's own view, or in the kept view the
      // entry document carried unless that is still hidden (online, until the
      // update check has answered).
      const shows = () => {
        const kept = document.getElementById('first-view');
        return document.getElementById('app')?.textContent.includes(marker) ||
          (kept !== null && kept.style.display !== 'none' && kept.textContent.includes(marker));
      };
      const look = () => {
        if (shows()) {
          const already = first;
          requestAnimationFrame(async () => {
            const now = performance.now();
            const entry = already ? await fetch('/').then((r) => r.text()) : '';
            const frame = performance.getEntriesByName('first-frame')[0]?.startTime;
            // Online, the kept view shows from the frame after the update check answered.
            const shown = navigator.onLine ? performance.getEntriesByName('first-view-shown')[0]?.startTime : frame;
            const inDocument = entry.includes('id="first-view"') && entry.includes(marker) && shown !== undefined;
            const at = inDocument ? shown : now;
            done({painted: performance.timeOrigin + at, sincePageStart: at, already: already && !inDocument, timeline: timeline(), online: navigator.onLine});
          });
        } else {
          first = false;
          requestAnimationFrame(look);
        }
      };
      look();`, [marker]);
    // From the application's own exec: a WebDriver session takes ~0.3 s to set up
    // around it, which the bare window does not pay.
    const result = { painted: page.painted - startedAt(appPid(session.driver.pid)), sincePageStart: page.sincePageStart,
                     already: page.already, timeline: page.timeline, online: page.online, sinceSession: page.painted - t0.value };
    if (keepView) {
      const kept = join(env.XDG_CONFIG_HOME, 'com.brimla.app', 'home-snapshot.json');
      for (const end = Date.now() + 15000; !existsSync(kept) && Date.now() < end;) await sleep(50);
    }
    if (withRoundTrips && early) result.roundTrips = await roundTrips(session, quests, true);
    if (withRoundTrips) {
      await sleep(SETTLE_MS);
      result.pssBy = {};
      result.pss = pssMiB(processTree(session.driver.pid, false), result.pssBy);
      if (!early) result.roundTrips = await roundTrips(session, quests);
    }
    if (after) await after(session);
    return result;
  } finally {
    await session.close().catch(() => {});
    session.killGroup();
  }
}

// Runs `use(call, pid)` against a devhost on `env`; call(cmd, args) -> { ms, value }.
async function withDevhost(env, use) {
  const child = spawn(process.env.BRIMLA_DEVHOST, ['--token', 'bench'], {
    detached: true,
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  try {
    const origin = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (chunk) => {
        out += chunk;
        const match = out.match(/(http:\/\/127\.0\.0\.1:\d+)\//);
        if (match) resolve(match[1]);
      });
      child.once('exit', () => reject(new Error('devhost ended before serving')));
    });
    return await use(async (cmd, args) => {
      const sent = performance.now();
      const response = await fetch(`${origin}/__ipc/${encodeURIComponent(cmd)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: 'Bearer bench' },
        body: JSON.stringify(args),
      });
      const value = JSON.parse(await response.text());
      if (response.status !== 200) throw new Error(`${cmd}: HTTP ${response.status}`);
      return { ms: performance.now() - sent, value };
    }, child.pid);
  } finally {
    process.kill(-child.pid, 'SIGKILL');
  }
}

function devhost({ env, quests }) {
  return withDevhost(env, async (call) => {
    const times = { list: [], add: [], version: [] };
    for (let i = 0; i < 11; i++) {
      const { ms, value } = await call('get_quests', { props: { filter: 'all' } });
      if (value.length !== quests) throw new Error('unexpected list');
      times.list.push(ms);
    }
    for (let i = 0; i < 21; i++) {
      times.version.push((await call('plugin:app|version', {})).ms);
      times.add.push((await call('add_quest', { props: { title: `Small answer ${i}` } })).ms);
    }
    return times;
  });
}

// CPU time of every thread of process `pid` so far, in ms.
function cpuMs(pid) {
  let ns = 0;
  for (const task of readdirSync(`/proc/${pid}/task`))
    ns += Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
  return ns / 1e6;
}

// One pass over the table in the sqlite3 client: its own timer (wall, and user
// + system) of the second run in one process; the first warms the client's
// cache as the devhost's is. `mapped` reads the file mapped, as Brimla's
// connections do, where the plain client copies each page.
function plainPass(file, mapped = false) {
  const pass = 'SELECT count(*), max(title) FROM quests;\n';
  const out = execFileSync('sqlite3', [file], {
    input: `${mapped ? 'PRAGMA mmap_size = 268435456;\n' : ''}.timer on\n${pass}${pass}`,
    encoding: 'utf8',
  });
  const runs = [...out.matchAll(/Run Time: real ([\d.]+) user ([\d.]+) sys ([\d.]+)/g)];
  if (runs.length !== 2) throw new Error(`sqlite3: ${out}`);
  const [, real, user, sys] = runs[1].map(Number);
  return { ms: real * 1000, cpu: (user + sys) * 1000 };
}

// Today's list of a history file through the devhost against the plain pass,
// copied and mapped, in turns; wall time and CPU time (the devhost's threads,
// the client's own).
function historyPairs(home, rounds) {
  return withDevhost(home.env, async (call, pid) => {
    const series = () => ({ ms: [], cpu: [] });
    const push = (into, { ms, cpu }) => {
      into.ms.push(ms);
      into.cpu.push(cpu);
    };
    const ours = series(), passes = { plain: series(), mapped: series() }, ratios = { plain: series(), mapped: series() };
    await call('get_quests', { props: { filter: 'all' } });
    for (let i = 0; i < rounds; i++) {
      const before = cpuMs(pid);
      const { ms, value } = await call('get_quests', { props: { filter: 'all' } });
      const cpu = cpuMs(pid) - before;
      if (value.length !== 50) throw new Error(`unexpected list of ${value.length}`);
      push(ours, { ms, cpu });
      for (const kind of ['plain', 'mapped']) {
        const pass = plainPass(home.file, kind === 'mapped');
        push(passes[kind], pass);
        push(ratios[kind], { ms: ms / pass.ms, cpu: cpu / pass.cpu });
      }
    }
    const medians = (xs) => ({ ms: median(xs.ms), cpu: median(xs.cpu) });
    return { ours: medians(ours), plain: medians(passes.plain), ratio: medians(ratios.plain),
             mapped: medians(passes.mapped), mappedRatio: medians(ratios.mapped) };
  });
}

// A D-Bus session of its own (no service activation) with gnome-keyring's
// Secret Service on it, its login keyring made and unlocked: the sync password
// set up through the devhost is there for the window's starts, as on a desktop.
async function privateKeyring() {
  const dir = mkdtempSync(join(tmpdir(), 'brimla-bench-keyring-'));
  const address = `unix:path=${join(dir, 'bus')}`;
  writeFileSync(join(dir, 'bus.conf'),
    '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" ' +
    '"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n<busconfig><type>session</type>' +
    `<listen>${address}</listen><auth>EXTERNAL</auth><policy context="default">` +
    '<allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n');
  const bus = spawn('dbus-daemon', ['--nofork', `--config-file=${join(dir, 'bus.conf')}`], { stdio: 'ignore' });
  mkdirSync(join(dir, 'run'), { mode: 0o700 });
  const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: { PATH: process.env.PATH, DBUS_SESSION_BUS_ADDRESS: address, HOME: dir,
           XDG_DATA_HOME: join(dir, 'data'), XDG_RUNTIME_DIR: join(dir, 'run') },
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  keyring.stdin.end('bench');  // the login keyring's password, then end of input
  const stop = () => {
    keyring.kill();
    bus.kill();
    rmSync(dir, { recursive: true, force: true });
  };
  for (const end = Date.now() + 20000; ; await sleep(50)) {
    const owner = spawnSync('dbus-send', [`--bus=${address}`, '--print-reply', '--dest=org.freedesktop.DBus',
      '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { encoding: 'utf8' });
    if (/boolean true/.test(owner.stdout)) return { address, stop };
    if (Date.now() > end) {
      stop();
      throw new Error('no Secret Service on the private bus within 20 s');
    }
  }
}

// A loopback proxy in front of the CalDAV server that holds back every chunk of
// its answers `delay.ms`: a sync that waits on the network.
async function slowProxy(port, delay) {
  const server = createServer((client) => {
    const upstream = createConnection(port, '127.0.0.1');
    const later = (f) => setTimeout(f, delay.ms);
    client.on('data', (data) => upstream.write(data));
    client.on('end', () => upstream.end());
    upstream.on('data', (data) => later(() => client.write(data)));
    upstream.on('end', () => later(() => client.end()));
    for (const [a, b] of [[client, upstream], [upstream, client]]) a.on('error', () => b.destroy());
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// Starts with sync configured against a loopback Radicale and without, in
// turns, both on the same private session bus: the paint, the list read right
// after it (while the first sync waits on the network), and the memory. Every
// configured start must finish a sync of its own. 250 quests with 3 sub-quests
// each, 1,000 in all: Radicale takes about a minute to take in the first upload
// of those (each PUT costs more as its collection grows), 4,000 would take ten.
const SYNCED = 250;
async function syncPass(rounds) {
  const keyring = await privateKeyring();
  const server = await startRadicale();
  const delay = { ms: 0 };
  const proxy = await slowProxy(new URL(server.url).port, delay);
  const synced = makeHome(SYNCED), plain = makeHome(SYNCED);
  for (const home of [synced, plain]) home.env.DBUS_SESSION_BUS_ADDRESS = keyring.address;
  try {
    let last = await withDevhost(synced.env, async (call) => {
      await call('sync_connect', { props: { url: proxy.url, username: server.user, password: server.password } });
      await call('sync_use', { props: { collection: 'new' } });
      const { value } = await call('sync_now', {});
      if (value.passwordInMemory || value.lastError || !value.lastSyncedAt)
        throw new Error(`sync set-up: ${JSON.stringify(value)}`);
      return value.lastSyncedAt;
    });
    delay.ms = 1000;
    const syncedOnce = async (session) => {
      for (const end = Date.now() + 30000; ; await sleep(100)) {
        const { data } = await session.invoke('sync_status');
        if (data.lastError) throw new Error(`sync: ${data.lastError}`);
        if (!data.running && data.lastSyncedAt && data.lastSyncedAt !== last) return (last = data.lastSyncedAt);
        if (Date.now() > end) throw new Error('no sync within 30 s of the start');
      }
    };
    for (const home of [synced, plain]) await appRun(home, false, true);
    const samples = { painted: { synced: [], plain: [] }, list: { synced: [], plain: [] }, pss: { synced: [], plain: [] }, busy: 0 };
    for (let i = 0; i < rounds; i++) {
      for (const [name, home] of [['plain', plain], ['synced', synced]]) {
        const run = await appRun(home, true, false, { early: true, after: name === 'synced' ? syncedOnce : undefined });
        samples.painted[name].push(run.painted);
        samples.list[name].push(median(run.roundTrips.times));
        samples.pss[name].push(run.pss);
        if (name === 'synced') samples.busy += run.roundTrips.syncAfter;
      }
    }
    return { ...samples, delay: delay.ms };
  } finally {
    proxy.close();
    await server.stop();
    keyring.stop();
    for (const { home } of [synced, plain]) rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

// The offline pass: this script again in a network namespace of its own with
// only loopback, where the window starts offline (no update check; the home view
// it kept may be in its first frame). Starts only.
const offline = process.env.BRIMLA_BENCH_PASS === 'offline';
const homes = [makeHome(0), makeHome(1000)];
const samples = { bare: [], bareLoaded: [], bareSpawn: [], emptySession: [], fullSession: [], barePss: [], barePssBy: [], empty: [], full: [], fullPss: [], fullPssBy: [], roundTrip: [], fullUnkept: [], already: 0, page: { bare: [], empty: [], full: [] }, timeline: { empty: [], full: [] } };
// Warm-up: the first start of each home creates its web storage and keeps its
// home view, as a person's last use would have; the file cache fills.
await bareRun();
for (const home of homes) await appRun(home, false, true);
for (let i = 0; i < runs; i++) {
  const bare = await bareRun();
  samples.bare.push(bare.painted);
  samples.bareLoaded.push(bare.loaded);
  samples.bareSpawn.push(bare.sinceSpawn);
  samples.page.bare.push(bare.sincePageStart);
  samples.barePss.push(bare.pss);
  samples.barePssBy.push(bare.pssBy);
  const empty = await appRun(homes[0], false);
  samples.empty.push(empty.painted);
  samples.page.empty.push(empty.sincePageStart);
  samples.timeline.empty.push(empty.timeline);
  samples.emptySession.push(empty.sinceSession);
  const full = await appRun(homes[1], !offline);
  if (empty.online === offline || full.online === offline) throw new Error(`a start was ${offline ? 'online' : 'offline'}`);
  if (offline) {
    // The same start without the kept view: what it gains.
    const kept = join(homes[1].env.XDG_CONFIG_HOME, 'com.brimla.app', 'home-snapshot.json');
    const copy = readFileSync(kept);
    rmSync(kept);
    samples.fullUnkept.push((await appRun(homes[1], false)).painted);
    writeFileSync(kept, copy, { mode: 0o600 });
  }
  samples.full.push(full.painted);
  samples.page.full.push(full.sincePageStart);
  samples.timeline.full.push(full.timeline);
  samples.fullSession.push(full.sinceSession);
  samples.already += empty.already + full.already;
  if (offline) continue;
  samples.fullPss.push(full.pss);
  samples.fullPssBy.push(full.pssBy);
  samples.roundTrip.push(median(full.roundTrips));
}
if (offline) {
  for (const { home } of homes) rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  const bare = median(samples.bare);
  for (const [name, label, goal] of [['empty', '0 quests', '<= 1.10x'], ['full', '1,000 quests', '<= 1.20x']])
    console.log(`figure: exec -> list painted offline, ${label} | ${median(samples[name]).toFixed(1)} ms | ` +
      `bare window's first frame ${bare.toFixed(0)} ms = ${(median(samples[name]) / bare).toFixed(2)}x | ${goal}`);
  console.log(`  offline, 1,000 quests without the kept view: ${median(samples.fullUnkept).toFixed(0)} ms`);
  if (samples.already > 0) console.log(`  (offline: ${samples.already} of ${2 * runs} starts painted before the page could be watched)`);
  process.exit(0);
}
const http = await devhost(homes[1]);
const history = [];
for (const size of [10000, 100000]) {
  const home = makeHome(size, true);
  history.push({ size, ...(await historyPairs(home, 2 * runs + 1)) });
  homes.push(home);
}
for (const { home } of homes) rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
let sync;
try {
  sync = await syncPass(runs);
} catch (error) {
  sync = { error };
  process.exitCode = 1;
}

const bare = median(samples.bare);
const row = (name, ours, base, unit, goal) =>
  console.log(`figure: ${name} | ${ours.toFixed(unit === 'MiB' ? 0 : 1)} ${unit} | ${base} | ${goal}`);
const ratio = (a, b) => `${(a / b).toFixed(2)}x`;
const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
console.log(`bench_window: ${runs} runs each, interleaved (medians); load average ${load()}`);
row('exec -> list painted, 0 quests', median(samples.empty), `bare window's first frame ${bare.toFixed(0)} ms = ${ratio(median(samples.empty), bare)}`, 'ms', '<= 1.10x');
row('exec -> list painted, 1,000 quests', median(samples.full), `bare window's first frame ${bare.toFixed(0)} ms = ${ratio(median(samples.full), bare)}`, 'ms', '<= 1.20x');
row('total PSS, 1,000 quests shown', median(samples.fullPss), `bare window ${median(samples.barePss).toFixed(0)} MiB = ${ratio(median(samples.fullPss), median(samples.barePss))}`, 'MiB', '<= 1.10x');
const [small, large] = history;
row('get_quests today, 100,000 of history, devhost', large.ours.cpu, `sqlite3 one pass ${large.plain.cpu.toFixed(1)} ms = ${large.ratio.cpu.toFixed(2)}x (paired, CPU); ` +
  `mapped as ours ${large.mapped.cpu.toFixed(1)} ms = ${large.mappedRatio.cpu.toFixed(2)}x; ` +
  `10,000 -> 100,000: x${(large.ours.cpu / small.ours.cpu).toFixed(1)} (pass x${(large.plain.cpu / small.plain.cpu).toFixed(1)})`, 'ms CPU', '<= 2x, linear');
row('get_quests round trip, window, 1,000 x 3', median(samples.roundTrip), `devhost HTTP ${median(http.list).toFixed(1)} ms = ${ratio(median(samples.roundTrip), median(http.list))}`, 'ms', '<= 1.5x');
row('devhost small answer, add_quest', median(http.add), `plugin:app|version ${median(http.version).toFixed(1)} ms`, 'ms', '<= 2 ms');
const byProgram = (starts) => [...new Set(starts.flatMap(Object.keys))].sort()
  .map((name) => `${name} ${median(starts.map((by) => by[name] ?? 0)).toFixed(0)}`).join(', ');
console.log(`  PSS by program, MiB: bare window: ${byProgram(samples.barePssBy)}; 1,000 quests: ${byProgram(samples.fullPssBy)}`);
// The part of the start that is the page's own: from its navigation start to the paint.
const page = (name) => median(samples.page[name]).toFixed(0);
console.log(`  page's navigation start -> painted: bare window ${page('bare')} ms, 0 quests ${page('empty')} ms, 1,000 quests ${page('full')} ms`);
for (const [name, label] of [['empty', '0 quests'], ['full', '1,000 quests']]) {
  const at = (key) => {
    const values = samples.timeline[name].map((t) => t[key]).filter((v) => typeof v === 'number');
    return values.length ? `${median(values).toFixed(0)} ms` : '-';
  };
  console.log(`  ${label}, from navigation start: entry document ${at('document')}, ` +
    `DOM interactive ${at('interactive')}, first contentful paint ${at('fcp')}, list painted ${page(name)} ms`);
}
console.log(`  counted from the spawn of the bare window and from the WebDriver session request: bare window ` +
  `${median(samples.bareSpawn).toFixed(0)} ms, 0 quests ${median(samples.emptySession).toFixed(0)} ms, 1,000 quests ${median(samples.fullSession).toFixed(0)} ms`);
console.log(`  bare window: exec -> load-finished ${median(samples.bareLoaded).toFixed(0)} ms, exec -> first frame ${bare.toFixed(0)} ms`);
for (const { size, ours, plain, ratio: r, mapped, mappedRatio: m } of history)
  console.log(`  history, ${size.toLocaleString('en')}: devhost ${ours.cpu.toFixed(1)} ms CPU, ${ours.ms.toFixed(1)} ms wall; ` +
    `sqlite3 one pass ${plain.cpu.toFixed(1)} ms CPU, ${plain.ms.toFixed(1)} ms wall = ${r.cpu.toFixed(2)}x CPU, ${r.ms.toFixed(2)}x wall (paired); ` +
    `with the file mapped ${mapped.cpu.toFixed(1)} ms CPU = ${m.cpu.toFixed(2)}x`);
if (sync.error) console.log(`  sync configured: not measured (${sync.error.message})`);
else {
  const pair = (name) => [median(sync[name].synced), median(sync[name].plain)];
  const [painted, paintedPlain] = pair('painted'), [list, listPlain] = pair('list'), [pss, pssPlain] = pair('pss');
  row('exec -> list painted, 250 x 4 quests, sync set up', painted, `without sync ${paintedPlain.toFixed(0)} ms = ${ratio(painted, paintedPlain)}`, 'ms', 'within noise');
  row('get_quests while a sync waits, 250 x 4', list, `without sync ${listPlain.toFixed(1)} ms = ${ratio(list, listPlain)}`, 'ms', 'within noise');
  console.log(`  sync set up (loopback Radicale, answers held ${sync.delay} ms each; same private session bus both ways): ` +
    `PSS ${pss.toFixed(0)} MiB against ${pssPlain.toFixed(0)} MiB; the sync still ran after the reads in ${sync.busy} of ${runs} starts`);
}
if (samples.already > 0)
  console.log(`  (${samples.already} of ${2 * runs} starts had the list painted before the page could be watched: those figures are upper bounds)`);

// The same starts offline: a network namespace needs root (or user namespaces).
const pass = spawnSync('unshare', ['--net', 'sh', '-c', 'ip link set lo up && exec "$0" "$@"', process.execPath,
  fileURLToPath(import.meta.url), String(runs)], { env: { ...process.env, BRIMLA_BENCH_PASS: 'offline' }, stdio: 'inherit' });
if (pass.status !== 0) console.log('  offline starts: not measured (no network namespace of its own could be made)');
