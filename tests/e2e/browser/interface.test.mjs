// The interface in headless Chromium against the real devhost: the shell, a
// quest added over the HTTP bridge on the home list and on its own page, and an
// accessibility check of the home page.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { axeViolations, startApp } from "./harness.mjs";

describe("interface in Chromium against the devhost", () => {
  let app;
  let page;
  let address;
  const command = (cmd, args) => app.command(cmd, args);
  const send = (cmd, args) => app.send(cmd, args);

  before(async () => {
    app = await startApp({ viewport: { width: 1100, height: 760 } });
    ({ page, address } = app);
  });

  after(async () => {
    await app?.stop();
  });

  it("shows the shell: title, logo, today's empty list, canonical address", async () => {
    await page.goto(address.href);
    await page.getByText("No quests").waitFor();
    assert.equal(await page.title(), "Brimla");
    // Wider than 896 px: the frame stays 896 px wide and centred; the page never scrolls.
    assert.deepEqual(await page.locator("main").boundingBox(), { x: 102, y: 0, width: 896, height: 760 });
    assert.deepEqual(
      await page.evaluate(() => [document.documentElement.scrollHeight, getComputedStyle(document.body).overflow]),
      [760, "hidden"],
    );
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
    const link = page.getByRole("button", { name: "Buy milk" });
    await link.waitFor();
    assert.equal(await page.getByText("No quests").count(), 0);

    await app.screenshot(page, "browser-home");

    assert.deepEqual(await axeViolations(page), [], "no accessibility violations beyond the fixed colours");

    await link.click();
    await page.waitForURL(`**/quests/${milk.id}`);
    await page.getByRole("heading", { level: 1, name: "Buy milk" }).waitFor();
    await app.screenshot(page, "browser-quest");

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
