// The shell over the real router, cache, wrappers and transport, with a fake host.
import { QueryClientProvider } from "@tanstack/react-query";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { today } from "../data/days";
import { createQueryClient } from "../data/queryClient";
import { fail, installFakeHost, ok, quest, type FakeHost } from "../test/fakeHost";
import { createAppRouter, readAhead } from "./router";
import { useReloadShortcut } from "./useReloadShortcut";

const milk = quest("0190a0b0-0000-7000-8000-000000000001", "Buy milk");
const bread = quest("0190a0b0-0000-7000-8000-000000000002", "Bake bread", { completed: true });

function standardHost(): FakeHost {
  return installFakeHost({
    get_quests: () => ok([milk, bread]),
    get_quest: ({ id }) => (id === milk.id ? ok(milk) : fail("Failed to fetch quest")),
    get_sub_quests: () => ok([quest("s1", "Find a shop", { parentId: milk.id })]),
  });
}

async function start(path: string, { ahead = false } = {}) {
  const queryClient = createQueryClient();
  const router = createAppRouter(queryClient, createMemoryHistory({ initialEntries: [path] }));
  if (ahead) readAhead(router, queryClient);
  render(
    <QueryClientProvider client={queryClient}>
      <RouterProvider router={router} />
    </QueryClientProvider>,
  );
  await act(() => router.load());
  return { router, queryClient };
}

afterEach(() => {
  cleanup();
  delete window.webkit;
});

describe("routes", () => {
  it("fills in the default filter and shows today's list", async () => {
    const host = standardHost();
    const { router } = await start("/");
    expect(router.state.location.href).toBe("/?filter=all");
    expect(await screen.findByRole("button", { name: "Buy milk" })).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(today());
    const rows = screen.getAllByRole("group").filter((g) => g.hasAttribute("data-quest-id"));
    expect(rows.map((row) => row.getAttribute("aria-label"))).toEqual(["Buy milk", "Bake bread"]);
    expect(host.calls.filter((c) => c.cmd === "get_quests")).toEqual([
      { cmd: "get_quests", args: { props: { date: today(), filter: "all" } } },
    ]);
  });

  it("shares one cache entry between today mode and today's explicit date", async () => {
    const host = standardHost();
    const { router } = await start("/?filter=all");
    await act(() => router.navigate({ to: "/", search: { filter: "all", date: today() } }));
    expect(router.state.location.search).toEqual({ filter: "all", date: today() });
    expect(host.calls.filter((c) => c.cmd === "get_quests")).toHaveLength(1);
  });

  it("sends nothing when navigating to the location already shown", async () => {
    const host = standardHost();
    const { router } = await start("/?filter=pending");
    const before = host.calls.length;
    await act(() => router.navigate({ to: "/", search: { filter: "pending" } }));
    expect(host.calls.length).toBe(before);
  });

  it("shows a quest's title and its sub-quests", async () => {
    const host = standardHost();
    await start(`/quests/${milk.id}`);
    expect((await screen.findByRole("heading", { level: 1 })).textContent).toBe("Buy milk");
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Sub Quests");
    expect(screen.getByRole("button", { name: "Find a shop" })).toBeTruthy();
    expect(host.calls.map((c) => c.cmd)).toEqual(["get_quest", "get_sub_quests"]);
  });

  it("goes back to the list from the detail view with a fresh cache", async () => {
    const host = standardHost();
    const { router, queryClient } = await start("/?filter=all");
    await act(() => router.navigate({ to: "/quests/$questId", params: { questId: milk.id } }));
    await screen.findByRole("heading", { name: "Buy milk" });
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    await screen.findByRole("button", { name: "Bake bread" });
    expect(router.state.location.href).toBe("/?filter=all");
    expect(host.calls.filter((c) => c.cmd === "get_quests")).toHaveLength(2);
    // Read afresh, and the quest left behind is not read again.
    expect(host.calls.map((c) => c.cmd)).toEqual(["get_quests", "get_quest", "get_sub_quests", "get_quests"]);
    expect(queryClient.getQueryCache().findAll({ queryKey: ["quest"], predicate: (q) => q.state.data !== undefined })).toEqual([]);
  });

  it("goes to the list from a detail view opened first", async () => {
    standardHost();
    const { router } = await start(`/quests/${milk.id}`);
    fireEvent.click(await screen.findByRole("button", { name: "Back" }));
    await screen.findByRole("button", { name: "Buy milk" });
    expect(router.state.location.href).toBe("/?filter=all");
  });

  it("shows Error in the list area when the list fails to draw, and the rest of the view stays", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeHost({ get_quests: () => ok([quest("q1", { broken: true } as unknown as string)]) });
    await start("/");
    expect(await screen.findByText("Error")).toBeTruthy();
    expect(screen.queryByText("No quests")).toBeNull();
    expect(screen.getByRole("button", { name: "Add" })).toBeTruthy();
  });

  it("shows Not Found for an unknown location", async () => {
    standardHost();
    await start("/nowhere");
    expect(await screen.findByText("Not Found")).toBeTruthy();
  });
});

