// The start-up gate and the update flow over the real transport and channel, with a fake host.
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fail, installFakeHost, ok, type FakeHost } from "../test/fakeHost";
import { StartupGate } from "./StartupGate";
import entryDocument from "../index.html?raw";
import { startUpdateFlow, startupUpdate, type StartupUpdate } from "./updateFlow";

const update = {
  rid: 7,
  currentVersion: "0.1.6",
  version: "0.2.0",
  date: "2025-03-01T12:00:00Z",
  body: "Better quests",
  rawJson: { version: "v0.2.0" },
};

/** A host that offers `found` and, on download, queues `events` on the page's channel. */
function updatingHost(found: unknown, events: unknown[], install = ok(null)): FakeHost {
  let queued: { index: number; message: unknown }[] = [];
  let closed = false;
  return installFakeHost({
    "plugin:updater|check": () => ok(found),
    "plugin:updater|download_and_install": () => {
      queued = events.map((message, index) => ({ index, message }));
      closed = true;
      return install;
    },
    "plugin:__channel__|fetch": async ({ after }) => {
      // Like the host: a fetch with nothing queued waits a little before answering.
      if (!closed) await new Promise((resolve) => setTimeout(resolve, 5));
      const rest = queued.filter((e) => after === undefined || e.index > (after as number));
      return ok({ events: rest, closed });
    },
    "plugin:process|restart": () => ok(null),
  });
}

let connected = false;
function online(value: boolean) {
  connected = value;
}

let log: string[];
let errors: unknown[];

beforeEach(() => {
  log = [];
  errors = [];
  vi.spyOn(console, "log").mockImplementation((line: string) => void log.push(line));
  vi.spyOn(console, "error").mockImplementation((error: unknown) => void errors.push(error));
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete window.webkit;
  delete window.brimlaStart;
  document.body.innerHTML = "";
});

/** Draws the gate over `update`, by default a flow begun now from the connectivity set with `online`. */
function start(update: StartupUpdate = startUpdateFlow(connected)) {
  render(
    <StartupGate update={update}>
      <p>the application</p>
    </StartupGate>,
  );
}

describe("start-up gate", () => {
  it("opens at once when offline, without asking for updates", () => {
    const host = updatingHost(null, []);
    online(false);
    start();
    expect(screen.getByText("the application")).toBeTruthy();
    expect(host.calls).toEqual([]);
  });

  it("shows the update screen while checking, then the application when up to date", async () => {
    const host = updatingHost(null, []);
    online(true);
    start();
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Checking for updates...");
    expect(await screen.findByText("the application")).toBeTruthy();
    expect(host.calls.map((c) => c.cmd)).toEqual(["plugin:updater|check"]);
    expect(host.calls[0]?.args).toEqual({});
  });

  it("opens the application when any step fails", async () => {
    for (const makeHost of [
      () => installFakeHost({ "plugin:updater|check": () => fail("Could not fetch a valid release JSON from the remote") }),
      () => updatingHost(update, [], fail("Signature verification failed")),
    ]) {
      const host = makeHost();
      online(true);
      start();
      expect(await screen.findByText("the application")).toBeTruthy();
      expect(host.calls.some((c) => c.cmd === "plugin:process|restart")).toBe(false);
      cleanup();
    }
    expect(errors).toEqual(["Could not fetch a valid release JSON from the remote", "Signature verification failed"]);
  });
});

describe("update flow", () => {
  it("downloads with progress, logs each step and restarts", async () => {
    const host = updatingHost(update, [
      { event: "Started", data: { contentLength: 10 } },
      { event: "Progress", data: { chunkLength: 4 } },
      { event: "Progress", data: { chunkLength: 6 } },
      { event: "Finished" },
    ]);
    online(true);
    start();
    await waitFor(() => expect(host.calls.some((c) => c.cmd === "plugin:process|restart")).toBe(true));
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Downloaded 10 from 10");
    expect(screen.queryByText("the application")).toBeNull();
    expect(log).toEqual([
      "found update 0.2.0 from 2025-03-01T12:00:00Z with notes Better quests",
      "started downloading 10 bytes",
      "downloaded 4 from 10",
      "downloaded 10 from 10",
      "download finished",
      "update installed",
    ]);
    const download = host.calls.find((c) => c.cmd === "plugin:updater|download_and_install");
    expect(download?.args.rid).toBe(7);
    expect(download?.args.onEvent).toMatch(/^__CHANNEL__:\d+$/);
    expect(errors).toEqual([]);
  });

  it("keeps checking while the size is unknown, and logs null for what is missing", async () => {
    const host = updatingHost({ ...update, date: null, body: null }, [
      { event: "Started", data: { contentLength: null } },
      { event: "Progress", data: { chunkLength: 3 } },
      { event: "Finished" },
    ]);
    online(true);
    start();
    await waitFor(() => expect(host.calls.some((c) => c.cmd === "plugin:process|restart")).toBe(true));
    await act(async () => {});
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Checking for updates...");
    expect(log.slice(0, 3)).toEqual([
      "found update 0.2.0 from null with notes null",
      "started downloading null bytes",
      "downloaded 3 from 0",
    ]);
  });
});

