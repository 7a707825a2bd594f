// The bridge contract, over both carriers: a command error arrives as a plain
// string, a failure of the bridge itself as an Error; wrappers build on that.
import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { invoke, resetSessionToken } from "./transport";

type HappyWindow = Window & { happyDOM: { setURL(url: string): void } };
const happy = window as unknown as HappyWindow;

// The host answers with the envelope as JSON text.
const text = (envelope: unknown) => JSON.stringify(envelope);

function installNative(postMessage: (message: unknown) => Promise<unknown>) {
  const handler = { postMessage: vi.fn(postMessage) };
  vi.stubGlobal("webkit", { messageHandlers: { brimla: handler } });
  return handler;
}

afterEach(() => {
  delete window.webkit;
  resetSessionToken();
  sessionStorage.clear();
});

describe("native bridge", () => {
  it("sends the command and its arguments as one message", async () => {
    const handler = installNative(async () => text({ ok: true, data: [1, 2] }));
    await expect(invoke("get_quests", { props: { filter: "all" } })).resolves.toEqual([1, 2]);
    expect(handler.postMessage).toHaveBeenCalledWith({ cmd: "get_quests", args: { props: { filter: "all" } } });
  });

  it.each([
    ["data null", text({ ok: true, data: null }), null],
    ["data missing", text({ ok: true }), null],
    ["data false", text({ ok: true, data: false }), false],
    ["data text", text({ ok: true, data: "0.1.0" }), "0.1.0"],
  ])("resolves with the value (%s)", async (_name, reply, expected) => {
    installNative(async () => reply);
    await expect(invoke("delete_quest", {})).resolves.toBe(expected);
  });

  it("rejects a command error with the plain error text", async () => {
    installNative(async () => text({ ok: false, error: "Failed to fetch quest" }));
    const rejection = await invoke("get_quest", { id: "x" }).catch((e: unknown) => e);
    expect(rejection).toBe("Failed to fetch quest");
  });

  it.each([
    ["postMessage rejects with an Error", () => Promise.reject(new Error("handler gone")), "handler gone"],
    ["postMessage rejects with a bare value", () => Promise.reject("not an Error"), "not an Error"],
    ["postMessage throws", () => { throw new TypeError("no reply"); }, "no reply"],
    ["reply is not JSON", async () => "plain", "not JSON"],
    ["reply is JSON but not an envelope", async () => text("plain"), "malformed reply"],
    ["reply is neither text nor an envelope", async () => 42, "malformed reply"],
    ["error envelope without text", async () => text({ ok: false, error: 42 }), "malformed reply"],
    ["envelope as a value, not text", async () => ({ ok: true, data: 7 }), "malformed reply"],
  ])("turns a bridge failure into an Error: %s", async (_name, post, message) => {
    installNative(post as () => Promise<unknown>);
    const rejection = await invoke("get_quest", { id: "x" }).catch((e: unknown) => e);
    expect(rejection).toBeInstanceOf(Error);
    expect((rejection as Error).message).toContain(message);
  });

  it("fails with an Error when the web view has no handler of ours", async () => {
    vi.stubGlobal("webkit", { messageHandlers: {} });
    const rejection = await invoke("get_quest", { id: "x" }).catch((e: unknown) => e);
    expect(rejection).toBeInstanceOf(Error);
  });
});

describe("HTTP bridge", () => {
  let server: Server;
  let origin: string;
  const seen: { url: string; authorization?: string; body: string }[] = [];
  let answer: (cmd: string) => { status: number; body: string } = () => ({ status: 200, body: "null" });

  beforeAll(async () => {
    server = createServer((request: IncomingMessage, response) => {
      let body = "";
      request.on("data", (chunk) => (body += chunk));
      request.on("end", () => {
        seen.push({ url: request.url ?? "", authorization: request.headers.authorization, body });
        const cmd = decodeURIComponent((request.url ?? "").replace(/^\/__ipc\//, ""));
        const { status, body: out } = answer(cmd);
        response.writeHead(status, { "content-type": "application/json" }).end(out);
      });
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });
  afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));
  beforeEach(() => {
    seen.length = 0;
    happy.happyDOM.setURL(`${origin}/quests/abc?token=s3cret#top`);
    resetSessionToken();
  });

  it("posts the arguments with the token from the address, which it then hides", async () => {
    answer = () => ({ status: 200, body: JSON.stringify({ id: "q1" }) });
    await expect(invoke("plugin:updater|check", { props: { title: "Buy milk" } })).resolves.toEqual({ id: "q1" });
    expect(seen).toEqual([
      { url: "/__ipc/plugin%3Aupdater%7Ccheck", authorization: "Bearer s3cret", body: '{"props":{"title":"Buy milk"}}' },
    ]);
    expect(window.location.href).toBe(`${origin}/quests/abc#top`);
    expect(sessionStorage.getItem("brimla.devhost.token")).toBe("s3cret");
  });

  it("keeps the token for the session after a reload without it", async () => {
    await invoke("get_quests", {});
    happy.happyDOM.setURL(`${origin}/?filter=all`);
    resetSessionToken();
    await invoke("get_quests", {});
    expect(seen.map((s) => s.authorization)).toEqual(["Bearer s3cret", "Bearer s3cret"]);
    expect(window.location.search).toBe("?filter=all");
  });

  it.each([
    { name: "200 with null", status: 200, body: "null", resolves: null },
    { name: "200 with a list", status: 200, body: "[]", resolves: [] },
    { name: "400 with an error text", status: 400, body: JSON.stringify("Failed to add quest"), rejectsWith: "Failed to add quest" },
    { name: "400 with something else", status: 400, body: "{}", rejectsWithError: "malformed error reply" },
    { name: "200 that is not JSON", status: 200, body: "<html>", rejectsWithError: "not JSON" },
    { name: "401", status: 401, body: "", rejectsWithError: "HTTP 401" },
    { name: "403", status: 403, body: "", rejectsWithError: "HTTP 403" },
    { name: "404", status: 404, body: "", rejectsWithError: "HTTP 404" },
    { name: "500", status: 500, body: JSON.stringify("boom"), rejectsWithError: "HTTP 500" },
  ])("maps $name", async ({ status, body, ...expected }) => {
    answer = () => ({ status, body });
    const outcome = await invoke("add_quest", {}).then(
      (value) => ({ value }),
      (reason: unknown) => ({ reason }),
    );
    if ("resolves" in expected) return expect(outcome).toEqual({ value: expected.resolves });
    if ("rejectsWith" in expected) return expect(outcome).toEqual({ reason: expected.rejectsWith });
    const reason = (outcome as { reason: unknown }).reason;
    expect(reason).toBeInstanceOf(Error);
    expect((reason as Error).message).toContain(expected.rejectsWithError);
  });

  it("rejects with an Error when nothing answers", async () => {
    const closed = createServer();
    await new Promise<void>((resolve) => closed.listen(0, "127.0.0.1", resolve));
    const port = (closed.address() as AddressInfo).port;
    await new Promise<void>((resolve) => closed.close(() => resolve()));
    happy.happyDOM.setURL(`http://127.0.0.1:${port}/?token=t`);
    resetSessionToken();
    const rejection = await invoke("get_quests", {}).catch((e: unknown) => e);
    expect(rejection).toBeInstanceOf(Error);
  });
});
