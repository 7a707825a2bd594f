// The Sync page in Chromium against the devhost and a local Radicale: the
// shortcut opens it, a wrong password is said plainly, connecting uploads the
// quests, a task that another client put on the server appears in the open
// list without a reload, and stopping forgets the account.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { axeViolations, startApp } from "./harness.mjs";
import { startRadicale } from "../support/radicale.mjs";

// No desktop keyring for the devhost: the password stays in its memory.
process.env.DBUS_SESSION_BUS_ADDRESS = "unix:path=/nonexistent/bus";

describe("sync page", () => {
  let app;
  let server;
  let page;

  before(async () => {
    server = await startRadicale();
    app = await startApp();
    page = app.page;
  });
  after(async () => {
    await app?.stop();
    await server?.stop();
  });

  it("connects through the page, and a task from another client appears without a reload", async () => {
    const mine = await app.command("add_quest", { props: { title: "Made before syncing" } });
    await page.goto(app.url("/"));
    await page.getByRole("button", { name: "Made before syncing" }).waitFor();
    await page.waitForFunction(() => !document.activeViewTransition && document.activeElement?.tagName === "H1");

    await page.keyboard.press("Control+Shift+S");
    await page.getByRole("heading", { level: 1, name: "Sync" }).waitFor();
    // Arriving on the page puts the focus on its heading, as on every view.
    await page.waitForFunction(() => document.activeElement?.tagName === "H1" && document.activeElement.textContent === "Sync");
    assert.deepEqual(await axeViolations(page), []);

    await page.getByLabel("Server").fill(server.url);
    await page.getByLabel("User name").fill(server.user);
    await page.getByLabel("Password").fill("not the password");
    await page.getByRole("button", { name: "Connect" }).click();
    assert.equal(await page.getByRole("alert").textContent(), "The server refused the user name or password.");
    await app.screenshot(page, "sync-refused");

    await page.getByLabel("Password").fill(server.password);
    await page.getByRole("button", { name: "Connect" }).click();
    await page.getByRole("radio", { name: "A new collection named “Brimla”" }).waitFor();
    assert.equal(await page.getByLabel("Password").inputValue(), "", "the page lets go of the password");
    await page.getByRole("button", { name: "Use this collection" }).click();
    await page.getByText("1 sent, 0 received, 0 merged").waitFor();
    await app.screenshot(page, "sync-connected");
    assert.deepEqual(await axeViolations(page), []);

    const status = await app.command("sync_status");
    assert.equal(status.configured, true);
    assert.equal(status.collectionName, "Brimla");
    assert.equal(status.lastError, null);
    assert.equal(JSON.stringify(status).includes(server.password), false);

    // Back on the list; another client adds a task; a sync brings it in while the list is shown.
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("button", { name: "Made before syncing" }).waitFor();
    assert.equal(await server.putTask(status.collection, "from-the-phone@example", "Bought on the phone"), 201);
    await app.command("sync_now");
    await page.getByRole("button", { name: "Bought on the phone" }).waitFor({ timeout: 20_000 });
    assert.equal((await app.command("get_quest", { id: mine.id })).title, "Made before syncing");

    // Stop: the form again, the quests stay.
    await page.keyboard.press("Control+Shift+S");
    await page.getByRole("button", { name: "Stop syncing" }).click();
    await page.getByRole("button", { name: "Connect" }).waitFor();
    assert.equal((await app.command("sync_status")).configured, false);
    assert.equal((await app.command("get_quest", { id: "from-the-phone@example" })).title, "Bought on the phone");
  });
});
