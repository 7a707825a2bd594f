import { describe, expect, it } from "vitest";
import { drawnIndices, spanOf } from "./cardWindow";

describe("spanOf", () => {
  // Zones: the first runs 0–62 px, card i ≥ 1 runs 8 + 54·i to 8 + 54·(i + 1).
  it.each([
    { count: 1000, top: 0, bottom: 600, extra: 0, span: { first: 0, last: 10 } },
    { count: 1000, top: 61, bottom: 62, extra: 0, span: { first: 0, last: 1 } },
    { count: 1000, top: 62, bottom: 116, extra: 0, span: { first: 1, last: 2 } },
    { count: 1000, top: 5408, bottom: 6008, extra: 11, span: { first: 89, last: 122 } },
    { count: 1000, top: 54_000, bottom: 54_600, extra: 11, span: { first: 988, last: 999 } },
    { count: 3, top: -500, bottom: 600, extra: 10, span: { first: 0, last: 2 } },
    { count: 0, top: 0, bottom: 600, extra: 10, span: { first: 0, last: -1 } },
  ])("$count cards, $top–$bottom px, $extra more each way", ({ count, top, bottom, extra, span }) => {
    expect(spanOf(count, top, bottom, extra)).toEqual(span);
  });
});

describe("drawnIndices", () => {
  it.each([
    { count: 0, span: { first: 0, last: 30 }, pinned: [], drawn: [] },
    { count: 4, span: { first: 0, last: 30 }, pinned: [], drawn: [0, 1, 2, 3] },
    // The first and last card always; a pinned card with both neighbours, at the ends too.
    { count: 100, span: { first: 40, last: 42 }, pinned: [], drawn: [0, 40, 41, 42, 99] },
    { count: 100, span: { first: 40, last: 42 }, pinned: [10, undefined], drawn: [0, 9, 10, 11, 40, 41, 42, 99] },
    { count: 100, span: { first: 40, last: 42 }, pinned: [0, 99], drawn: [0, 1, 40, 41, 42, 98, 99] },
    { count: 100, span: { first: 40, last: 42 }, pinned: [43, 41], drawn: [0, 40, 41, 42, 43, 44, 99] },
    // A span left over from a longer list.
    { count: 5, span: { first: 2, last: 30 }, pinned: [7], drawn: [0, 2, 3, 4] },
  ])("$count cards, span $span.first–$span.last, pinned $pinned", ({ count, span, pinned, drawn }) => {
    expect(drawnIndices(count, span, pinned)).toEqual(drawn);
  });
});
