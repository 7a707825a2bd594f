// The home view in Chromium against the devhost: adding quests through the
// dialog, the dialog's rules, stepping through days, the filter bar, and an
// accessibility check of each state. Every scenario checks what the host stored.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { axeViolations, startApp } from "./harness.mjs";

/** A local calendar day, "yyyy-MM-dd", `delta` days from today. */
function localDay(delta = 0) {
  const date = new Date();
  date.setDate(date.getDate() + delta);
  return [date.getFullYear(), date.getMonth() + 1, date.getDate()].map((n, i) => String(n).padStart(i ? 2 : 4, "0")).join("-");
}

describe("home view", () => {
  let app;
  let page;
  const dialog = () => page.getByRole("dialog", { name: "Create quest" });
  const field = () => dialog().getByRole("textbox");
  const cardTitles = () => page.locator("[data-quest-id] button:not([aria-label])").allTextContents();
  const topLevel = async () => (await app.command("get_quests", { props: { filter: "all" } })).map((q) => q.title);

  before(async () => {
    app = await startApp();
    page = app.page;
  });
  after(async () => {
    await app?.stop();
  });

  it("shows an empty today: heading, filter bar, No quests, Add; no next-day or today link", async () => {
    await page.goto(app.url("/"));
    await page.getByText("No quests").waitFor();
    assert.equal(await page.getByRole("heading", { level: 1 }).innerText(), localDay());
    assert.deepEqual(await page.getByRole("group", { name: "Filter" }).getByRole("button").allInnerTexts(), ["all", "pending", "completed"]);
    assert.equal(await page.getByRole("button", { name: "Add", exact: true }).isVisible(), true);
    for (const name of ["Next day", "Today"]) {
      assert.equal(await page.locator(`a[aria-label="${name}"]`).isVisible(), false, `${name} is hidden in today mode`);
    }
    // Measures of the frame, the heading and the bar at 800 x 600.
    const box = (selector) => page.locator(selector).first().boundingBox();
    assert.deepEqual(await box("main"), { x: 0, y: 0, width: 800, height: 600 });
    const heading = await box("h1");
    assert.equal(heading.width, 250);
    assert.equal(heading.y, 24, "8 px padding and a 16 px strip above the heading");
    // After the bottom bar's slide.
    await page.locator("footer").evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished.catch(() => {}))));
    const bar = await box("footer");
    assert.equal(bar.height, 70);
    assert.equal(bar.y + bar.height, 600);
    const add = await box("footer button");
    assert.equal(add.height, 50);
    assert.ok(Math.abs(add.width - 0.6 * bar.width) < 1, "Add is 60 % of the bar");
    const noQuests = await page.getByText("No quests").evaluate((el) => {
      const style = getComputedStyle(el);
      return { color: style.color, size: style.fontSize };
    });
    assert.deepEqual(noQuests, { color: "rgb(244, 244, 245)", size: "30px" });

    assert.deepEqual(await axeViolations(page), []);
    await app.screenshot(page, "home-empty");
  });

  it("adds a quest from the dialog: blank refused, spaces kept", async () => {
    await page.getByRole("button", { name: "Add", exact: true }).click();
    await dialog().waitFor();
    assert.equal(await field().evaluate((el) => el === document.activeElement), true, "the field has focus");
    assert.deepEqual(
      await field().evaluate((el) => [el.name, el.placeholder, el.autocomplete, el.getAttribute("autocapitalize"), el.getAttribute("autocorrect"), el.spellcheck]),
      ["title", "Quest...", "off", "off", "off", false],
    );

    await field().fill("   ");
    await field().press("Enter");
    assert.equal(await dialog().isVisible(), true, "a blank title keeps the dialog open");
    assert.equal(await field().inputValue(), "   ");
    assert.deepEqual(await topLevel(), []);

    await field().fill("  Buy milk  ");
    await field().press("Enter");
    await dialog().waitFor({ state: "hidden" });
    await page.getByRole("button", { name: "Buy milk" }).waitFor();
    const stored = await app.command("get_quests", { props: { filter: "all" } });
    assert.deepEqual(
      stored.map((q) => [q.title, q.parentId]),
      [["  Buy milk  ", null]],
    );
  });

  it("keeps the dialog's text across closing and reopening and clears it after a submission", async () => {
    const open = async () => {
      await page.getByRole("button", { name: "Add", exact: true }).click();
      await dialog().waitFor();
    };
    await open();
    assert.equal(await field().inputValue(), "", "cleared after the last submission");
    await field().fill("Draft");

    // Clicks inside the panel do not close it.
    await dialog().getByRole("heading", { name: "Create quest" }).click();
    await dialog().locator("form").click({ position: { x: 5, y: 5 } });
    assert.equal(await dialog().isVisible(), true);

    const closers = [
      ["X", () => dialog().getByRole("button", { name: "Close" }).click()],
      ["a click on the backdrop", () => page.mouse.click(400, 560)],
      ["Escape", () => page.keyboard.press("Escape")],
    ];
    for (const [name, close] of closers) {
      await close();
      await dialog().waitFor({ state: "hidden" });
      await open();
      assert.equal(await field().inputValue(), "Draft", `text kept after ${name}`);
      assert.equal(await field().evaluate((el) => el === document.activeElement), true, `focus in the field after ${name}`);
    }

    // A second Enter while the first submission is in flight makes no second quest.
    const slowAdd = async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 500));
      await route.continue();
    };
    await page.route("**/__ipc/add_quest", slowAdd);
    await field().fill("Bake bread");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await dialog().waitFor({ state: "hidden" });
    await page.unroute("**/__ipc/add_quest", slowAdd);
    await page.getByRole("button", { name: "Bake bread" }).waitFor();
    assert.deepEqual((await topLevel()).filter((t) => t === "Bake bread"), ["Bake bread"]);
    await open();
    assert.equal(await field().inputValue(), "");
    // The dialog slides down from 144 px above its place.
    const slide = await dialog().evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.animationName, s.animationDuration, s.animationTimingFunction, s.marginTop, s.width];
    });
    assert.deepEqual(slide, ["enter-down", "0.3s", "cubic-bezier(0.25, 0.1, 0.25, 1)", "0px", "800px"]);
    assert.deepEqual(await axeViolations(page), []);
    await app.screenshot(page, "dialog-open");
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "hidden" });
  });

  it("steps one day back and forth, returns to today mode, and filters with replaced history", async () => {
    await page.goto(app.url("/"));
    await page.getByRole("button", { name: "Buy milk" }).waitFor();
    // In the host's order, spaces and all.
    assert.deepEqual(await cardTitles(), await topLevel());
    assert.deepEqual((await cardTitles()).sort(), ["  Buy milk  ", "Bake bread"]);
    await app.screenshot(page, "home-filled");
    assert.deepEqual(await axeViolations(page), []);

    // A quest completed yesterday shows on yesterday's list only.
    const old = await app.command("add_quest", { props: { title: "Old errand" } });
    app.sql(`UPDATE quests SET completed = 1, completed_at = '${localDay(-1)} 09:30:00' WHERE id = '${old.id}'`);

    await page.getByRole("link", { name: "Previous day" }).click();
    await page.waitForURL((url) => url.search === `?filter=all&date=${localDay(-1)}`);
    await page.getByRole("button", { name: "Old errand" }).waitFor();
    assert.equal(await page.getByRole("heading", { level: 1 }).innerText(), localDay(-1));
    assert.equal(await page.getByRole("group", { name: "Filter" }).count(), 0);
    assert.equal(await page.locator("footer").count(), 0, "no bottom bar away from today mode");
    assert.equal(await page.getByRole("link", { name: "Next day" }).isVisible(), true);
    assert.equal(await page.getByRole("link", { name: "Today" }).isVisible(), true);
    // The today link: 8 px below the header's top, its right edge 40 px beyond the header's.
    const header = await page.getByRole("navigation", { name: "Day" }).boundingBox();
    const todayLink = await page.getByRole("link", { name: "Today" }).boundingBox();
    assert.deepEqual(
      [todayLink.y - header.y, todayLink.x + todayLink.width - (header.x + header.width), todayLink.width, todayLink.height],
      [8, 40, 24, 24],
    );
    await page.mouse.move(0, 0);
    await app.screenshot(page, "home-previous-day");
    assert.deepEqual(await axeViolations(page), []);

    // Yesterday's next day is today as an explicit date: not today mode.
    await page.getByRole("link", { name: "Next day" }).click();
    await page.waitForURL((url) => url.search === `?filter=all&date=${localDay()}`);
    await page.getByRole("button", { name: "Bake bread" }).waitFor();
    assert.equal(await page.getByRole("heading", { level: 1 }).innerText(), localDay());
    assert.equal(await page.getByRole("group", { name: "Filter" }).count(), 0);
    assert.equal(await page.getByRole("button", { name: "Add", exact: true }).count(), 0);
    assert.equal(await page.getByRole("link", { name: "Next day" }).isVisible(), true);

    await page.getByRole("link", { name: "Next day" }).click();
    await page.waitForURL((url) => url.search === `?filter=all&date=${localDay(1)}`);
    await page.getByText("No quests").waitFor();

    await page.getByRole("link", { name: "Today" }).click();
    await page.waitForURL((url) => url.search === "?filter=all");
    await page.getByRole("group", { name: "Filter" }).waitFor();

    // Filter changes replace the history entry.
    const bread = (await app.command("get_quests", { props: { filter: "all" } })).find((q) => q.title === "Bake bread");
    await app.command("update_quest", { props: { id: bread.id, data: { completed: true } } });
    const historyLength = await page.evaluate(() => history.length);
    await page.getByRole("button", { name: "pending" }).click();
    await page.waitForURL((url) => url.search === "?filter=pending");
    await page.waitForFunction(() => document.querySelectorAll("[data-quest-id]").length === 1);
    assert.deepEqual(await cardTitles(), ["  Buy milk  "]);
    assert.equal(await page.getByRole("button", { name: "pending" }).getAttribute("aria-pressed"), "true");
    await page.getByRole("button", { name: "completed" }).click();
    await page.waitForURL((url) => url.search === "?filter=completed");
    await page.getByRole("button", { name: "Bake bread" }).waitFor();
    await page.getByRole("button", { name: "pending" }).click();
    await page.waitForURL((url) => url.search === "?filter=pending");
    // The address changes before the view is drawn for it.
    await page.getByRole("button", { name: "pending", exact: true, pressed: true }).waitFor();
    assert.equal(await page.evaluate(() => history.length), historyLength);

    // Filter button colours: active amber, inactive grey on a faint grey, white under the pointer.
    const colours = (name) =>
      page.getByRole("button", { name, exact: true }).evaluate(async (el) => {
        // A cut-short transition may hand over to a new one: wait until none runs.
        for (let animations = el.getAnimations(); animations.length; animations = el.getAnimations())
          await Promise.all(animations.map((a) => a.finished.catch(() => {})));
        const s = getComputedStyle(el);
        return [s.backgroundColor, s.color, s.transitionDuration];
      });
    assert.deepEqual((await colours("pending")).slice(1), ["rgb(9, 9, 11)", "0.15s"]);
    await page.mouse.move(0, 0);
    const inactive = await colours("all");
    assert.match(inactive[1], /^(rgb\(153, 161, 175\)|oklch\(0\.707 0\.022 261\.325\))$/);

    // Opening a quest and going back returns to the pending list.
    await page.waitForFunction(() => !document.activeViewTransition);
    await page.getByRole("button", { name: "Buy milk" }).click();
    await page.waitForURL("**/quests/**");
    await page.getByRole("button", { name: "Back" }).click();
    await page.waitForURL((url) => url.search === "?filter=pending");
    // The entry before the filter changes is the day visited before today.
    await page.goBack();
    await page.waitForURL((url) => url.search === `?filter=all&date=${localDay(1)}`);
  });
});
