import { describe, expect, it } from "vitest";
import type { Quest } from "../../client/bindings";
import { quest } from "../test/fakeHost";
import { completionOf, gaugeStops, holdStops, verticalFill } from "./completion";

const subQuests = (done: number, total: number) =>
  Array.from({ length: total }, (_, i) => quest(`s${i}`, `Step ${i}`, { completed: i < done }) as Quest);

describe("completion of sub-quests", () => {
  it.each([
    ["none (null)", null, { total: 0, done: 0, percentage: 0 }],
    ["none (empty)", [], { total: 0, done: 0, percentage: 0 }],
    ["0 of 2", subQuests(0, 2), { total: 2, done: 0, percentage: 0 }],
    ["3 of 7, rounded down", subQuests(3, 7), { total: 7, done: 3, percentage: 42 }],
    ["1 of 3", subQuests(1, 3), { total: 3, done: 1, percentage: 33 }],
    ["2 of 3", subQuests(2, 3), { total: 3, done: 2, percentage: 66 }],
    ["29 of 100, no floating-point loss", subQuests(29, 100), { total: 100, done: 29, percentage: 29 }],
    ["all", subQuests(4, 4), { total: 4, done: 4, percentage: 100 }],
  ])("%s", (_name, list, expected) => {
    expect(completionOf(list)).toEqual(expected);
  });
});

describe("fills", () => {
  it("leave the gauge white while nothing is done", () => {
    expect(gaugeStops(completionOf(subQuests(0, 3)))).toBeNull();
    expect(gaugeStops(completionOf(null))).toBeNull();
  });

  it.each([
    [subQuests(3, 7), 42],
    [subQuests(4, 4), 100],
  ])("rise amber to the percentage and turn white 2 %% above it", (list, p) => {
    expect(gaugeStops(completionOf(list))).toEqual([
      { color: "var(--color-amber-300)", at: 0 },
      { color: "var(--color-amber-400)", at: p },
      { color: "var(--color-white)", at: p + 2 },
    ]);
  });

  it.each([
    [0, null],
    [2, [{ color: "var(--color-red-800)", at: 0 }, { color: "var(--color-red-800)", at: 2 }, { color: "var(--color-white)", at: 4 }]],
    [90, [{ color: "var(--color-red-800)", at: 0 }, { color: "var(--color-red-800)", at: 90 }, { color: "var(--color-white)", at: 92 }]],
  ])("fill the delete square dark red up to a progress of %s", (progress, stops) => {
    expect(holdStops(progress)).toEqual(stops);
  });

  it("are drawn as a gradient from the bottom edge", () => {
    expect(verticalFill(gaugeStops(completionOf(subQuests(3, 7)))!)).toBe(
      "linear-gradient(to top, var(--color-amber-300) 0%, var(--color-amber-400) 42%, var(--color-white) 44%)",
    );
  });
});
