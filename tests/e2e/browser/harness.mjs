// Shared set-up for the browser tests: brimla-devhost on a free loopback port with
// its own temporary configuration directory, headless Debian Chromium at 800 x 600,
// the HTTP bridge for checking what the host stored, screenshots into test-artifacts/.
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import AxeBuilder from "@axe-core/playwright";

export const projectDir = fileURLToPath(new URL("../../..", import.meta.url));
export const artifacts = path.join(projectDir, "test-artifacts");
const devhostBin = process.env.BRIMLA_DEVHOST_BIN ?? path.join(projectDir, "build/dev/brimla-devhost");

/** Starts the devhost on a free port with the given configuration directory; resolves with its printed address. */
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

/**
 * Starts a devhost with an empty database and a Chromium page on it.
 * Returns { address, browser, context, page, url, send, command, sql, screenshot, newPage, stop };
 * call stop() in after() — it is safe after a failed start.
 */
export async function startApp({ viewport = { width: 800, height: 600 } } = {}) {
  const configHome = mkdtempSync(path.join(tmpdir(), "brimla-e2e-"));
  const app = { configHome, browser: null, devhost: null };

  app.stop = async () => {
    await app.browser?.close().catch(() => {});
    if (app.devhost) await stopDevhost(app.devhost.child);
    rmSync(configHome, { recursive: true, force: true });
  };

  try {
    app.devhost = startDevhost(configHome);
    app.address = await app.devhost.ready;
    app.browser = await chromium.launch({
      executablePath: execFileSync("which", ["chromium"]).toString().trim(),
      headless: true,
      args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
    });
  } catch (error) {
    await app.stop();
    throw error;
  }

  /**
   * The absolute address of a path on the devhost, carrying the bridge token so it
   * works as a page's first load too (the page takes the token out of the address).
   */
  app.url = (pathname = "/") => {
    const url = new URL(pathname, app.address.origin);
    url.searchParams.set("token", app.address.searchParams.get("token"));
    return url.href;
  };

  /** One command over the HTTP bridge, as the page would send it: status and decoded body. */
  app.send = async (cmd, args = {}) => {
    const response = await fetch(new URL(`/__ipc/${encodeURIComponent(cmd)}`, app.address.origin), {
      method: "POST",
      headers: { Authorization: `Bearer ${app.address.searchParams.get("token")}`, "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    const text = await response.text();
    let body;
    try {
      body = JSON.parse(text);
    } catch {
      body = text;
    }
    return { status: response.status, body };
  };

  /** A command that must succeed: its decoded result. */
  app.command = async (cmd, args = {}) => {
    const { status, body } = await app.send(cmd, args);
    assert.equal(status, 200, `${cmd}: ${JSON.stringify(body)}`);
    return body;
  };

  /** Runs SQL on the devhost's database file with the sqlite3 tool (for days the clock cannot reach); its output. */
  app.sql = (statement) =>
    execFileSync("sqlite3", [path.join(configHome, "com.brimla.app", "brimla.sqlite"), statement]).toString().trim();

  /** A fresh browser context and page; the first load carries the bridge token. */
  app.newPage = async (options = {}) => {
    const context = await app.browser.newContext({ viewport, ...options });
    const page = await context.newPage();
    page.on("pageerror", (error) => console.error("page error:", error.message));
    page.on("console", (message) => {
      if (message.type() === "error") console.error("page console:", message.text());
    });
    return { context, page };
  };

  /** Saves a full-window picture of the page as test-artifacts/<name>.png; returns its path. */
  app.screenshot = async (page, name) => {
    mkdirSync(artifacts, { recursive: true });
    const file = path.join(artifacts, `${name}.png`);
    await page.screenshot({ path: file });
    return file;
  };

  ({ context: app.context, page: app.page } = await app.newPage());
  return app;
}

/** Texts whose colours are fixed by the design and fail contrast on purpose: "No quests" and the inactive filters. */
const fixedColourTexts = ["No quests", "all", "pending", "completed"];

/** The page's axe-core violations as "rule: targets" lines, less contrast failures of those fixed colours. */
export async function axeViolations(page) {
  const results = await new AxeBuilder({ page }).analyze();
  const found = [];
  for (const violation of results.violations) {
    const nodes = violation.nodes.filter(
      (node) => violation.id !== "color-contrast" || !fixedColourTexts.some((text) => node.html.includes(`>${text}<`)),
    );
    if (nodes.length > 0) found.push(`${violation.id}: ${nodes.map((n) => n.target.join(" ")).join(", ")}`);
  }
  return found;
}
