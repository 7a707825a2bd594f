// Waiting in end-to-end tests: what another process delivers (console lines,
// events, files, output) is read once it has arrived, never at a moment chosen
// by the test.
import { setTimeout as sleep } from "node:timers/promises";

/**
 * Polls `check` (may be async) until it returns a truthy value, which it returns.
 * After `timeoutMs` fails naming `what` (a text, or a function giving one then,
 * such as what has arrived so far).
 */
export async function until(check, what, timeoutMs = 30_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end)
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${typeof what === "function" ? what() : what}`);
    await sleep(50);
  }
}
