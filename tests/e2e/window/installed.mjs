// An installed copy of the application that updates itself: started directly
// (not by WebDriver, whose session would end with the first process) with
// automation allowed and an inspector port, so that the process it restarts into
// (same arguments and environment) can be reached by WebDriver afterwards.
// The restarted process starts while the old one still runs: were the old one
// serving the inspector port, the new one could not take it (WebKit then runs
// without it). So the test holds the port while the old process starts and lets
// go of it before that process can restart (releaseInspector, called when its
// first update request arrives).
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { readdirSync, readlinkSync } from 'node:fs';
import { join } from 'node:path';
import { until } from '../support/wait.mjs';
import { freePort, Session } from './driver.mjs';

/** Processes whose executable is `file`. */
export function processesOf(file) {
  const found = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === file) found.push(Number(pid));
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

/**
 * Starts `executable` in its own process group with its configuration under `home`.
 * Returns {pid, exited (resolves to {code, signal}), stderr() (so far: the process it
 * restarts into writes to the same pipe), inspector (the port WebDriver reaches its
 * successor on), releaseInspector() (lets go of that port; call it before the
 * process can restart)}.
 */
export async function launchInstalled(executable, home) {
  const held = createServer();
  await new Promise((resolve, reject) => {
    held.once('error', reject);
    held.listen(0, '127.0.0.1', resolve);
  });
  const inspector = held.address().port;
  const child = spawn(executable, ['--automation'], {
    detached: true,
    env: {
      ...process.env,
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`,
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  let released = false;
  const releaseInspector = () => {
    if (!released) held.close();
    released = true;
  };
  child.once('exit', releaseInspector);
  return { pid: child.pid, exited, stderr: () => stderr, inspector, releaseInspector };
}

/** A WebDriver session with the application now serving `inspector`; its driver runs in a process group of its own. */
export async function attachDriver(inspector) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, `--target=127.0.0.1:${inspector}`], {
    detached: true,
    stdio: ['ignore', 'ignore', 'ignore'],
  });
  const base = `http://127.0.0.1:${port}`;
  try {
    await until(() => fetch(`${base}/status`).then((r) => r.json()).then((s) => s.value?.ready).catch(() => false), 'the driver');
    const created = await until(
      () =>
        fetch(`${base}/session`, { method: 'POST', body: JSON.stringify({ capabilities: {} }) })
          .then((r) => r.json())
          .then((j) => j.value?.sessionId && j.value)
          .catch(() => false),
      'a session with the restarted application',
    );
    return new Session(base, created.sessionId, driver);
  } catch (error) {
    killGroups(driver.pid);
    throw error;
  }
}

/** Ends the process groups led by `pids` (the application with its web processes, a driver). */
export function killGroups(...pids) {
  for (const pid of pids) {
    try {
      if (pid) process.kill(-pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}
