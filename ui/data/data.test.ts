// The client layer over the real wrappers and transport, against a fake host.
import { afterEach, describe, expect, it } from "vitest";
import { commands } from "../../client/bindings";
import { fail, installFakeHost, ok, quest } from "../test/fakeHost";
import { formatDay } from "./days";
import { fetchQuest, fetchQuests, fetchSubQuests } from "./reads";
import { retryDelay } from "./queryClient";
import { createQuest, removeQuest, renameQuest, saveQuestsOrder, setQuestCompleted } from "./writes";

afterEach(() => {
  delete window.webkit;
});

describe("wrappers", () => {
  it.each([
    ["a command error", fail("Failed to fetch quest"), { status: "error", error: "Failed to fetch quest" }],
    ["a value", ok(quest("q1", "Buy milk")), { status: "ok", data: quest("q1", "Buy milk") }],
  ])("resolve %s to a tagged result", async (_name, reply, expected) => {
    installFakeHost({ get_quest: () => reply });
    await expect(commands.getQuest("q1")).resolves.toEqual(expected);
  });

  it.each([
    ["deleteQuest", () => commands.deleteQuest({ id: "q1" }), "delete_quest"],
    ["updateQuestsOrder", () => commands.updateQuestsOrder({ ids: [] }), "update_quests_order"],
  ])("%s resolves to ok with data null", async (_name, call, cmd) => {
    installFakeHost({ [cmd]: () => ok(null) });
    await expect(call()).resolves.toEqual({ status: "ok", data: null });
  });

  it("reject when the bridge itself fails", async () => {
    const host = installFakeHost();
    host.breaks.add("get_quest");
    await expect(commands.getQuest("q1")).rejects.toThrow("bridge down for get_quest");
  });
});

describe("reads", () => {
  it("send their arguments under the catalogue's keys", async () => {
    const host = installFakeHost({ get_quests: () => ok([]), get_quest: () => ok(quest("q1", "a")), get_sub_quests: () => ok([]) });
    await fetchQuests("2025-03-09", "pending");
    await fetchQuest("q1");
    await fetchSubQuests("q1");
    expect(host.calls).toEqual([
      { cmd: "get_quests", args: { props: { date: "2025-03-09", filter: "pending" } } },
      { cmd: "get_quest", args: { id: "q1" } },
      { cmd: "get_sub_quests", args: { questId: "q1" } },
    ]);
  });

  it("fail with the command's error text as message", async () => {
    installFakeHost({ get_sub_quests: () => fail("Failed to fetch sub quests") });
    const error = await fetchSubQuests("q1").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe("Failed to fetch sub quests");
  });

  it("pass a bridge failure through unchanged", async () => {
    const host = installFakeHost();
    host.breaks.add("get_quests");
    await expect(fetchQuests("2025-03-09", "all")).rejects.toThrow("bridge down for get_quests");
  });
});

describe("writes", () => {
  it.each([
    ["createQuest, top level, title untrimmed", () => createQuest({ title: "  Buy milk " }), "add_quest", { title: "  Buy milk ", parent_id: null }],
    ["createQuest under a parent", () => createQuest({ title: "Milk", parentId: "p1" }), "add_quest", { title: "Milk", parent_id: "p1" }],
    ["removeQuest", () => removeQuest({ questId: "q1" }), "delete_quest", { id: "q1" }],
    ["setQuestCompleted", () => setQuestCompleted({ questId: "q1", completed: true }), "update_quest", { id: "q1", data: { completed: true } }],
    ["reopening", () => setQuestCompleted({ questId: "q1", completed: false }), "update_quest", { id: "q1", data: { completed: false } }],
    ["renameQuest", () => renameQuest({ questId: "q1", title: " New " }), "update_quest", { id: "q1", data: { title: " New " } }],
    ["saveQuestsOrder", () => saveQuestsOrder({ ids: ["b", "a"] }), "update_quests_order", { ids: ["b", "a"] }],
  ])("%s sends exactly its props", async (_name, call, cmd, props) => {
    const host = installFakeHost({ [cmd]: () => ok(cmd === "update_quest" ? quest("q1", "x") : null) });
    await call();
    expect(host.calls).toEqual([{ cmd, args: { props } }]);
  });

  it.each([
    ["createQuest", () => createQuest({ title: "x" }), "add_quest"],
    ["removeQuest", () => removeQuest({ questId: "q1" }), "delete_quest"],
  ])("%s swallows a command error", async (_name, call, cmd) => {
    installFakeHost({ [cmd]: () => fail("Failed") });
    await expect(call()).resolves.toBeUndefined();
  });

  it.each([
    ["setQuestCompleted", () => setQuestCompleted({ questId: "q1", completed: true }), "update_quest"],
    ["renameQuest", () => renameQuest({ questId: "q1", title: "t" }), "update_quest"],
    ["saveQuestsOrder", () => saveQuestsOrder({ ids: [] }), "update_quests_order"],
  ])("%s fails with the command's error text", async (_name, call, cmd) => {
    installFakeHost({ [cmd]: () => fail("Failed to update quest") });
    await expect(call()).rejects.toThrow("Failed to update quest");
  });

  it("createQuest lets a bridge failure through", async () => {
    const host = installFakeHost();
    host.breaks.add("add_quest");
    await expect(createQuest({ title: "x" })).rejects.toThrow("bridge down");
  });
});

describe("cache policy helpers", () => {
  it("waits 1, 2, 4 ... seconds between retries, at most 30", () => {
    expect([0, 1, 2, 3, 4, 5, 10].map(retryDelay)).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
  });

  it.each([
    [new Date(2025, 2, 9, 23, 59), "2025-03-09"],
    [new Date(2024, 11, 31, 0, 0), "2024-12-31"],
    [new Date(987, 0, 1), "0987-01-01"],
  ])("formats %s as a local day", (date, day) => {
    expect(formatDay(date)).toBe(day);
  });
});
