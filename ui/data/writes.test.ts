// The one way a view runs a write: announce and re-read, or log and tell.
import { afterEach, describe, expect, it, vi } from "vitest";
import { fail, installFakeHost, ok } from "../test/fakeHost";
import { createQuest, removeQuest, runWrite, setQuestCompleted, type WriteNotices } from "./writes";

afterEach(() => {
  delete window.webkit;
});

function notices() {
  const told: string[] = [];
  const sink: WriteNotices = { announce: (text) => void told.push(`said: ${text}`), failed: (text) => void told.push(`failed: ${text}`) };
  return { told, sink };
}

describe("runWrite", () => {
  it.each([
    ["a stored change", () => setQuestCompleted({ questId: "q1", completed: true }), { update_quest: () => ok({ id: "q1" }) },
      { returned: true, reread: 1, told: ["said: done"], logged: 0 }],
    ["a command error raised", () => setQuestCompleted({ questId: "q1", completed: true }), { update_quest: () => fail("Failed to update quest") },
      { returned: false, reread: 0, told: ["failed: Could not: Failed to update quest"], logged: 1 }],
    ["a bridge failure", () => createQuest({ title: "x" }), { broken: "add_quest" },
      { returned: false, reread: 0, told: ["failed: Could not: bridge down for add_quest"], logged: 1 }],
  ] as const)("%s", async (_name, call, answers, expected) => {
    const { broken, ...rest } = answers as Record<string, unknown>;
    const host = installFakeHost(rest as Parameters<typeof installFakeHost>[0]);
    if (typeof broken === "string") host.breaks.add(broken);
    const { told, sink } = notices();
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const reread = vi.fn();
    const outcome = await runWrite(sink, { run: call as () => Promise<unknown>, failure: "Could not", done: () => "done", reread });
    expect(outcome.returned).toBe(expected.returned);
    expect(reread).toHaveBeenCalledTimes(expected.reread);
    expect(told).toEqual(expected.told);
    expect(logged).toHaveBeenCalledTimes(expected.logged);
  });

  it("tells a command error that the call swallows, then carries on as after success, unannounced", async () => {
    installFakeHost({ delete_quest: () => fail("Failed to delete quest") });
    const { told, sink } = notices();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const reread = vi.fn();
    const outcome = await runWrite(sink, {
      run: (refused) => removeQuest({ questId: "q1" }, refused),
      failure: 'Could not delete "Milk"',
      done: () => "Deleted: Milk",
      reread,
    });
    expect(outcome).toEqual({ returned: true, value: undefined });
    expect(reread).toHaveBeenCalledOnce();
    expect(told).toEqual(['failed: Could not delete "Milk": Failed to delete quest']);
  });

  it("waits for a re-read that returns a promise", async () => {
    installFakeHost({ add_quest: () => ok({ id: "q1" }) });
    let reread = false;
    await runWrite(notices().sink, {
      run: () => createQuest({ title: "x" }),
      failure: "Could not",
      reread: () => new Promise<void>((resolve) => setTimeout(() => resolve(void (reread = true)), 5)),
    });
    expect(reread).toBe(true);
  });
});
