// The start-up gate and self-update in Chromium against the devhost, pointed at a
// loopback release server with a test CA and a key made here: up to date, a newer
// release installed with progress and a restart, a tampered package refused, and a
// failing or silent server that still lets the application open.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { makePackage, makeSigningKey, makeTlsMaterial, startReleaseServer, startSilentServer } from "../support/release.mjs";
import { until } from "../support/wait.mjs";

const projectDir = fileURLToPath(new URL("../../..", import.meta.url));
const devhostBin = process.env.BRIMLA_DEVHOST_BIN ?? path.join(projectDir, "build/dev/brimla-devhost");

/** The devhost with `args`; resolves `ready` with its address, collects the rest of stdout in `lines` as it arrives. */
function startDevhost(configHome, args) {
  const child = spawn(devhostBin, ["--port", "0", ...args], {
    env: { ...process.env, XDG_CONFIG_HOME: configHome },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const lines = [];
  const exited = new Promise((resolve) => child.once("exit", (code) => resolve(code)));
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("devhost printed no address within 30 s")), 30_000);
    child.once("exit", (code) => reject(new Error(`devhost exited early with ${code}: ${stderr}`)));
    createInterface({ input: child.stdout }).on("line", (line) => {
      if (lines.push(line) === 1) {
        clearTimeout(timer);
        resolve(new URL(line.trim()));
      }
    });
  });
  return { child, ready, lines, exited, stderr: () => stderr };
}

async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  await exited;
}

