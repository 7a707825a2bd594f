// Every view in the light and the dark look in Chromium against the devhost:
// the page follows prefers-color-scheme, light keeps the Parts' colours, dark
// passes the same contrast check; a screenshot of each view in each look.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { axeViolations, startApp } from "./harness.mjs";

describe("light and dark looks", () => {
  let app;
  let quest;

  before(async () => {
    app = await startApp();
    quest = await app.command("add_quest", { props: { title: "Plan trip" } });
    const [done] = [await app.command("add_quest", { props: { title: "Book train", parent_id: quest.id } })];
    await app.command("add_quest", { props: { title: "Book hotel", parent_id: quest.id } });
    await app.command("update_quest", { props: { id: done.id, data: { completed: true } } });
    await app.command("add_quest", { props: { title: "Water the plants" } });
  });
  after(async () => {
    await app?.stop();
  });

  for (const [look, page, text] of [
    ["light", "rgb(255, 255, 255)", "rgb(9, 9, 11)"],
    ["dark", "rgb(9, 9, 11)", "rgb(250, 250, 250)"],
  ]) {
    it(`draws every view in the ${look} look`, async () => {
      const { page: view, context } = await app.newPage({ colorScheme: look });
      try {
        const colours = () => view.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).color]);
        const shot = async (name) => {
          await view.waitForFunction(() => !document.activeViewTransition);
          await view.mouse.move(0, 0);
          assert.deepEqual(await axeViolations(view), [], `${name} in ${look}`);
          await app.screenshot(view, `look-${look}-${name}`);
        };
        await view.goto(app.url("/"));
        await view.getByRole("button", { name: "Plan trip" }).waitFor();
        assert.deepEqual(await colours(), [page, text]);
        await view.locator("footer").evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished.catch(() => {}))));
        await shot("home");

        await view.getByRole("button", { name: "Add", exact: true }).click();
        await view.getByRole("dialog", { name: "Create quest" }).waitFor();
        await view.getByRole("dialog").evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished.catch(() => {}))));
        await shot("dialog");
        await view.keyboard.press("Escape");

        await view.keyboard.press("Control+?");
        await view.getByRole("dialog", { name: "Keyboard Shortcuts" }).waitFor();
        await shot("shortcuts");
        await view.keyboard.press("Escape");

        await view.getByRole("button", { name: "Plan trip" }).click();
        await view.getByRole("heading", { name: "Sub Quests" }).waitFor();
        await shot("detail");

        await view.getByRole("button", { name: "Back" }).click();
        await view.getByRole("link", { name: "Previous day" }).click();
        await view.getByText("No quests").waitFor();
        await shot("previous-day");

        await view.keyboard.press("Control+Shift+S");
        await view.getByRole("button", { name: "Connect" }).waitFor();
        await shot("sync");
      } finally {
        await context.close();
      }
    });
  }
});
