// Start-up of the native window: exec -> entry document loaded -> first command
// answered, over several cold-process runs; prints the medians.
// Usage (under X or Xvfb): BRIMLA_BINARY=build/dev/brimla node bench/window.mjs [runs]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startSession } from '../tests/e2e/window/driver.mjs';

const runs = Number(process.argv[2] ?? 7);
const home = mkdtempSync(join(tmpdir(), 'brimla-bench-'));
const env = { XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') };
const samples = { loaded: [], command: [], roundTrip: [] };

for (let i = 0; i <= runs; i++) {
  // The driver starts the application when the session is requested.
  const t0 = { value: 0 };
  const session = await startSession({ env, onLaunch: () => (t0.value = Date.now()) });
  await session.waitFor('return document.readyState === "complete"', 30000);
  const page = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const nav = performance.getEntriesByType('navigation')[0];
    const sent = performance.now();
    window.webkit.messageHandlers.brimla.postMessage({cmd: 'get_quests', args: {props: {filter: 'all'}}})
      .then(() => done({loaded: performance.timeOrigin + nav.loadEventEnd, answered: Date.now(), roundTrip: performance.now() - sent}));`);
  await session.close();
  session.killGroup();
  if (i === 0) continue;  // warm-up: first run fills caches and creates the database
  samples.loaded.push(page.loaded - t0.value);
  samples.command.push(page.answered - t0.value);
  samples.roundTrip.push(page.roundTrip);
}
rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`bench_window: ${runs} runs (median)`);
console.log(`  exec -> page loaded          ${median(samples.loaded).toFixed(0)} ms`);
console.log(`  exec -> first command answer ${median(samples.command).toFixed(0)} ms  (includes WebDriver session set-up)`);
console.log(`  get_quests round trip        ${median(samples.roundTrip).toFixed(2)} ms`);