describe("self-update in Chromium against the devhost", () => {
  let work;
  let tls;
  let key;
  let server;
  let browser;
  let manifest = () => ({ status: 204 });
  let pkg = () => ({ status: 404 });
  const started = [];

  before(async () => {
    work = mkdtempSync(path.join(tmpdir(), "brimla-update-e2e-"));
    tls = makeTlsMaterial(path.join(work, "tls"));
    key = makeSigningKey();
    server = await startReleaseServer({ ...tls, routes: { "/brimla.json": () => manifest(), "/brimla.tar.gz": () => pkg() } });
    browser = await chromium.launch({
      executablePath: execFileSync("which", ["chromium"]).toString().trim(),
      headless: true,
      args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
    });
  });

  after(async () => {
    await browser?.close();
    for (const devhost of started) await stop(devhost.child);
    await server?.close();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  /** An installed bundle: its own directory with the marker and the old binary. */
  function installedBundle(name) {
    const bundle = path.join(work, name, "Brimla");
    mkdirSync(bundle, { recursive: true });
    writeFileSync(path.join(bundle, ".brimla-bundle"), "com.brimla.app\n");
    writeFileSync(path.join(bundle, "brimla"), "old binary", { mode: 0o755 });
    return bundle;
  }

  /** A newer release's package: a renamed top directory with the new binary and one file more. */
  function newerPackage(name) {
    const dir = path.join(work, name, "release");
    mkdirSync(path.join(dir, "brimla-0.2.0"), { recursive: true });
    writeFileSync(path.join(dir, "brimla-0.2.0", ".brimla-bundle"), "com.brimla.app\n");
    writeFileSync(path.join(dir, "brimla-0.2.0", "brimla"), "new binary", { mode: 0o755 });
    writeFileSync(path.join(dir, "brimla-0.2.0", "NEWS"), "Better quests\n");
    return makePackage(dir, "brimla-0.2.0");
  }

  /** Starts a devhost for `bundle` against `endpoints` and opens its page; collects the console. */
  async function open(name, bundle, endpoints = [server.url("/brimla.json")]) {
    const configHome = path.join(work, name, "config");
    const args = endpoints.flatMap((e) => ["--updater-endpoint", e]);
    args.push("--updater-pubkey", key.publicKey, "--updater-ca", tls.ca, "--updater-bundle", bundle,
      "--updater-target", "linux", "--updater-arch", "x86_64");
    const devhost = startDevhost(configHome, args);
    started.push(devhost);
    const address = await devhost.ready;
    const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
    const page = await context.newPage();
    const console = [];
    page.on("console", (message) => console.push({ type: message.type(), text: message.text() }));
    await page.goto(address.href);
    return { devhost, page, console };
  }

  /** Waits until the page's console holds a message that `matches`. */
  async function consoleHolds(console, matches, what) {
    await until(() => console.some(matches), () => `${what} on the page's console: ${JSON.stringify(console)}`, 20_000);
  }

  const release = (version, signature) =>
    JSON.stringify({
      version,
      notes: "Better quests",
      pub_date: "2025-03-01T12:00:00Z",
      platforms: {
        "linux-x86_64": { url: server.url("/brimla.tar.gz"), signature },
        "darwin-x86_64": { url: server.url("/other.tar.gz"), signature: "c2ln" },
      },
    });

  it("opens the application when the manifest names the running version", async () => {
    const bundle = installedBundle("current");
    manifest = () => ({ body: release("v0.1.6", "c2ln") });
    const before = server.requests.length;
    const { page } = await open("current", bundle);
    await page.getByText("No quests").waitFor();
    const asked = server.requests.slice(before);
    assert.deepEqual(asked.map((r) => r.path), ["/brimla.json"]);
    assert.equal(asked[0].accept, "application/json");
    assert.equal(asked[0].userAgent, "brimla-updater/2.7.0");
    assert.equal(readFileSync(path.join(bundle, "brimla"), "utf8"), "old binary");
  });

  it("downloads a newer release with progress, installs it in place and asks for a restart", async () => {
    const bundle = installedBundle("newer");
    const bytes = newerPackage("newer");
    manifest = () => ({ body: release("0.2.0", key.sign(bytes, "0.2.0", "linux-x86_64")) });
    pkg = () => ({ body: bytes, type: "application/octet-stream" });
    const { devhost, page, console } = await open("newer", bundle);
    await page.waitForFunction(
      (n) => document.querySelector("h2")?.textContent === `Downloaded ${n} from ${n}`,
      bytes.length,
      { timeout: 20_000 },
    );
    assert.equal(await devhost.exited, 0, "the devhost ends with 0 after the restart request");
    await until(() => devhost.lines.includes("restart requested"), () => `"restart requested" from the devhost: ${devhost.lines}`);
    assert.equal(readFileSync(path.join(bundle, "brimla"), "utf8"), "new binary");
    assert.deepEqual(readdirSync(bundle).sort(), [".brimla-bundle", "NEWS", "brimla"]);
    assert.deepEqual(readdirSync(path.dirname(bundle)).sort(), ["Brimla", "config", "release"], "no temporaries left");
    // The last line may reach the test after the devhost has gone.
    await consoleHolds(console, (m) => m.type === "log" && m.text === "update installed", '"update installed"');
    const logged = console.filter((m) => m.type === "log").map((m) => m.text);
    assert.equal(logged[0], "found update 0.2.0 from 2025-03-01T12:00:00Z with notes Better quests");
    assert.equal(logged[1], `started downloading ${bytes.length} bytes`);
    assert.equal(logged.at(-2), "download finished");
    assert.equal(logged.at(-1), "update installed");
    assert.equal(logged.at(-3), `downloaded ${bytes.length} from ${bytes.length}`);
    assert.equal(await page.getByText("No quests").count(), 0, "the old version's views never appear");
  });

  it("refuses a tampered package, leaves the bundle alone and opens the application", async () => {
    const bundle = installedBundle("tampered");
    const bytes = newerPackage("tampered");
    const tampered = Buffer.concat([bytes, Buffer.from("x")]);
    manifest = () => ({ body: release("0.2.0", key.sign(bytes, "0.2.0", "linux-x86_64")) });
    pkg = () => ({ body: tampered, type: "application/octet-stream" });
    const { devhost, page, console } = await open("tampered", bundle);
    await page.getByText("No quests").waitFor({ timeout: 20_000 });
    assert.deepEqual(readdirSync(bundle).sort(), [".brimla-bundle", "brimla"]);
    assert.equal(readFileSync(path.join(bundle, "brimla"), "utf8"), "old binary");
    await consoleHolds(console, (m) => m.type === "error" && m.text.includes("Signature verification failed"),
      "the verification error");
    assert.ok(!devhost.lines.includes("restart requested"));
  });

  it("opens the application when the server fails or never answers", async () => {
    const silent = await startSilentServer();
    try {
      manifest = () => ({ status: 503, body: "down" });
      for (const [name, endpoints] of [["failing", [server.url("/brimla.json")]], ["silent", [silent.url("/brimla.json")]]]) {
        const bundle = installedBundle(name);
        const { page, console } = await open(name, bundle, endpoints);
        await page.getByText("No quests").waitFor({ timeout: 20_000 });
        await consoleHolds(console, (m) => m.type === "error", `${name}: the failure`);
        assert.equal(readFileSync(path.join(bundle, "brimla"), "utf8"), "old binary");
      }
    } finally {
      await silent.close();
    }
  });
});

describe("connectivity sampled once per start", () => {
  let work;
  let devhost;
  let server;
  let browser;

  after(async () => {
    await browser?.close();
    if (devhost) await stop(devhost.child);
    await server?.close();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it("keeps the views closed while the flow its sample started installs, though the machine goes offline before the gate", async () => {
    work = mkdtempSync(path.join(tmpdir(), "brimla-update-offline-"));
    const tls = makeTlsMaterial(path.join(work, "tls"));
    const key = makeSigningKey();
    const release = path.join(work, "release");
    mkdirSync(path.join(release, "brimla-0.2.0"), { recursive: true });
    writeFileSync(path.join(release, "brimla-0.2.0", ".brimla-bundle"), "com.brimla.app\n");
    writeFileSync(path.join(release, "brimla-0.2.0", "brimla"), "new binary", { mode: 0o755 });
    const bytes = makePackage(release, "brimla-0.2.0");
    server = await startReleaseServer({
      ...tls,
      routes: {
        "/brimla.json": () => ({
          body: JSON.stringify({
            version: "0.2.0",
            pub_date: "2025-03-01T12:00:00Z",
            platforms: { "linux-x86_64": { url: server.url("/brimla.tar.gz"), signature: key.sign(bytes, "0.2.0", "linux-x86_64") } },
          }),
        }),
        "/brimla.tar.gz": () => ({ body: bytes, type: "application/octet-stream" }),
      },
    });
    const bundle = path.join(work, "Brimla");
    mkdirSync(bundle);
    writeFileSync(path.join(bundle, ".brimla-bundle"), "com.brimla.app\n");
    writeFileSync(path.join(bundle, "brimla"), "old binary", { mode: 0o755 });

    devhost = startDevhost(path.join(work, "config"), [
      "--updater-endpoint", server.url("/brimla.json"), "--updater-pubkey", key.publicKey, "--updater-ca", tls.ca,
      "--updater-bundle", bundle, "--updater-target", "linux", "--updater-arch", "x86_64",
    ]);
    const address = await devhost.ready;
    browser = await chromium.launch({
      executablePath: execFileSync("which", ["chromium"]).toString().trim(),
      headless: true,
      args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
    });
    const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
    // The machine reports a connection at the first look and none from then on.
    await context.addInitScript(() => {
      let looks = 0;
      Object.defineProperty(Navigator.prototype, "onLine", { configurable: true, get: () => looks++ === 0 });
    });
    const page = await context.newPage();
    const installed = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("no \"update installed\" within 20 s")), 20_000);
      page.on("console", (message) => {
        if (message.text() !== "update installed") return;
        clearTimeout(timer);
        resolve();
      });
    });
    await page.goto(address.href);
    await installed;

    assert.equal(await devhost.exited, 0, "the devhost ends with 0 after the restart request");
    assert.ok(devhost.lines.includes("restart requested"), devhost.lines.join("\n"));
    assert.equal(readFileSync(path.join(bundle, "brimla"), "utf8"), "new binary");
    assert.equal(await page.locator("h2").textContent(), `Downloaded ${bytes.length} from ${bytes.length}`);
    assert.equal(await page.locator("main").count(), 0, "the views never appear in this run");
  });
});
