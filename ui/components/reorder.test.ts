import { describe, expect, it } from "vitest";
import { reorderIds, type Edge } from "./reorder";

const q = ["Q1", "Q2", "Q3", "Q4"];

describe("reorderIds", () => {
  it.each<[string, string, Edge, string[]]>([
    ["Q2", "Q4", "bottom", ["Q1", "Q3", "Q4", "Q2"]],
    ["Q2", "Q4", "top", ["Q1", "Q3", "Q2", "Q4"]],
    ["Q3", "Q1", "top", ["Q3", "Q1", "Q2", "Q4"]],
    ["Q4", "Q1", "bottom", ["Q1", "Q4", "Q2", "Q3"]],
    // Right after the card above: the same order, still a new order to send.
    ["Q2", "Q1", "bottom", ["Q1", "Q2", "Q3", "Q4"]],
    ["Q2", "Q3", "top", ["Q1", "Q2", "Q3", "Q4"]],
  ])("%s dropped at the %3$s of %2$s", (dragged, target, edge, expected) => {
    expect(reorderIds(q, dragged, target, edge)).toEqual(expected);
  });

  it.each<[string, string, Edge]>([
    ["Q2", "Q2", "top"],
    ["Q2", "Q2", "bottom"],
    ["Q9", "Q1", "top"],
    ["Q1", "Q9", "bottom"],
  ])("moves nothing for %s on %s (%s)", (dragged, target, edge) => {
    expect(reorderIds(q, dragged, target, edge)).toBeNull();
  });
});
