import { afterEach, describe, expect, it, vi } from "vitest";

const queue: { events: { index: number; message: unknown }[]; closed: boolean }[] = [];
const calls: Record<string, unknown>[] = [];
vi.mock("./transport", () => ({
  invoke: vi.fn(async (_cmd: string, args: Record<string, unknown>) => {
    calls.push(args);
    return queue.shift() ?? { events: [], closed: true };
  }),
}));

const { Channel } = await import("./channel");

afterEach(() => {
  queue.length = 0;
  calls.length = 0;
});

describe("Channel", () => {
  it("hands events on in index order, once each, and acknowledges what it saw", async () => {
    queue.push(
      { events: [{ index: 1, message: "b" }, { index: 0, message: "a" }], closed: false },
      { events: [{ index: 1, message: "b" }, { index: 3, message: "d" }], closed: false },
      { events: [{ index: 2, message: "c" }], closed: true },
      { events: [], closed: true },
    );
    const seen: string[] = [];
    const channel = new Channel<string>((m) => seen.push(m));
    await channel.done;
    expect(seen).toEqual(["a", "b", "c", "d"]);
    expect(calls.map((c) => c.after)).toEqual([undefined, 1, 1, 3]);
    expect(JSON.stringify({ onEvent: channel })).toBe(`{"onEvent":"__CHANNEL__:${channel.id}"}`);
  });
});
