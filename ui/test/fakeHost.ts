// A stand-in for the native host behind the real transport: answers commands
// from a table and records what the page sent.
import { vi } from "vitest";

export type Reply = { ok: true; data: unknown } | { ok: false; error: string };
export type Answer = (args: Record<string, unknown>) => Reply | Promise<Reply>;

export interface FakeHost {
  calls: { cmd: string; args: Record<string, unknown> }[];
  answers: Record<string, Answer>;
  /** Makes the bridge itself fail for `cmd`. */
  breaks: Set<string>;
}

export function installFakeHost(answers: Record<string, Answer> = {}): FakeHost {
  const host: FakeHost = { calls: [], answers, breaks: new Set() };
  const postMessage = async ({ cmd, args }: { cmd: string; args: Record<string, unknown> }) => {
    host.calls.push({ cmd, args });
    if (host.breaks.has(cmd)) throw new Error(`bridge down for ${cmd}`);
    const answer = host.answers[cmd];
    // As the native host does: the envelope as JSON text.
    return JSON.stringify(answer ? await answer(args) : fail(`unknown command ${cmd}`));
  };
  vi.stubGlobal("webkit", { messageHandlers: { brimla: { postMessage } } });
  // Offline at start, so the start-up gate opens at once and asks no update service.
  vi.spyOn(window.navigator, "onLine", "get").mockReturnValue(false);
  return host;
}

export const ok = (data: unknown): Reply => ({ ok: true, data });
export const fail = (error: string): Reply => ({ ok: false, error });

export function quest(id: string, title: string, extra: Partial<Record<string, unknown>> = {}) {
  return {
    id,
    title,
    completed: false,
    createdAt: "2025-03-09 10:00:00",
    completedAt: null,
    orderIndex: 0,
    parentId: null,
    hasChildren: false,
    children: [],
    ...extra,
  };
}
