// Quest cards in Chromium against the devhost: ticking and reopening, the
// roll-up gauge, hold-to-delete, reordering by native mouse drags and the
// keyboard path. Every scenario checks what the host stored.
import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { artifacts, startApp } from "./harness.mjs";

describe("quest cards", () => {
  let app;
  let page;

  const add = (title, parentId = null) => app.command("add_quest", { props: { title, parent_id: parentId } });
  const complete = (id, completed = true) => app.command("update_quest", { props: { id, data: { completed } } });
  const stored = (quest) => app.command("get_quest", { id: quest.id });
  const topLevel = (filter = "all") => app.command("get_quests", { props: { filter } });
  const card = (quest, on = page) => on.locator(`[data-quest-id="${quest.id}"]`);
  const shownTitles = (on = page) => on.locator("[data-quest-id]").evaluateAll((cards) => cards.map((c) => c.getAttribute("aria-label")));
  const focused = (on = page) =>
    on.evaluate(() => {
      const el = document.activeElement;
      return { label: el?.getAttribute("aria-label") ?? null, quest: el?.closest("[data-quest-id]")?.getAttribute("data-quest-id") ?? null };
    });

  /** Runs `action` and waits until the list it changes has been read again and drawn. */
  async function andReread(action, on = page) {
    const reread = on.waitForResponse((response) => /\/__ipc\/get_(sub_)?quests$/.test(new URL(response.url()).pathname));
    await action();
    await reread;
    await on.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  }

  /** Quests created in this order and stored in it (positions 0, 1, ...). */
  async function ordered(titles, parentId = null) {
    const quests = [];
    for (const title of titles) quests.push(await add(title, parentId));
    await app.command("update_quests_order", { props: { ids: quests.map((q) => q.id) } });
    return quests;
  }

  before(async () => {
    app = await startApp();
    page = app.page;
  });
  after(async () => {
    await app?.stop();
  });
  beforeEach(async () => {
    for (const quest of await topLevel()) await app.command("delete_quest", { props: { id: quest.id } });
  });

  it("draws a card to measure and ticks and reopens its quest", async () => {
    const [milk] = await ordered(["Buy milk"]);
    await page.goto(app.url("/"));
    const milkCard = card(milk);
    await milkCard.waitFor();

    const box = async (locator) => locator.boundingBox();
    const cardBox = await box(milkCard);
    const toggleBox = await box(milkCard.getByRole("button", { name: "Mark complete" }));
    const titleBox = await box(milkCard.getByRole("button", { name: "Buy milk" }));
    const squareBox = await box(milkCard.getByRole("button", { name: "Hold to delete" }));
    assert.equal(cardBox.height, 50);
    assert.deepEqual([toggleBox.x - cardBox.x, toggleBox.width, toggleBox.height], [1, 48, 48], "toggle inside the 1 px border");
    assert.equal(titleBox.x, toggleBox.x + 48);
    assert.deepEqual([squareBox.width, squareBox.height], [20, 20]);
    assert.equal(cardBox.x + cardBox.width - 1 - (squareBox.x + 20), 12, "12 px padding right of the square");
    assert.equal(squareBox.x - 12 - (titleBox.x + titleBox.width), 8, "8 px between the title area and the delete cell");
    const style = await milkCard.evaluate((el) => {
      const s = getComputedStyle(el);
      const text = getComputedStyle(el.querySelector("button:not([aria-label]) span"));
      const title = getComputedStyle(el.querySelector("button:not([aria-label])"));
      return { radius: s.borderRadius, border: s.borderTopWidth, shadow: s.boxShadow.replaceAll("rgba(0, 0, 0, 0) 0px 0px 0px 0px, ", ""), name: s.viewTransitionName, size: text.fontSize, pad: title.paddingLeft };
    });
    assert.deepEqual(style, {
      radius: "2px",
      border: "1px",
      shadow: "rgba(0, 0, 0, 0.1) 0px 1px 3px 0px, rgba(0, 0, 0, 0.1) 0px 1px 2px -1px",
      name: `quest-${milk.id}`,
      size: "16px",
      pad: "16px",
    });
    await app.screenshot(page, "cards-open");

    await andReread(() => milkCard.getByRole("button", { name: "Mark complete" }).click());
    const done = milkCard.getByRole("button", { name: "Mark open" });
    assert.equal(await done.getAttribute("aria-pressed"), "true");
    const afterTick = await stored(milk);
    assert.equal(afterTick.completed, true);
    assert.match(afterTick.completedAt, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    // Completed differs only by the amber toggle; the title stays as it was.
    assert.deepEqual(
      await milkCard.evaluate((el) => {
        const title = getComputedStyle(el.querySelector("button:not([aria-label]) span"));
        return [title.textDecorationLine, title.opacity];
      }),
      ["none", "1"],
    );
    assert.match(await done.evaluate((el) => getComputedStyle(el).backgroundColor), /^oklch\(0\.879 0\.169 91\.605\)$/);
    await page.mouse.move(0, 0);
    await app.screenshot(page, "cards-completed");

    await done.click();
    await milkCard.getByRole("button", { name: "Mark complete" }).waitFor();
    const reopened = await stored(milk);
    assert.deepEqual([reopened.completed, reopened.completedAt], [false, null]);
  });

  it("runs no view transition for the first view; opening a card runs one that grows the card into the header", async () => {
    const [milk] = await ordered(["Buy milk"]);
    // Counts the transitions the page starts (kept for the rest of this page's life; it only counts).
    await page.addInitScript(() => {
      window.transitions = 0;
      const start = document.startViewTransition.bind(document);
      document.startViewTransition = (...args) => {
        window.transitions++;
        return start(...args);
      };
    });
    await page.goto(app.url("/"));
    await card(milk).waitFor();
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.equal(await page.evaluate(() => window.transitions), 0);

    await card(milk).getByRole("button", { name: "Buy milk", exact: true }).click();
    // The address changes at once; the transition starts once the quest has been read.
    await page.waitForFunction(() => window.transitions > 0);
    await page.getByRole("region", { name: "Sub Quests" }).waitFor();
    assert.equal(await page.evaluate(() => window.transitions), 1);
    assert.equal(await page.locator("header").evaluate((el) => getComputedStyle(el).viewTransitionName), `quest-${milk.id}`);
  });

  it("shows the roll-up: a quest whose sub-quests are all done is a full gauge on the completed list", async () => {
    const [trip] = await ordered(["Plan trip"]);
    const steps = await ordered(["Book train", "Book hotel"], trip.id);
    for (const step of steps) await complete(step.id);
    const [rolledUp] = await topLevel("completed");
    assert.deepEqual([rolledUp.id, rolledUp.completed], [trip.id, true], "the host rolls the completion up");

    await page.goto(app.url("/?filter=completed"));
    const gauge = card(trip).getByRole("meter");
    await gauge.waitFor();
    assert.equal(await card(trip).getByRole("button", { name: /^Mark / }).count(), 0, "no toggle on a quest with sub-quests");
    assert.equal(await gauge.getAttribute("aria-valuenow"), "100");
    assert.match(await gauge.evaluate((el) => getComputedStyle(el).backgroundImage), / 100%, .* 102%\)$/);
    assert.deepEqual(await shownTitles(), ["Plan trip"]);

    await page.getByRole("button", { name: "pending", exact: true }).click();
    await page.getByText("No quests").waitFor();
  });

  it("fills the gauge to the share of done sub-quests and shows it under the pointer", async () => {
    const [garden] = await ordered(["Garden"]);
    const beds = await ordered(["Bed 1", "Bed 2", "Bed 3", "Bed 4", "Bed 5", "Bed 6", "Bed 7"], garden.id);
    for (const bed of beds.slice(0, 3)) await complete(bed.id);
    const [empty] = await ordered(["Empty"]);
    await add("Nothing yet", empty.id);
    await page.goto(app.url("/"));
    const gauge = card(garden).getByRole("meter");
    await gauge.waitFor();

    const look = () =>
      gauge.evaluate((el) => ({ image: getComputedStyle(el).backgroundImage, opacity: getComputedStyle(el.firstElementChild).opacity, text: el.textContent }));
    const idle = await look();
    assert.equal(idle.opacity, "0", "the percentage shows only under the pointer");
    assert.equal(idle.text, "42%");
    assert.match(idle.image, /^linear-gradient\(to top, oklch\(0\.879 0\.169 91\.605\) 0%, oklch\(0\.828 0\.189 84\.429\) 42%, (rgb\(255, 255, 255\)|#fff|white) 44%\)$/);
    const gaugeBox = await gauge.boundingBox();
    assert.deepEqual([gaugeBox.width, gaugeBox.height], [48, 48]);

    await gauge.hover();
    await page.waitForFunction((id) => getComputedStyle(document.querySelector(`[data-quest-id="${id}"] [role=meter] span`)).opacity === "1", garden.id);
    await app.screenshot(page, "cards-gauge-42");
    await card(garden).screenshot({ path: path.join(artifacts, "cards-gauge-42-card.png") });

    // A quest that has sub-quests none of which is done: white, 0%.
    const white = card(empty).getByRole("meter");
    assert.deepEqual(
      await white.evaluate((el) => [getComputedStyle(el).backgroundImage, el.textContent]),
      ["none", "0%"],
    );
  });

  it("deletes a quest with its sub-quests when held for one second, not when let go at 0.9 s", async () => {
    const [old] = await ordered(["Old stuff"]);
    const [child] = await ordered(["Old part"], old.id);
    // Fake timers in the page: the 20 ms ticks run exactly when told.
    const { page: held, context } = await app.newPage();
    try {
      await held.clock.install();
      await held.goto(app.url("/"));
      const square = card(old, held).getByRole("button", { name: "Hold to delete" });
      await square.waitFor();
      await held.waitForFunction(() => !document.activeViewTransition);
      await held.clock.pauseAt((await held.evaluate(() => Date.now())) + 1000);
      const progress = async () => Number(await square.getAttribute("data-progress"));
      // Straight mouse moves: actionability checks would wait on the paused clock.
      const box = await square.boundingBox();
      const onSquare = () => held.mouse.move(box.x + box.width / 2, box.y + box.height / 2);

      await onSquare();
      await held.mouse.down();
      await held.clock.runFor(500);
      assert.equal(await progress(), 50);
      assert.match(await square.evaluate((el) => getComputedStyle(el).backgroundImage), /oklch\(0\.444 0\.177 26\.899\) 50%, .* 52%\)$/);
      await app.screenshot(held, "cards-delete-mid-hold");
      await card(old, held).screenshot({ path: path.join(artifacts, "cards-delete-mid-hold-card.png") });
      await held.clock.runFor(400);
      await held.mouse.up();
      assert.equal(await progress(), 0);
      assert.equal(await square.evaluate((el) => getComputedStyle(el).backgroundImage), "none", "idle again at once");
      await held.clock.runFor(2000);
      assert.equal((await stored(old)).id, old.id, "let go at 0.9 s: still stored");

      // Sliding off the square lets go as well.
      await held.mouse.down();
      await held.clock.runFor(900);
      await held.mouse.move(5, 5);
      assert.equal(await progress(), 0);
      await held.mouse.up();
      await held.clock.runFor(2000);
      assert.equal((await stored(old)).id, old.id, "slid off at 0.9 s: still stored");

      await onSquare();
      await held.mouse.down();
      await held.clock.runFor(1000);
      await held.mouse.up();
      await held.clock.resume();
      await card(old, held).waitFor({ state: "detached" });
    } finally {
      await context.close();
    }
    assert.equal((await app.send("get_quest", { id: old.id })).status, 400);
    assert.equal((await app.send("get_quest", { id: child.id })).status, 400, "its sub-quest went with it");
    assert.deepEqual(await topLevel(), []);
  });

  describe("reordering by dragging the title area", () => {
    let sent;
    before(() => {
      page.on("request", (request) => {
        if (request.url().includes("/__ipc/update_quests_order")) sent?.push(request.postDataJSON().props.ids);
      });
    });
    beforeEach(() => {
      sent = [];
    });

    const point = async (locator, fraction = 0.5) => {
      const box = await locator.boundingBox();
      return { x: box.x + box.width / 2, y: box.y + box.height * fraction };
    };
    const marker = () => page.getByTestId("insert-marker");

    /** Presses on `from`'s title, drags to `to` in several moves; the button stays down. */
    async function dragTo(from, to) {
      await page.waitForFunction(() => !document.activeViewTransition);
      const start = await point(from.getByRole("button", { name: await from.getAttribute("aria-label"), exact: true }));
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      await page.mouse.move(start.x + 4, start.y + 4, { steps: 2 });
      await page.mouse.move(to.x, to.y, { steps: 6 });
    }

    /** Lets go on a marked place; resolves once the order it sends has been stored (and so recorded in `sent`). */
    async function dropAndSave() {
      const saved = page.waitForResponse((response) => response.url().includes("/__ipc/update_quests_order"));
      await page.mouse.up();
      await saved;
    }

    /** The marker's centre and the card edge it should sit at. */
    async function markerAt() {
      await marker().waitFor();
      return point(marker());
    }

    const waitForTitles = (titles) =>
      page.waitForFunction(
        (expected) => [...document.querySelectorAll("[data-quest-id]")].map((c) => c.getAttribute("aria-label")).join("|") === expected,
        titles.join("|"),
      );
    const storedOrder = async (parentId) =>
      (parentId ? await app.command("get_sub_quests", { questId: parentId }) : await topLevel()).map((q) => [q.title, q.orderIndex]);

    for (const [dragged, target, fraction, expected] of [
      ["Q2", "Q4", 0.75, ["Q1", "Q3", "Q4", "Q2"]],
      ["Q2", "Q4", 0.25, ["Q1", "Q3", "Q2", "Q4"]],
      ["Q3", "Q1", 0.25, ["Q3", "Q1", "Q2", "Q4"]],
    ]) {
      it(`${dragged} into the ${fraction > 0.5 ? "lower" : "upper"} half of ${target} gives ${expected.join(", ")}`, async () => {
        const quests = await ordered(["Q1", "Q2", "Q3", "Q4"]);
        const byTitle = Object.fromEntries(quests.map((q) => [q.title, q]));
        await page.goto(app.url("/"));
        await card(byTitle.Q4).waitFor();

        const targetBox = await card(byTitle[target]).boundingBox();
        await dragTo(card(byTitle[dragged]), await point(card(byTitle[target]), fraction));
        const at = await markerAt();
        const last = target === "Q4" && fraction > 0.5;
        const first = target === "Q1" && fraction < 0.5;
        const edgeY = fraction > 0.5 ? targetBox.y + targetBox.height + (last ? 10 : 2) : targetBox.y - (first ? 10 : 2);
        assert.ok(Math.abs(at.y - edgeY) <= 1, `marker at ${at.y}, zone edge at ${edgeY}`);
        assert.ok(Math.abs(at.x - (targetBox.x + targetBox.width / 2)) <= 1, "centred over the card");
        if (dragged === "Q2" && target === "Q4" && fraction < 0.5) await app.screenshot(page, "cards-insert-marker");
        assert.deepEqual(await shownTitles(), ["Q1", "Q2", "Q3", "Q4"], "nothing moves while dragging");

        await dropAndSave();
        await waitForTitles(expected);
        assert.equal(await marker().count(), 0);
        assert.deepEqual(sent, [expected.map((title) => byTitle[title].id)]);
        assert.deepEqual(await storedOrder(), expected.map((title, i) => [title, i]));
      });
    }

    it("sends all ids even when the order stays, and nothing where no marker shows or on the card's own zones", async () => {
      const quests = await ordered(["Q1", "Q2", "Q3", "Q4"]);
      const [q1, q2] = quests;
      await page.goto(app.url("/"));
      await card(q2).waitFor();
      const settle = () => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));

      // Over the day heading: no zone, no marker, a drop sends nothing.
      await dragTo(card(q2), await point(page.getByRole("heading", { level: 1 })));
      await settle();
      assert.equal(await marker().count(), 0);
      await page.mouse.up();
      await settle();
      assert.deepEqual(sent, []);

      // On its own lower half: marked, but nothing to move.
      await dragTo(card(q2), await point(card(q2), 0.8));
      await markerAt();
      await page.mouse.up();
      await settle();
      assert.deepEqual(sent, []);

      // Right after the card above it: the same order, sent all the same.
      await dragTo(card(q2), await point(card(q1), 0.8));
      await markerAt();
      await dropAndSave();
      assert.deepEqual(sent, [quests.map((q) => q.id)]);
      assert.deepEqual(await storedOrder(), ["Q1", "Q2", "Q3", "Q4"].map((t, i) => [t, i]));
    });

    it("starts no drag from the toggle or the delete square", async () => {
      const [q1, q2] = await ordered(["Q1", "Q2"]);
      await page.goto(app.url("/"));
      await card(q2).waitFor();
      await page.waitForFunction(() => !document.activeViewTransition);
      for (const name of ["Mark complete", "Hold to delete"]) {
        const from = await point(card(q1).getByRole("button", { name }));
        const to = await point(card(q2), 0.75);
        await page.mouse.move(from.x, from.y);
        await page.mouse.down();
        await page.mouse.move(to.x, to.y, { steps: 8 });
        await page.waitForTimeout(100);
        assert.equal(await marker().count(), 0, `no drag from ${name}`);
        await page.mouse.up();
      }
      assert.deepEqual(sent, []);
      assert.equal((await stored(q1)).id, q1.id, "the short press on the square deleted nothing");
    });

    it("reorders deep in a long list, of which only the cards near the view are drawn", async () => {
      const quests = await ordered(Array.from({ length: 150 }, (_, i) => `L${i}`));
      await page.goto(app.url("/"));
      await card(quests[0]).waitFor();
      const drawn = await page.locator("[data-quest-id]").count();
      assert.ok(drawn < 60, `${drawn} of 150 cards drawn`);
      // Scrolled to it as the wheel would: the card is drawn once its place comes into view.
      await page.locator("section[aria-label='Quests'] .overflow-y-auto").evaluate((el) => (el.scrollTop = 100 * 54 - 200));
      await card(quests[100]).waitFor();
      await dragTo(card(quests[100]), await point(card(quests[102]), 0.25));
      await markerAt();
      await dropAndSave();
      const expected = [...quests.slice(0, 100), quests[101], quests[100], ...quests.slice(102)];
      await page.waitForFunction((id) => document.querySelector(`[data-quest-id="${id}"]`)?.closest("li")?.dataset.index === "101", quests[100].id);
      assert.deepEqual(sent, [expected.map((q) => q.id)]);
      assert.deepEqual((await storedOrder()).slice(99, 103), [["L99", 99], ["L101", 100], ["L100", 101], ["L102", 102]]);
    });

    it("reorders a quest's sub-quests on its detail view", async () => {
      const [parent] = await ordered(["Parent"]);
      const subs = await ordered(["S1", "S2", "S3"], parent.id);
      await page.goto(app.url(`/quests/${parent.id}`));
      await card(subs[2]).waitFor();

      await dragTo(card(subs[2]), await point(card(subs[0]), 0.2));
      const firstBox = await card(subs[0]).boundingBox();
      const at = await markerAt();
      assert.ok(Math.abs(at.y - (firstBox.y - 10)) <= 1, "10 px above the first card");
      await dropAndSave();
      await waitForTitles(["S3", "S1", "S2"]);
      assert.deepEqual(sent, [[subs[2].id, subs[0].id, subs[1].id]]);
      assert.deepEqual(await storedOrder(parent.id), [["S3", 0], ["S1", 1], ["S2", 2]]);
    });
  });

  it("keyboard: Tab to a card, Enter enters, Escape leaves, Enter held on the square deletes", async () => {
    const [plain, withSubs, last] = await ordered(["Plain", "Has parts", "Last"]);
    const [part] = await ordered(["A part"], withSubs.id);
    await page.goto(app.url("/"));
    await card(last).waitFor();
    await page.waitForFunction(() => !document.activeViewTransition);

    // Tab from the top of the page until the first card has the focus.
    for (let i = 0; i < 20 && (await focused()).label !== "Plain"; i++) await page.keyboard.press("Tab");
    assert.deepEqual(await focused(), { label: "Plain", quest: plain.id });
    await page.keyboard.press("Tab");
    assert.deepEqual(await focused(), { label: null, quest: plain.id }, "the title area is next, the toggle is skipped");
    await page.keyboard.press("Tab");
    assert.deepEqual(await focused(), { label: "Has parts", quest: withSubs.id }, "the square is skipped too");

    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    assert.deepEqual(await focused(), { label: "Mark complete", quest: plain.id });
    assert.equal(await card(plain).getAttribute("data-entered"), "true");
    await app.screenshot(page, "cards-keyboard-entered");

    await page.keyboard.press("Escape");
    assert.deepEqual(await focused(), { label: "Plain", quest: plain.id });
    assert.equal(await card(plain).getAttribute("data-entered"), "false");

    // Entered again: Space on the toggle completes; the re-read rebuilds the card and the focus goes.
    await page.keyboard.press("Enter");
    await andReread(() => page.keyboard.press("Space"));
    await card(plain).getByRole("button", { name: "Mark open" }).waitFor();
    assert.equal((await stored(plain)).completed, true);
    assert.deepEqual(await focused(), { label: null, quest: null });

    // Entering a card and tabbing out of it leaves it.
    await card(plain).focus();
    await page.keyboard.press("Enter");
    for (const expected of [null, "Hold to delete", "Has parts"]) {
      await page.keyboard.press("Tab");
      assert.equal((await focused()).label, expected);
    }
    assert.equal(await card(plain).getAttribute("data-entered"), "false");

    // A card without a toggle is entered with the focus staying on it; its square is then a tab stop.
    await page.keyboard.press("Enter");
    assert.deepEqual(await focused(), { label: "Has parts", quest: withSubs.id });
    assert.equal(await card(withSubs).getAttribute("data-entered"), "true");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    assert.deepEqual(await focused(), { label: "Hold to delete", quest: withSubs.id });

    // Enter let go early cancels; held, it deletes the quest and its sub-quest.
    await page.keyboard.down("Enter");
    await page.keyboard.up("Enter");
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 1300)));
    assert.equal((await stored(withSubs)).id, withSubs.id);
    await page.keyboard.down("Enter");
    await card(withSubs).waitFor({ state: "detached" });
    await page.keyboard.up("Enter");
    assert.equal((await app.send("get_quest", { id: withSubs.id })).status, 400);
    assert.equal((await app.send("get_quest", { id: part.id })).status, 400);
    assert.deepEqual((await topLevel()).map((q) => q.title), ["Plain", "Last"]);
  });

  it("keyboard over a long list: Tab walks on past the cards first drawn, Shift+Tab from Add reaches the last", async () => {
    const quests = await ordered(Array.from({ length: 150 }, (_, i) => `K${i}`));
    await page.goto(app.url("/"));
    await card(quests[0]).waitFor();
    const scroller = page.locator("section[aria-label='Quests'] .overflow-y-auto");
    assert.ok((await scroller.evaluate((el) => el.scrollHeight)) >= 150 * 54, "the scroller is as tall as the whole list");

    await card(quests[0]).focus();
    // Two stops a card: the card, then its title area.
    for (let i = 0; i < 2 * 70; i++) await page.keyboard.press("Tab");
    assert.deepEqual(await focused(), { label: "K70", quest: quests[70].id });
    assert.ok(await card(quests[70]).isVisible());
    const box = await card(quests[70]).boundingBox();
    assert.ok(box.y >= 0 && box.y + box.height <= 600, "the focused card is scrolled into view");

    await page.getByRole("button", { name: "Add" }).focus();
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    assert.deepEqual(await focused(), { label: "K149", quest: quests[149].id });
    await page.keyboard.press("Shift+Tab");
    assert.deepEqual(await focused(), { label: null, quest: quests[148].id });
  });
});
