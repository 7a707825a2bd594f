// Titles in many scripts in Chromium against the devhost: the scripts the
// typeface covers are drawn in it alone, each subset fetched only once a title
// needs it; the others take a system font, never boxes. The fonts actually used
// come from the browser's own account of each title (DevTools protocol).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./harness.mjs";

/** Titles, the subset of the typeface each needs (null: none covers it), and the system font expected otherwise. */
const titles = [
  ["Water the plants", "latin"],
  ["Zażółć gęślą jaźń", "latin-ext"],
  ["Příliš žluťoučký kůň", "latin-ext"],
  ["Árvíztűrő tükörfúrógép", "latin-ext"],
  ["Şişli'de ağaç dik", "latin-ext"],
  ["Съешь же ещё этих булок", "cyrillic"],
  ["Өнөөдөр Ҕәр", "cyrillic-ext"],
  ["Tiếng Việt có dấu", "vietnamese"],
  ["Καλημέρα κόσμε", null, "DejaVu Sans"],
  ["مرحبا بالعالم", null, "DejaVu Sans"],
  ["你好世界", null, "Droid Sans Fallback"],
  ["🌱🎉", null, "Noto Color Emoji"],
];

describe("text in many scripts", () => {
  let app;
  let page;

  before(async () => {
    // Tall enough to show every title at once in the screenshot.
    app = await startApp({ viewport: { width: 800, height: 1000 } });
    page = app.page;
  });
  after(async () => {
    await app?.stop();
  });

  /** The subsets of the typeface the page has loaded, by the file each face came from. */
  const loadedSubsets = () =>
    page.evaluate(async () => {
      await document.fonts.ready;
      const sheets = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]);
      const faces = sheets.filter((rule) => rule instanceof CSSFontFaceRule);
      const loaded = new Set([...document.fonts].filter((f) => f.status === "loaded").map((f) => f.unicodeRange));
      return faces
        .filter((rule) => loaded.has(rule.style.getPropertyValue("unicode-range").replaceAll("u+", "U+")))
        .map((rule) => /montserrat-(.+)-wght/.exec(rule.style.getPropertyValue("src"))[1])
        .sort();
    });

  it("fetches only the Latin face for Latin titles", async () => {
    await app.command("add_quest", { props: { title: titles[0][0] } });
    await page.goto(app.url("/"));
    await page.getByRole("button", { name: titles[0][0] }).waitFor();
    assert.deepEqual(await loadedSubsets(), ["latin"]);
  });

  it("draws each covered script in the typeface alone and the others in a system font", async () => {
    for (const [title] of titles.slice(1)) await app.command("add_quest", { props: { title } });
    await page.reload();
    for (const [title] of titles) await page.getByRole("button", { name: title, exact: true }).waitFor();
    await page.evaluate(() => document.fonts.ready);

    const cdp = await page.context().newCDPSession(page);
    await cdp.send("DOM.enable");
    await cdp.send("CSS.enable");
    const { root } = await cdp.send("DOM.getDocument", { depth: -1 });
    const { nodeIds } = await cdp.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector: "[data-quest-id] button:not([aria-label]) span" });
    const used = {};
    for (const nodeId of nodeIds) {
      const { node } = await cdp.send("DOM.describeNode", { nodeId, depth: 1 });
      const text = node.children?.find((child) => child.nodeType === 3)?.nodeValue;
      const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
      // The variable font names itself after its default instance ("Montserrat Thin").
      used[text] = Object.fromEntries(
        fonts.map((font) => [font.isCustomFont && font.familyName.startsWith("Montserrat") ? "Montserrat" : font.familyName, font.glyphCount]),
      );
    }
    for (const [title, subset, system] of titles) {
      // A covered script never mixes in a fallback; in the others the typeface draws only the spaces.
      const fonts = JSON.stringify(used[title]);
      if (subset) assert.deepEqual(Object.keys(used[title]), ["Montserrat"], `${title}: ${fonts}`);
      else {
        assert.deepEqual(Object.keys(used[title]).filter((f) => f !== "Montserrat"), [system], `${title}: ${fonts}`);
        assert.equal(used[title].Montserrat ?? 0, title.split(" ").length - 1, `${title}: ${fonts}`);
      }
    }
    assert.deepEqual(await loadedSubsets(), ["cyrillic", "cyrillic-ext", "latin", "latin-ext", "vietnamese"]);
    await page.mouse.move(0, 0);
    await app.screenshot(page, "fonts-scripts");
  });
});
