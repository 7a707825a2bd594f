// The keyboard alone, what a screen reader is told, and failures that are not
// lost, in Chromium against the devhost: Alt+Up/Down reordering, Ctrl+N, the
// shortcuts window, focus on each new view's heading, the polite live region,
// failure notices, renames queued behind one on its way, and full titles on
// hover. Every change is judged by what the host stored.
import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { axeViolations, startApp } from "./harness.mjs";

describe("keyboard, announcements and notices", () => {
  let app;
  let page;
  let orders;

  const add = (title, parentId = null) => app.command("add_quest", { props: { title, parent_id: parentId } });
  const topLevel = () => app.command("get_quests", { props: { filter: "all" } });
  const card = (quest) => page.locator(`[data-quest-id="${quest.id}"]`);
  const said = () => page.getByTestId("notices");
  const focusedHeading = () => page.evaluate(() => (document.activeElement?.tagName === "H1" ? document.activeElement.textContent : null));
  /** Waits until the card of `quest` has the focus at place `index` of its list. */
  const focusedAt = (quest, index) =>
    page.waitForFunction(
      ([id, at]) => document.activeElement?.dataset.questId === id && document.activeElement.closest("li")?.dataset.index === String(at),
      [quest.id, index],
    );

  async function ordered(titles, parentId = null) {
    const quests = [];
    for (const title of titles) quests.push(await add(title, parentId));
    await app.command("update_quests_order", { props: { ids: quests.map((q) => q.id) } });
    return quests;
  }

  before(async () => {
    app = await startApp();
    page = app.page;
    page.on("request", (request) => {
      if (request.url().includes("/__ipc/update_quests_order")) orders.push(request.postDataJSON().props.ids);
    });
  });
  after(async () => {
    await app?.stop();
  });
  beforeEach(async () => {
    orders = [];
    for (const quest of await topLevel()) await app.command("delete_quest", { props: { id: quest.id } });
  });

  it("moves a card with Alt+Up and Alt+Down, stored as a drop, the focus staying on it; nothing at either end", async () => {
    const [q1, q2, q3, q4] = await ordered(["Q1", "Q2", "Q3", "Q4"]);
    await page.goto(app.url("/"));
    await card(q4).waitFor();

    await card(q3).focus();
    await page.keyboard.press("Alt+ArrowUp");
    await focusedAt(q3, 1);
    await said().getByText("Moved Q3 to place 2 of 4").waitFor({ state: "attached" });
    assert.deepEqual(orders, [[q1.id, q3.id, q2.id, q4.id]]);
    assert.deepEqual((await topLevel()).map((q) => q.title), ["Q1", "Q3", "Q2", "Q4"]);

    // From inside an entered card as well.
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Mark complete");
    await page.keyboard.press("Alt+ArrowDown");
    await focusedAt(q3, 2);
    assert.deepEqual(orders.at(-1), [q1.id, q2.id, q3.id, q4.id]);

    await card(q1).focus();
    await page.keyboard.press("Alt+ArrowUp");
    await said().getByText("Q1 is already first").waitFor({ state: "attached" });
    await card(q4).focus();
    await page.keyboard.press("Alt+ArrowDown");
    await said().getByText("Q4 is already last").waitFor({ state: "attached" });
    assert.equal(orders.length, 2, "nothing sent at either end");
    assert.deepEqual((await topLevel()).map((q) => q.title), ["Q1", "Q2", "Q3", "Q4"]);
  });

  it("moves sub-quests the same way on a quest's view", async () => {
    const [parent] = await ordered(["Parent"]);
    const [s1, s2] = await ordered(["S1", "S2"], parent.id);
    await page.goto(app.url(`/quests/${parent.id}`));
    await card(s2).focus();
    await page.keyboard.press("Alt+ArrowUp");
    await focusedAt(s2, 0);
    assert.deepEqual(orders, [[s2.id, s1.id]]);
    assert.deepEqual((await app.command("get_sub_quests", { questId: parent.id })).map((q) => q.title), ["S2", "S1"]);
  });

  it("puts the focus on the heading at start and after each change of view, and says what each action did", async () => {
    await page.goto(app.url("/"));
    await page.getByText("No quests").waitFor();
    await page.waitForFunction(() => document.activeElement?.tagName === "H1");

    // Ctrl+N: the create dialog, from anywhere on the home view.
    await page.keyboard.press("Control+n");
    const dialog = page.getByRole("dialog", { name: "Create quest" });
    await dialog.waitFor();
    await page.keyboard.type("Buy milk");
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "hidden" });
    await said().getByText("Added: Buy milk").waitFor({ state: "attached" });
    const [milk] = await topLevel();
    assert.equal(milk.title, "Buy milk");

    await card(milk).getByRole("button", { name: "Mark complete" }).click();
    await said().getByText("Completed: Buy milk").waitFor({ state: "attached" });

    await page.waitForFunction(() => !document.activeViewTransition);
    await card(milk).getByRole("button", { name: "Buy milk" }).click();
    await page.waitForFunction(() => document.activeElement?.tagName === "H1" && document.activeElement.textContent === "Buy milk");
    // Ctrl+N on a quest's view: the sub-quest dialog.
    await page.keyboard.press("Control+n");
    await dialog.waitFor();
    await page.keyboard.type("Find a shop");
    await page.keyboard.press("Enter");
    await said().getByText("Added: Find a shop").waitFor({ state: "attached" });
    assert.deepEqual((await app.command("get_sub_quests", { questId: milk.id })).map((q) => q.title), ["Find a shop"]);
    assert.deepEqual(await axeViolations(page), []);

    await page.getByRole("button", { name: "Back" }).click();
    await page.waitForURL((url) => url.pathname === "/");
    await page.waitForFunction(() => document.activeElement?.tagName === "H1" && /^\d{4}-\d\d-\d\d$/.test(document.activeElement.textContent));
    await page.getByRole("link", { name: "Previous day" }).click();
    await page.waitForURL((url) => url.search.includes("date="));
    await page.waitForFunction(() => document.activeElement?.tagName === "H1" && document.activeElement.textContent === new URL(location.href).searchParams.get("date"));
    // A filter is no new place: the focus stays on its button.
    await page.getByRole("link", { name: "Today" }).click();
    await page.getByRole("button", { name: "pending" }).click();
    await page.waitForURL((url) => url.search === "?filter=pending");
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "pending");
    assert.equal(await focusedHeading(), null);
  });

  it("lists every shortcut in a window opened by Ctrl+? or the Help menu", async () => {
    await page.goto(app.url("/"));
    await page.getByText("No quests").waitFor();
    // The view's focus is set in the same flush of effects that installs the
    // shortcuts: once the heading has it, a key pressed is heard.
    await page.waitForFunction(() => document.activeElement?.tagName === "H1");
    const shortcuts = page.getByRole("dialog", { name: "Keyboard Shortcuts" });
    await page.keyboard.press("Control+?");
    await shortcuts.waitFor();
    for (const key of ["Ctrl+N", "Ctrl+R", "Alt+Up, Alt+Down", "Enter, held 1 s", "Escape"])
      assert.ok((await shortcuts.getByText(key, { exact: true }).count()) > 0, key);
    assert.deepEqual(await axeViolations(page), []);
    await app.screenshot(page, "shortcuts-window");
    await page.keyboard.press("Escape");
    await shortcuts.waitFor({ state: "hidden" });
    // What the window's Help menu sends.
    await page.evaluate(() => window.dispatchEvent(new Event("brimla:show-shortcuts")));
    await shortcuts.waitFor();
    await shortcuts.getByRole("button", { name: "Close" }).click();
    await shortcuts.waitFor({ state: "hidden" });
  });

  it("tells a failed write in a notice that goes by itself, and keeps a failed rename's text", async () => {
    const [gone] = await ordered(["Gone meanwhile"]);
    await page.goto(app.url("/"));
    await card(gone).waitFor();
    // Deleted behind the page's back: its toggle's write fails on the host.
    await app.command("delete_quest", { props: { id: gone.id } });
    await card(gone).getByRole("button", { name: "Mark complete" }).click();
    const notice = said().getByText('Could not complete "Gone meanwhile": Failed to update quest');
    await notice.waitFor();
    await app.screenshot(page, "notice-failed-toggle");
    await notice.waitFor({ state: "detached", timeout: 15_000 });

    const [item] = await ordered(["Wash car"]);
    await page.goto(app.url(`/quests/${item.id}`));
    await page.getByRole("heading", { level: 1, name: "Wash car" }).waitFor();
    await app.command("delete_quest", { props: { id: item.id } });
    await page.getByRole("heading", { level: 1 }).getByRole("button").click();
    await page.getByRole("textbox", { name: "Title" }).fill("Wash the car");
    await page.keyboard.press("Enter");
    await said().getByText('Could not rename "Wash car": Failed to update quest').waitFor();
    await page.getByRole("heading", { level: 1 }).getByRole("button").click();
    assert.equal(await page.getByRole("textbox", { name: "Title" }).inputValue(), "Wash the car", "the typed title is kept");
  });

  it("stores the last title typed when a second rename is committed before the first is answered", async () => {
    const [item] = await ordered(["Wash car"]);
    await page.goto(app.url(`/quests/${item.id}`));
    await page.getByRole("heading", { level: 1, name: "Wash car" }).waitFor();
    const renames = [];
    const slow = async (route) => {
      renames.push(route.request().postDataJSON().props.data.title);
      await new Promise((resolve) => setTimeout(resolve, 400));
      await route.continue();
    };
    await page.route("**/__ipc/update_quest", slow);
    try {
      await page.getByRole("heading", { level: 1 }).getByRole("button").click();
      const field = page.getByRole("textbox", { name: "Title" });
      await field.fill("Wash the car");
      await page.keyboard.press("Enter");
      await field.fill("Wash the red car");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.querySelector("h1")?.textContent === "Wash the red car");
    } finally {
      await page.unroute("**/__ipc/update_quest", slow);
    }
    assert.deepEqual(renames, ["Wash the car", "Wash the red car"]);
    assert.equal((await app.command("get_quest", { id: item.id })).title, "Wash the red car");
  });

  it("shows a long title whole on hover and to assistive technology", async () => {
    const long = "Write the yearly report on every garden bed, each tool lent to the neighbours and what the bees did all summer";
    const [quest] = await ordered([long]);
    await page.goto(app.url("/"));
    const title = card(quest).getByRole("button", { name: long });
    await title.waitFor();
    assert.ok(await title.evaluate((el) => el.firstElementChild.scrollWidth > el.firstElementChild.clientWidth), "cut short on screen");
    assert.equal(await title.getAttribute("title"), long);
    await page.goto(app.url(`/quests/${quest.id}`));
    await page.getByRole("heading", { level: 1, name: long }).waitFor();
    assert.equal(await page.getByRole("heading", { level: 1 }).getByRole("button").getAttribute("title"), long);
  });
});
