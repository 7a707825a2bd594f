// @vitest-environment node
// The development server's proxy to the devhost, as a real Vite server on
// loopback in front of a stand-in devhost that records what reaches it.
import { createServer as createHttpServer, request as httpRequest, type IncomingHttpHeaders, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createServer, type ViteDevServer } from "vite";
import { devhostProxy } from "./vite.config";

describe("devhost proxy", () => {
  const received: IncomingHttpHeaders[] = [];
  let devhost: Server;
  let vite: ViteDevServer;
  let viteOrigin: string;
  let devhostPort: number;

  beforeAll(async () => {
    devhost = createHttpServer((request, response) => {
      received.push(request.headers);
      response.setHeader("Content-Type", "application/json");
      response.end("null");
    });
    await new Promise<void>((resolve) => devhost.listen(0, "127.0.0.1", resolve));
    devhostPort = (devhost.address() as AddressInfo).port;
    vite = await createServer({
      configFile: false,
      root: import.meta.dirname,
      logLevel: "silent",
      server: {
        host: "127.0.0.1",
        port: 0,
        hmr: false,
        ws: false,
        // The whole line the devhost prints, token included.
        proxy: devhostProxy(`http://127.0.0.1:${devhostPort}/?token=devhost-secret`),
      },
    });
    await vite.listen();
    viteOrigin = `http://127.0.0.1:${(vite.httpServer!.address() as AddressInfo).port}`;
  });

  afterAll(async () => {
    await vite?.close();
    await new Promise((resolve) => devhost?.close(resolve));
  });

  /** Posts a call through Vite with `headers`; the headers the devhost got. */
  function call(headers: Record<string, string>): Promise<IncomingHttpHeaders> {
    const before = received.length;
    return new Promise((resolve, reject) => {
      const request = httpRequest(`${viteOrigin}/__ipc/get_quests`, { method: "POST", headers }, (response) => {
        response.resume();
        response.on("end", () => (received.length > before ? resolve(received[before]!) : reject(new Error("not passed on"))));
      });
      request.on("error", reject);
      request.end("{}");
    });
  }

  it.each([
    ["a call without a token", {}, undefined],
    ["the page's own token", { Authorization: "Bearer page-token" }, "Bearer page-token"],
    ["a wrong token", { Authorization: "Bearer guess" }, "Bearer guess"],
  ])("adds no credentials to %s", async (_name, headers, authorization) => {
    const got = await call(headers);
    expect(got.authorization).toBe(authorization);
    expect(JSON.stringify(got)).not.toContain("devhost-secret");
  });

  it("vouches for its own pages only: their origin goes, a foreign one stays", async () => {
    const own = await call({ Origin: viteOrigin, Referer: `${viteOrigin}/` });
    expect(own.origin).toBeUndefined();
    expect(own.referer).toBeUndefined();
    expect(own.host).toBe(`127.0.0.1:${devhostPort}`);
    const foreign = await call({ Origin: "http://evil.example" });
    expect(foreign.origin).toBe("http://evil.example");
  });

  it("is off without an address", () => {
    expect(devhostProxy(undefined)).toBeUndefined();
    expect(devhostProxy("")).toBeUndefined();
  });
});