describe("update flow begun before the interface", () => {
  it("shows the application at once when the early check already found nothing", async () => {
    const host = updatingHost(null, []);
    const flow = startUpdateFlow(true);
    await waitFor(() => expect(flow.current().upToDate).toBe(true));
    start(flow);
    expect(screen.getByText("the application")).toBeTruthy();
    expect(screen.queryByText("Checking for updates...")).toBeNull();
    expect(host.calls.filter((c) => c.cmd === "plugin:updater|check")).toHaveLength(1);
  });

  it("catches the screen up on a download already under way, then restarts", async () => {
    const host = updatingHost(update, [
      { event: "Started", data: { contentLength: 100 } },
      { event: "Progress", data: { chunkLength: 40 } },
      { event: "Progress", data: { chunkLength: 60 } },
      { event: "Finished" },
    ]);
    const flow = startUpdateFlow(true);
    await waitFor(() => expect(log).toContain("downloaded 40 from 100"));
    start(flow);
    await waitFor(() => expect(host.calls.some((c) => c.cmd === "plugin:process|restart")).toBe(true));
    expect(screen.getByRole("heading").textContent).toBe("Downloaded 100 from 100");
    expect(host.calls.filter((c) => c.cmd === "plugin:updater|check")).toHaveLength(1);
  });

  it("follows the flow its one sample started, whatever the machine reports later", async () => {
    const host = updatingHost(update, [{ event: "Started", data: { contentLength: 5 } }, { event: "Finished" }]);
    const flow = startUpdateFlow(true);
    // Gone offline between the sample and the gate: the gate must not open the views.
    vi.spyOn(window.navigator, "onLine", "get").mockReturnValue(false);
    start(flow);
    expect(screen.getByRole("heading").textContent).toBe("Checking for updates...");
    await waitFor(() => expect(host.calls.some((c) => c.cmd === "plugin:process|restart")).toBe(true));
    expect(screen.queryByText("the application")).toBeNull();
  });

  it("asks nothing when the one sample was offline, even if the machine is online by the time the gate opens", () => {
    const host = updatingHost(update, []);
    const flow = startUpdateFlow(false);
    vi.spyOn(window.navigator, "onLine", "get").mockReturnValue(true);
    start(flow);
    expect(screen.getByText("the application")).toBeTruthy();
    expect(host.calls).toEqual([]);
  });
});

describe("update check sent by the entry document", () => {
  // The entry document's first script, run as the window runs it, before the interface's script.
  const firstScript = /<script>([\s\S]*?)<\/script>/.exec(entryDocument)![1];
  const runEntryScript = () => new Function(firstScript!)();
  /** The kept first view as the host serves it online: hidden until the check answers. */
  function keptView() {
    document.body.innerHTML = '<div id="first-view" style="display: none">the kept list</div>';
    return document.getElementById("first-view")!;
  }
  const checks = (host: FakeHost) => host.calls.filter((c) => c.cmd === "plugin:updater|check");

  it("shows the kept view when the check finds nothing, and the interface carries on without asking again", async () => {
    const host = updatingHost(null, []);
    vi.spyOn(window.navigator, "onLine", "get").mockReturnValue(true);
    const view = keptView();
    runEntryScript();
    expect(checks(host)).toHaveLength(1);
    await waitFor(() => expect(view.style.display).toBe(""));
    vi.spyOn(window.navigator, "onLine", "get").mockReturnValue(false);
    const flow = startupUpdate();
    expect([flow.online, flow.current().upToDate]).toEqual([true, true]);
    start(flow);
    expect(screen.getByText("the application")).toBeTruthy();
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
    expect(checks(host)).toHaveLength(1);
  });

  it("keeps the kept view hidden when a newer release exists, and installs the one it found", async () => {
    const host = updatingHost(update, [{ event: "Started", data: { contentLength: 5 } }, { event: "Finished" }]);
    vi.spyOn(window.navigator, "onLine", "get").mockReturnValue(true);
    const view = keptView();
    runEntryScript();
    const flow = startupUpdate();
    start(flow);
    expect(screen.getByRole("heading").textContent).toBe("Checking for updates...");
    await waitFor(() => expect(host.calls.some((c) => c.cmd === "plugin:process|restart")).toBe(true));
    expect(view.style.display).toBe("none");
    expect(checks(host)).toHaveLength(1);
    expect(host.calls.find((c) => c.cmd === "plugin:updater|download_and_install")?.args.rid).toBe(7);
  });

  it("opens the application when the check it sent fails, as a check of its own would", async () => {
    const host = installFakeHost({ "plugin:updater|check": () => fail("network down") });
    vi.spyOn(window.navigator, "onLine", "get").mockReturnValue(true);
    const view = keptView();
    runEntryScript();
    start(startupUpdate());
    await waitFor(() => expect(screen.getByText("the application")).toBeTruthy());
    expect(errors).toEqual(["network down"]);
    expect(view.style.display).toBe("none");
    expect(checks(host)).toHaveLength(1);
  });

  it("sends nothing offline or outside the window, and the interface keeps that sample", () => {
    for (const [inWindow, onLine] of [
      [true, false],
      [false, true],
    ] as const) {
      const host = updatingHost(null, []);
      if (!inWindow) delete window.webkit;
      vi.spyOn(window.navigator, "onLine", "get").mockReturnValue(onLine);
      runEntryScript();
      expect(host.calls).toEqual([]);
      expect(window.brimlaStart).toEqual({ online: onLine });
      vi.spyOn(window.navigator, "onLine", "get").mockReturnValue(!onLine);
      expect(startupUpdate().online).toBe(onLine);
    }
  });
});
