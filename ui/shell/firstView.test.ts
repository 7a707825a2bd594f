import { afterEach, describe, expect, it } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { listDigest, restingMarkup } from "./firstView";
import type { Quest } from "../../client/bindings";

const view = `<main><h1 id="h" tabindex="-1">2025-03-16</h1><ul role="list"><li data-index="0">` +
  `<div role="group" data-quest-id="q1" data-entered="false" aria-label="Buy milk"><span id="t1">Buy milk</span>` +
  `<button data-progress="0"></button></div></li></ul><dialog></dialog></main><div role="status" data-testid="notices"></div>`;

function mount(html = view) {
  const root = document.createElement("div");
  root.id = "app";
  root.innerHTML = html;
  document.body.append(root);
  return root;
}

afterEach(() => document.body.replaceChildren());

describe("restingMarkup", () => {
  it("gives the view without ids or test hooks", () => {
    const markup = restingMarkup(mount(), new QueryClient());
    expect(markup).toBe(
      `<main><h1 tabindex="-1">2025-03-16</h1><ul role="list"><li data-index="0">` +
        `<div role="group" data-entered="false" aria-label="Buy milk"><span>Buy milk</span>` +
        `<button data-progress="0"></button></div></li></ul><dialog></dialog></main><div role="status"></div>`,
    );
  });

  it.each([
    ["a dialog is open", (root: HTMLElement) => root.querySelector("dialog")!.setAttribute("open", "")],
    ["a card is entered", (root: HTMLElement) => root.querySelector("[data-entered]")!.setAttribute("data-entered", "true")],
    ["a delete is being held", (root: HTMLElement) => root.querySelector("[data-progress]")!.setAttribute("data-progress", "40")],
    ["a notice is shown", (root: HTMLElement) => root.querySelector('[role="status"]')!.append(document.createElement("p"))],
    ["the list is scrolled", (root: HTMLElement) => Object.defineProperty(root.querySelector("ul")!, "scrollTop", { value: 54 })],
    ["the document's first view is still shown", () => document.body.insertAdjacentHTML("beforeend", '<div id="first-view"></div>')],
  ])("gives nothing while %s", (_, change) => {
    const root = mount();
    change(root);
    expect(restingMarkup(root, new QueryClient())).toBeUndefined();
  });

  it("gives nothing while a read is under way", () => {
    const client = new QueryClient();
    void client.fetchQuery({ queryKey: ["quests"], queryFn: () => new Promise(() => {}) });
    expect(restingMarkup(mount(), client)).toBeUndefined();
  });
});

describe("listDigest", () => {
  it("is the host's digest of the answer's text, escapes and all", async () => {
    // The same answer and digest as the host's unit test of its digest.
    const answer = String.raw`[{"id":"a","title":"Crème \"brûlée\" \\ \u0001\t\u2028😀","completed":false,"orderIndex":-3,"children":[]}]`;
    expect(await listDigest(JSON.parse(answer) as Quest[])).toBe("24801e30ab25ee49a956e64d3c848d2b4f2f2cef9b6a5a5a33ed86a223efe753");
  });
});