describe("error panel", () => {
  it.each([
    ["a filter outside the three values", "/?filter=done", "filter"],
    ["a quest that does not exist", "/quests/missing", "Failed to fetch quest"],
  ])("replaces the view for %s and toggles the message", async (_name, path, message) => {
    standardHost();
    await start(path);
    expect(await screen.findByText("Something went wrong!")).toBeTruthy();
    expect(screen.queryByText(message, { exact: false })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show Error" }));
    expect(screen.getByText(message, { exact: false })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Hide Error" }));
    expect(screen.queryByText(message, { exact: false })).toBeNull();
  });

  it("shows the home list's command error when its loader fails", async () => {
    installFakeHost({ get_quests: () => fail("Failed to fetch quests") });
    await start("/");
    fireEvent.click(await screen.findByRole("button", { name: "Show Error" }));
    expect(screen.getByText("Failed to fetch quests")).toBeTruthy();
  });
});

describe("reload shortcut", () => {
  function Probe({ reload }: { reload: () => void }) {
    useReloadShortcut(reload);
    return <input aria-label="field" />;
  }

  it.each([
    ["Command+R", { code: "KeyR", metaKey: true }, 1],
    ["Ctrl+R", { code: "KeyR", ctrlKey: true }, 1],
    ["Command+Shift+R", { code: "KeyR", metaKey: true, shiftKey: true }, 1],
    ["R on another layout's key position", { code: "KeyR", key: "p", metaKey: true }, 1],
    ["plain R", { code: "KeyR" }, 0],
    ["Command+T", { code: "KeyT", metaKey: true }, 0],
  ])("%s", (_name, init, times) => {
    const reload = vi.fn();
    render(<Probe reload={reload} />);
    fireEvent.keyDown(screen.getByLabelText("field"), init);
    expect(reload).toHaveBeenCalledTimes(times);
  });
});

describe("reading ahead", () => {
  it.each([
    ["/", { date: today(), filter: "all" }],
    ["/?filter=pending&date=2025-01-02", { date: "2025-01-02", filter: "pending" }],
  ])("the home loader joins the list read begun before React on %s", async (path, props) => {
    const host = standardHost();
    await start(path, { ahead: true });
    expect(await screen.findByRole("button", { name: "Buy milk" })).toBeTruthy();
    expect(host.calls.filter((c) => c.cmd === "get_quests")).toEqual([{ cmd: "get_quests", args: { props } }]);
  });

  it("reads nothing ahead for another view", () => {
    const host = standardHost();
    const queryClient = createQueryClient();
    readAhead(createAppRouter(queryClient, createMemoryHistory({ initialEntries: [`/quests/${milk.id}`] })), queryClient);
    expect(host.calls).toEqual([]);
  });
});
