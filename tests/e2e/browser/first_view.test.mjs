// The home view inside the entry document, in Chromium against the devhost: the
// page hands the host its resting home view, the host serves it on the next load
// while today's list is unchanged, and React takes over from it.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { startApp } from "./harness.mjs";
import { until } from "../support/wait.mjs";

describe("the home view in the entry document", () => {
  let app;
  let page;
  let file;

  const entryDocument = async (pathname = "/") => (await fetch(app.url(pathname))).text();
  /** Whether the entry document served at `pathname` carries a kept view. */
  const carriesView = async (pathname = "/") => (await entryDocument(pathname)).includes('<div id="first-view"');
  const kept = () => (existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : null);

  before(async () => {
    app = await startApp();
    page = app.page;
    file = path.join(app.configHome, "com.brimla.app", "home-snapshot.json");
  });
  after(async () => {
    await app?.stop();
  });

  it("is served while today's list is the one it was drawn from, and React takes it over", async () => {
    const milk = await app.command("add_quest", { props: { title: "Buy milk" } });
    await app.command("add_quest", { props: { title: "Bake bread" } });
    // The page digests its copy of the list: escapes and non-ASCII text must give the host's digest.
    await app.command("add_quest", { props: { title: 'Crème "brûlée" \\ \u0001\t\u2028😀' } });
    assert.equal(await carriesView(), false);

    await page.goto(app.url("/"));
    await page.getByRole("group", { name: "Bake bread" }).waitFor();
    const snapshot = await until(() => kept()?.markup.includes("Bake bread") && kept(), "the kept home view");
    assert.equal(statSync(file).mode & 0o777, 0o600);
    assert.equal(snapshot.filter, "all");
    assert.match(snapshot.list, /^[0-9a-f]{64}$/);

    const served = await entryDocument();
    assert.ok(served.includes(`<div id="first-view" inert aria-hidden="true">${snapshot.markup}</div>`));
    // Only the bare home address: other views and filters get the plain document.
    for (const other of ["/?filter=pending", "/?date=2020-01-01", "/quests/" + milk.id, "/sync"])
      assert.equal(await carriesView(other), false, other);

    // Held before the script runs, the page shows the kept view alone, as React will;
    // but only offline: online, the start shows the update check first.
    let held = Promise.resolve();
    await page.route(/\/assets\/index-[^/]*\.js$/, async (route) => {
      await held;
      await route.continue();
    });
    const holdScript = () => {
      let release;
      held = new Promise((resolve) => (release = resolve));
      return release;
    };
    let release = holdScript();
    await page.goto(app.url("/"));
    assert.deepEqual(await page.evaluate(() => [navigator.onLine, document.getElementById("first-view") !== null]), [true, false]);
    release();
    await page.getByRole("group", { name: "Bake bread" }).waitFor();

    await page.addInitScript(() => Object.defineProperty(Navigator.prototype, "onLine", { get: () => false }));
    release = holdScript();
    await page.goto(app.url("/"));
    await page.locator("#first-view").waitFor();
    await page.evaluate(() => document.fonts.ready);
    assert.equal(await page.evaluate(() => document.fonts.check('1em "Montserrat Variable"', "Buy milk")), true);
    const before = await page.screenshot();
    await app.screenshot(page, "first-view-kept");
    release();

    await page.getByRole("group", { name: "Bake bread" }).waitFor();
    assert.equal(await page.locator("#first-view").count(), 0);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const drawn = await page.screenshot();
    await app.screenshot(page, "first-view-taken-over");
    assert.ok(before.equals(drawn), "the kept view and React's first view look alike");

    // The cards are React's: a toggle reaches the database.
    await page.getByRole("group", { name: "Buy milk" }).getByRole("button", { name: "Mark complete" }).click();
    await until(async () => (await app.command("get_quest", { id: milk.id })).completed, "Buy milk completed");
  });

  it("is left out once the list changed from outside", async () => {
    // The page keeps the list it now shows; a quest added elsewhere makes it stale.
    await until(() => carriesView(), "a kept home view matching the list");
    await app.command("add_quest", { props: { title: "Added elsewhere" } });
    assert.equal(await carriesView(), false);
  });
});
