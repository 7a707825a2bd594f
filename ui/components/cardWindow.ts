// A long list draws only the cards near the visible part of its scroller, and
// stands in for the others with empty space of their height. Always drawn as
// well: the first and the last card (Tab into the list from either side), and
// each pinned card (the focused one, the dragged one) with its neighbours, so
// Tab and Shift+Tab from it land where they would in the whole list.
import { useLayoutEffect, useMemo, useState, type RefObject } from "react";
import { flushSync } from "react-dom";

/** Height of a card plus the gap to the next one, in px. */
export const CARD_PITCH = 54;
/** The first zone is taller by the 10 px it reaches above the first card, less the 2 px of gap. */
const FIRST_ZONE_EXTRA = 8;

/** An inclusive range of card indices. */
export interface Span {
  first: number;
  last: number;
}

/** How many cards from the top of a list may be on screen when it is first drawn. */
export function cardsOnFirstScreen(): number {
  return Math.ceil(window.innerHeight / CARD_PITCH);
}

/** The cards of a list of `count` whose zones meet top to bottom (px from the list's top), `extra` more each way. */
export function spanOf(count: number, top: number, bottom: number, extra: number): Span {
  const index = (y: number) => Math.floor((y - FIRST_ZONE_EXTRA) / CARD_PITCH);
  return {
    first: Math.max(0, index(top) - extra),
    last: Math.max(-1, Math.min(count - 1, index(bottom) + extra)),
  };
}

const covers = (outer: Span, inner: Span) => outer.first <= inner.first && outer.last >= inner.last;

/** The indices to draw, ascending: `span`, the first and last card, and each pinned card with its neighbours. */
export function drawnIndices(count: number, span: Span, pinned: readonly (number | undefined)[]): number[] {
  const drawn = new Set<number>();
  const add = (index: number) => {
    if (index >= 0 && index < count) drawn.add(index);
  };
  for (let index = span.first; index <= Math.min(span.last, count - 1); index++) add(index);
  add(0);
  add(count - 1);
  for (const index of pinned) {
    if (index === undefined) continue;
    add(index - 1);
    add(index);
    add(index + 1);
  }
  return [...drawn].sort((a, b) => a - b);
}

function scrollerOf(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

/**
 * The indices of a list of `count` cards to draw, kept up with the scrolling of
 * the list's scroller (or the window). The drawn range runs a screen beyond the
 * visible part each way and moves only once the visible part leaves it.
 */
export function useCardWindow(count: number, list: RefObject<HTMLElement | null>, pinned: readonly (number | undefined)[]) {
  const [span, setSpan] = useState<Span>(() => ({ first: 0, last: 2 * cardsOnFirstScreen() }));

  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return;
    const scroller = scrollerOf(element);
    const target: HTMLElement | Window = scroller ?? window;
    const update = (sync: boolean) => {
      const listTop = element.getBoundingClientRect().top;
      const view = scroller ? scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
      const visible = spanOf(count, view.top - listTop, view.bottom - listTop, 0);
      const screen = Math.max(1, visible.last - visible.first + 1);
      const apply = () =>
        setSpan((drawn) => (covers(drawn, visible) ? drawn : spanOf(count, view.top - listTop, view.bottom - listTop, screen)));
      // While scrolling: before the frame is drawn, so no blank space shows.
      if (sync) flushSync(apply);
      else apply();
    };
    update(false);
    const onScroll = () => update(true);
    target.addEventListener("scroll", onScroll, { passive: true });
    const resized = new ResizeObserver(() => update(false));
    if (scroller) resized.observe(scroller);
    else window.addEventListener("resize", onScroll);
    return () => {
      target.removeEventListener("scroll", onScroll);
      window.removeEventListener("resize", onScroll);
      resized.disconnect();
    };
  }, [count, list]);

  const key = drawnIndices(count, span, pinned).join(",");
  return useMemo(() => (key === "" ? [] : key.split(",").map(Number)), [key]);
}
