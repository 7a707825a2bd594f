// The interface in headless Chromium against the real devhost: the shell, a
// quest added over the HTTP bridge on the home list and on its own page, and an
// accessibility check of the home page.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import AxeBuilder from "@axe-core/playwright";

const projectDir = fileURLToPath(new URL("../../..", import.meta.url));
const devhostBin = process.env.BRIMLA_DEVHOST_BIN ?? path.join(projectDir, "build/dev/brimla-devhost");
const artifacts = path.join(projectDir, "test-artifacts");

/** Starts the devhost on a free port with a fresh configuration directory; resolves with its printed address. */
function startDevhost(configHome) {
  const child = spawn(devhostBin, ["--port", "0"], {
    env: { ...process.env, XDG_CONFIG_HOME: configHome },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("devhost printed no address within 30 s")), 30_000);
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`devhost exited early with ${code}`)));
    createInterface({ input: child.stdout }).once("line", (line) => {
      clearTimeout(timer);
      resolve(new URL(line.trim()));
    });
  });
  return { child, ready };
}

function stopDevhost(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
    child.once("exit", () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill("SIGTERM");
  });
}

describe("interface in Chromium against the devhost", () => {
  let configHome;
  let devhost;
  let address;
  let browser;
  let page;

  /** One command over the HTTP bridge, as the page would send it: status and decoded body. */
  async function send(cmd, args) {
    const response = await fetch(new URL(`/__ipc/${encodeURIComponent(cmd)}`, address.origin), {
      method: "POST",
      headers: { Authorization: `Bearer ${address.searchParams.get("token")}`, "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    return { status: response.status, body: await response.json() };
  }

  async function command(cmd, args) {
    const { status, body } = await send(cmd, args);
    assert.equal(status, 200, `${cmd}: ${JSON.stringify(body)}`);
    return body;
  }

  before(async () => {
    configHome = mkdtempSync(path.join(tmpdir(), "brimla-e2e-"));
    devhost = startDevhost(configHome);
    address = await devhost.ready;
    browser = await chromium.launch({
      executablePath: execFileSync("which", ["chromium"]).toString().trim(),
      headless: true,
      args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
    });
    const context = await browser.newContext({ viewport: { width: 1100, height: 760 } });
    page = await context.newPage();
    page.on("pageerror", (error) => console.error("page error:", error.message));
  });

  after(async () => {
    await browser?.close();
    if (devhost) await stopDevhost(devhost.child);
    if (configHome) rmSync(configHome, { recursive: true, force: true });
  });

  it("shows the shell: title, logo, today's empty list, canonical address", async () => {
    await page.goto(address.href);
    await page.getByText("No quests").waitFor();
    assert.equal(await page.title(), "Brimla");
    const url = new URL(page.url());
    assert.equal(url.pathname + url.search, "/?filter=all", "the token leaves the address, the filter is filled in");

    const icon = await page.locator('link[rel="icon"]').getAttribute("href");
    assert.match(icon, /^\/assets\/.+\.svg$/);
    const logo = await page.evaluate(async (href) => {
      const response = await fetch(href);
      return { status: response.status, type: response.headers.get("content-type"), text: await response.text() };
    }, icon);
    assert.equal(logo.status, 200);
    assert.match(logo.type, /^image\/svg\+xml/);
    assert.match(logo.text, /<svg/);

    const font = await page.evaluate(async () => {
      await document.fonts.ready;
      return { family: getComputedStyle(document.body).fontFamily, loaded: document.fonts.check('16px "Montserrat Variable"') };
    });
    assert.match(font.family, /Montserrat Variable/);
    assert.ok(font.loaded, "the embedded font is loaded");
  });

  it("lists a quest added over the bridge after a reload, and opens it", async () => {
    const milk = await command("add_quest", { props: { title: "Buy milk" } });
    assert.equal(milk.title, "Buy milk");

    await page.reload();
    const link = page.getByRole("link", { name: "Buy milk" });
    await link.waitFor();
    assert.equal(await page.getByText("No quests").count(), 0);

    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: path.join(artifacts, "browser-home.png") });

    const results = await new AxeBuilder({ page }).analyze();
    const serious = results.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
    assert.deepEqual(
      serious.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`),
      [],
      "no serious accessibility violations on the home page",
    );

    await link.click();
    await page.waitForURL(`**/quests/${milk.id}`);
    await page.getByRole("heading", { level: 1, name: "Buy milk" }).waitFor();
    await page.screenshot({ path: path.join(artifacts, "browser-quest.png") });

    // The detail location survives a reload (the devhost answers it with the entry document).
    await page.goto(new URL(`/quests/${milk.id}`, address.origin).href);
    await page.getByRole("heading", { level: 1, name: "Buy milk" }).waitFor();
  });

  it("reloads the current view with fresh data on Command+R, also from a text field", async () => {
    const quest = await command("add_quest", { props: { title: "Water plants" } });
    await page.goto(new URL(`/quests/${quest.id}`, address.origin).href);
    await page.getByRole("heading", { level: 1, name: "Water plants" }).waitFor();
    await command("update_quest", { props: { id: quest.id, data: { title: "Water the plants" } } });
    // A field that has focus must not swallow the shortcut.
    await page.evaluate(() => {
      const field = document.createElement("input");
      document.body.append(field);
      field.focus();
    });
    await page.keyboard.press("Meta+KeyR");
    await page.getByRole("heading", { level: 1, name: "Water the plants" }).waitFor();
    assert.equal(new URL(page.url()).pathname, `/quests/${quest.id}`);
  });

  it("shows the command's error text for a quest that does not exist", async () => {
    const { status, body: expected } = await send("get_quest", { id: "no-such-quest" });
    assert.equal(status, 400);
    await page.goto(new URL("/quests/no-such-quest", address.origin).href);
    await page.getByText("Something went wrong!").waitFor();
    await page.getByRole("button", { name: "Show Error" }).click();
    assert.equal(await page.locator("pre").innerText(), expected);
  });
});
