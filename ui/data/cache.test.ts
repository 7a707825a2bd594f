// The query cache's policy over the real reads and transport, with a fake host.
import { focusManager, QueryObserver } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fail, installFakeHost, ok, quest, type Reply } from "../test/fakeHost";
import { ensure, questsQuery } from "./queries";
import { createQueryClient } from "./queryClient";

const day = "2025-03-09";
const listCalls = (host: { calls: { cmd: string }[] }) => host.calls.filter((c) => c.cmd === "get_quests").length;

/** Lets every pending promise and zero-delay timer run. */
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  delete window.webkit;
});

/** A subscribed view's observer of the day's list; returns the observer and an unsubscribe. */
function subscribe(client: ReturnType<typeof createQueryClient>) {
  const observer = new QueryObserver(client, questsQuery(day, "all"));
  const unsubscribe = observer.subscribe(() => {});
  return { observer, unsubscribe };
}

describe("cache policy", () => {
  it("ensure returns cached data of any age without a call, and reads a missing entry once", async () => {
    const host = installFakeHost({ get_quests: () => ok([quest("a", "A")]) });
    const client = createQueryClient();
    await ensure(client, questsQuery(day, "all"));
    vi.advanceTimersByTime(60_000);
    await ensure(client, questsQuery(day, "all"));
    expect(listCalls(host)).toBe(1);
  });

  it("ensure does not retry: the failure goes to the loader after one call", async () => {
    const host = installFakeHost({ get_quests: () => fail("Failed to fetch quests") });
    const client = createQueryClient();
    const outcome = ensure(client, questsQuery(day, "all")).catch((e: Error) => e.message);
    await flush();
    expect(await outcome).toBe("Failed to fetch quests");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(listCalls(host)).toBe(1);
  });

  it.each([
    [9_999, 0],
    [10_000, 1],
  ])("a view subscribing %i ms after the read re-reads %i times", async (age, reads) => {
    const host = installFakeHost({ get_quests: () => ok([]) });
    const client = createQueryClient();
    await ensure(client, questsQuery(day, "all"));
    vi.advanceTimersByTime(age);
    const { unsubscribe } = subscribe(client);
    await flush();
    expect(listCalls(host)).toBe(1 + reads);
    unsubscribe();
  });

  it("a refetch abandons the read in flight: the last asked read decides", async () => {
    const answers: ((reply: Reply) => void)[] = [];
    installFakeHost({ get_quests: () => new Promise<Reply>((resolve) => answers.push(resolve)) });
    const client = createQueryClient();
    const { observer, unsubscribe } = subscribe(client);
    await flush();
    answers[0]!(ok([quest("first", "First")]));
    await flush();
    void observer.refetch();
    await flush();
    const last = observer.refetch();
    await flush();
    expect(answers).toHaveLength(3);
    // During the re-reads the view sees the previous data.
    expect(observer.getCurrentResult().data?.map((q) => q.id)).toEqual(["first"]);
    answers[2]!(ok([quest("new", "New")]));
    await last;
    answers[1]!(ok([quest("old", "Old")]));
    await flush();
    expect(observer.getCurrentResult().data?.map((q) => q.id)).toEqual(["new"]);
    unsubscribe();
  });

  it("a failed re-read keeps the previous data, records the failure and retries after 1, 2 and 4 s", async () => {
    let failing = false;
    const host = installFakeHost({ get_quests: () => (failing ? fail("Failed to fetch quests") : ok([quest("a", "A")])) });
    const client = createQueryClient();
    const { observer, unsubscribe } = subscribe(client);
    await flush();
    failing = true;
    void observer.refetch();
    await flush();
    const attempts = [listCalls(host)];
    for (const wait of [1000, 2000, 4000, 8000]) {
      await vi.advanceTimersByTimeAsync(wait);
      attempts.push(listCalls(host));
    }
    expect(attempts).toEqual([2, 3, 4, 5, 5]);
    const result = observer.getCurrentResult();
    expect(result.data?.map((q) => q.id)).toEqual(["a"]);
    expect(result.error?.message).toBe("Failed to fetch quests");
    unsubscribe();
  });

  it("showing the window again re-reads a subscribed entry only once it is stale", async () => {
    const host = installFakeHost({ get_quests: () => ok([]) });
    const client = createQueryClient();
    client.mount();
    const { unsubscribe } = subscribe(client);
    await flush();
    const reads = [listCalls(host)];
    for (const wait of [5_000, 5_000]) {
      vi.advanceTimersByTime(wait);
      focusManager.setFocused(false);
      focusManager.setFocused(true);
      await flush();
      reads.push(listCalls(host));
    }
    expect(reads).toEqual([1, 1, 2]);
    unsubscribe();
    client.unmount();
    focusManager.setFocused(undefined);
  });

  it("keeps an entry five minutes after its last subscriber left", async () => {
    installFakeHost({ get_quests: () => ok([]) });
    const client = createQueryClient();
    const { unsubscribe } = subscribe(client);
    await flush();
    unsubscribe();
    const key = questsQuery(day, "all").queryKey;
    await vi.advanceTimersByTimeAsync(5 * 60 * 1000 - 1);
    expect(client.getQueryCache().find({ queryKey: key })).toBeDefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(client.getQueryCache().find({ queryKey: key })).toBeUndefined();
  });
});
