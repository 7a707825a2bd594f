// Card actions on the home list, over the real router, cache, wrappers and
// transport, against a fake host: what is sent, what is re-read, what stays.
import { QueryClientProvider } from "@tanstack/react-query";
import { createMemoryHistory, RouterProvider } from "@tanstack/react-router";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../data/queryClient";
import { createAppRouter } from "../shell/router";
import { fail, installFakeHost, ok, quest, type Answer } from "../test/fakeHost";

const milk = quest("0190a0b0-0000-7000-8000-000000000001", "Buy milk");

async function homeWith(update: Answer, remove: Answer = () => ok(null)) {
  const host = installFakeHost({ get_quests: () => ok([milk]), update_quest: update, delete_quest: remove });
  const queryClient = createQueryClient();
  const router = createAppRouter(queryClient, createMemoryHistory({ initialEntries: ["/"] }));
  render(
    <QueryClientProvider client={queryClient}>
      <RouterProvider router={router} />
    </QueryClientProvider>,
  );
  await act(() => router.load());
  await screen.findByRole("button", { name: "Buy milk" });
  const sent = (cmd: string) => host.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  return { host, sent };
}

afterEach(() => {
  cleanup();
  delete window.webkit;
});

describe("QuestCard", () => {
  it("completes with the opposite of its shown completion, then the list is read again", async () => {
    const { sent } = await homeWith(() => ok({ ...milk, completed: true }));
    fireEvent.click(screen.getByRole("button", { name: "Mark complete" }));
    await waitFor(() => expect(sent("get_quests")).toHaveLength(2));
    expect(sent("update_quest")).toEqual([{ props: { id: milk.id, data: { completed: true } } }]);
  });

  it("sends a second press as it comes, with the same value while the first is out", async () => {
    let answer: (value: ReturnType<typeof ok>) => void = () => {};
    const { sent } = await homeWith(() => new Promise((resolve) => (answer = resolve)));
    const toggle = screen.getByRole("button", { name: "Mark complete" });
    fireEvent.click(toggle);
    fireEvent.click(toggle);
    await waitFor(() => expect(sent("update_quest")).toHaveLength(2));
    expect(sent("update_quest").map((args) => (args.props as { data: unknown }).data)).toEqual([{ completed: true }, { completed: true }]);
    await act(async () => answer(ok({ ...milk, completed: true })));
  });

  it("keeps its look and reads nothing when the toggle fails", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const { sent } = await homeWith(() => fail("Failed to update quest"));
    fireEvent.click(screen.getByRole("button", { name: "Mark complete" }));
    await waitFor(() => expect(logged).toHaveBeenCalled());
    expect(String(logged.mock.calls[0])).toContain("Failed to update quest");
    expect(screen.getByRole("button", { name: "Mark complete" }).getAttribute("aria-pressed")).toBe("false");
    expect(sent("get_quests")).toHaveLength(1);
  });

  it("reads the list again after a delete whose command failed", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    try {
      const { sent } = await homeWith(() => ok(milk), () => fail("Failed to delete quest"));
      fireEvent.pointerDown(screen.getByRole("button", { name: "Hold to delete" }), { button: 0 });
      act(() => vi.advanceTimersByTime(1000));
      await waitFor(() => expect(sent("get_quests")).toHaveLength(2));
      expect(sent("delete_quest")).toEqual([{ props: { id: milk.id } }]);
      expect(await screen.findByRole("button", { name: "Buy milk" })).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});
