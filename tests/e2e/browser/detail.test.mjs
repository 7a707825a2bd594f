// The quest detail view in Chromium against the devhost: its header, the first
// sub-quest, walking down the tree and back up, renaming in place and deleting
// from the header. Every scenario checks what the host stored.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { axeViolations, startApp } from "./harness.mjs";

describe("quest detail view", () => {
  let app;
  let page;
  /** Commands the page sent, by name, since the last reset. */
  let sent = [];

  const heading = () => page.getByRole("heading", { level: 1 });
  const titleField = () => page.getByRole("textbox", { name: "Title" });
  const quest = (id) => app.command("get_quest", { id });
  const subQuests = (id) => app.command("get_sub_quests", { questId: id });
  const settle = () => page.waitForFunction(() => !document.activeViewTransition);

  before(async () => {
    app = await startApp();
    page = app.page;
    page.on("request", (request) => {
      const match = /\/__ipc\/([^/?]+)/.exec(request.url());
      if (match) sent.push({ cmd: decodeURIComponent(match[1]), args: request.postDataJSON() });
    });
  });
  after(async () => {
    await app?.stop();
  });

  it("opens a quest, adds its first sub-quest, walks down to it and back up", async () => {
    const parent = await app.command("add_quest", { props: { title: "Plan trip" } });
    await page.goto(app.url("/"));
    await settle();
    await page.getByRole("button", { name: "Plan trip" }).click();
    await page.waitForURL(`**/quests/${parent.id}`);
    await heading().getByText("Plan trip").waitFor();

    // No sub-quests: the toggle, no heading, an empty area.
    const toggle = page.locator("header").getByRole("button", { name: "Mark complete" });
    await toggle.waitFor();
    assert.equal(await page.getByRole("heading", { name: "Sub Quests" }).count(), 0);
    const header = await page.locator("header").boundingBox();
    assert.equal(header.height, 48);
    assert.deepEqual(await toggle.boundingBox().then((b) => [b.width, b.height]), [48, 40]);
    const square = await page.locator("header").getByRole("button", { name: "Hold to delete" }).boundingBox();
    assert.deepEqual([square.width, square.height], [26, 26]);
    assert.equal(header.x + header.width - (square.x + square.width), 16 + 8, "8 px after the square, inside 16 px padding");
    const strip = await page.getByRole("button", { name: "Back" }).boundingBox();
    assert.deepEqual([strip.x, strip.width, strip.height], [1, 16, 530]);
    assert.equal(
      await page.locator("header").evaluate((el) => getComputedStyle(el).viewTransitionName),
      `quest-${parent.id}`,
    );
    assert.deepEqual(await axeViolations(page), []);
    await app.screenshot(page, "detail-without-sub-quests");

    // Ticking the quest itself from the header.
    await toggle.click();
    await page.locator("header").getByRole("button", { name: "Mark open" }).waitFor();
    assert.equal((await quest(parent.id)).completed, true);

    // The first sub-quest: the toggle gives way to the gauge.
    await page.getByRole("button", { name: "Add Sub Quest" }).click();
    const field = page.getByRole("dialog").getByRole("textbox");
    await field.fill("Book train");
    await field.press("Enter");
    await page.getByRole("dialog").waitFor({ state: "hidden" });
    await page.getByRole("heading", { name: "Sub Quests" }).waitFor();
    const gauge = page.locator("header").getByRole("meter");
    await gauge.waitFor();
    assert.equal(await page.locator("header").getByRole("button", { name: /^Mark/ }).count(), 0);
    assert.deepEqual(await gauge.boundingBox().then((b) => [b.width, b.height]), [56, 40]);
    await gauge.hover();
    assert.equal(await gauge.innerText(), "0%");
    const stored = await subQuests(parent.id);
    assert.deepEqual(stored.map((q) => [q.title, q.parentId]), [["Book train", parent.id]]);
    assert.equal((await quest(parent.id)).completed, false, "adding a sub-quest reopened the parent");
    await page.mouse.move(0, 0);
    assert.deepEqual(await axeViolations(page), []);
    await app.screenshot(page, "detail-with-sub-quests");

    // Walk down: the same view, not a new one, shows the sub-quest; its title editor holds the sub-quest's title.
    await settle();
    await page.locator("main").evaluate((el) => (el.dataset.before = "walk"));
    await page.getByRole("button", { name: "Book train" }).click();
    await page.waitForURL(`**/quests/${stored[0].id}`);
    await heading().getByText("Book train").waitFor();
    assert.equal(await page.locator("main").getAttribute("data-before"), "walk", "the view was kept");
    assert.equal(
      await page.locator("header").evaluate((el) => getComputedStyle(el).viewTransitionName),
      `quest-${stored[0].id}`,
    );
    await heading().getByRole("button").focus();
    await page.keyboard.press("Enter");
    assert.equal(await titleField().inputValue(), "Book train");
    await page.keyboard.press("Escape");
    await heading().getByRole("button").waitFor();
    assert.equal(await heading().getByRole("button").evaluate((el) => el === document.activeElement), true);

    // And back up, then home, each read afresh.
    await page.getByRole("button", { name: "Back" }).click();
    await page.waitForURL(`**/quests/${parent.id}`);
    await heading().getByText("Plan trip").waitFor();
    await page.getByRole("button", { name: "Back" }).click();
    await page.waitForURL((url) => url.pathname === "/" && url.search === "?filter=all");
    await page.getByRole("button", { name: "Plan trip" }).waitFor();
  });

  it("renames in place: Enter sends only the title, unchanged or blank sends nothing, Escape keeps, leaving commits", async () => {
    const item = await app.command("add_quest", { props: { title: "Wash car" } });
    await page.goto(app.url(`/quests/${item.id}`));
    await heading().getByText("Wash car").waitFor();
    const display = () => heading().getByRole("button");
    const updates = () => sent.filter((s) => s.cmd === "update_quest");

    sent = [];
    await display().click();
    await titleField().waitFor();
    assert.equal(await titleField().evaluate((el) => el === document.activeElement), true);
    // Unchanged: nothing sent and the field stays open.
    await page.keyboard.press("Enter");
    assert.equal(await titleField().isVisible(), true);
    // Blank: nothing sent, the field keeps what was typed.
    await titleField().fill("   ");
    await page.keyboard.press("Enter");
    assert.equal(await titleField().inputValue(), "   ");
    // Escape leaves with the title unchanged and the focus on the title.
    await page.keyboard.press("Escape");
    await display().waitFor();
    assert.equal(await display().innerText(), "Wash car");
    assert.deepEqual(updates(), []);

    // Enter sends the title as typed and nothing else.
    await display().click();
    await titleField().fill(" Wash the car ");
    await page.keyboard.press("Enter");
    await display().waitFor();
    await page.waitForFunction(() => document.querySelector("h1")?.textContent === " Wash the car ");
    assert.equal(await display().evaluate((el) => el === document.activeElement), true, "focus back on the title");
    assert.deepEqual(updates().map((s) => s.args), [{ props: { id: item.id, data: { title: " Wash the car " } } }]);
    assert.equal((await quest(item.id)).title, " Wash the car ");

    // Started by keyboard and left without typing: nothing sent.
    sent = [];
    await display().focus();
    await page.keyboard.press("Enter");
    await titleField().waitFor();
    await page.keyboard.press("Tab");
    await display().waitFor();
    assert.deepEqual(updates(), []);

    // Leaving the field commits.
    await display().click();
    await titleField().fill("Car washed");
    await page.getByRole("region", { name: "Sub Quests" }).click({ position: { x: 100, y: 100 } });
    await page.waitForFunction(() => document.querySelector("h1")?.textContent === "Car washed");
    assert.equal((await quest(item.id)).title, "Car washed");
    assert.deepEqual(updates().map((s) => s.args.props.data), [{ title: "Car washed" }]);
  });

  it("deletes the quest and its sub-quests from the header and goes back", async () => {
    const doomed = await app.command("add_quest", { props: { title: "Doomed" } });
    const child = await app.command("add_quest", { props: { title: "Doomed child", parent_id: doomed.id } });

    // Opened from the list: back to the list, which no longer shows it.
    await page.goto(app.url("/"));
    await settle();
    await page.getByRole("button", { name: "Doomed", exact: true }).click();
    await page.waitForURL(`**/quests/${doomed.id}`);
    await page.getByRole("heading", { name: "Sub Quests" }).waitFor();
    await settle();
    const square = page.locator("header").getByRole("button", { name: "Hold to delete" });
    const box = await square.boundingBox();
    await page.mouse.move(box.x + 13, box.y + 13);
    await page.mouse.down();
    await page.waitForURL((url) => url.pathname === "/", { timeout: 5000 });
    await page.mouse.up();
    await page.getByText("Plan trip").first().waitFor();
    assert.equal(await page.getByRole("button", { name: "Doomed", exact: true }).count(), 0);
    assert.equal((await app.send("get_quest", { id: doomed.id })).status, 400);
    assert.equal((await app.send("get_quest", { id: child.id })).status, 400);

    // Opened by a reload (no previous entry): to "/".
    const lone = await app.command("add_quest", { props: { title: "Lone" } });
    const { page: fresh, context } = await app.newPage();
    try {
      await fresh.goto(app.url(`/quests/${lone.id}`));
      await fresh.getByRole("heading", { level: 1 }).getByText("Lone").waitFor();
      const freshSquare = fresh.locator("header").getByRole("button", { name: "Hold to delete" });
      await freshSquare.focus();
      await fresh.keyboard.down("Enter");
      await fresh.waitForURL((url) => url.pathname === "/" && url.search === "?filter=all", { timeout: 5000 });
      await fresh.keyboard.up("Enter");
      assert.equal((await app.send("get_quest", { id: lone.id })).status, 400);
    } finally {
      await context.close();
    }
  });
});
