// The home view as last drawn, which the host may serve inside the entry document
// (while today's list is still the one it was drawn from), so that the window's
// first frame shows it. It stays inert over the page until a view of React's is
// drawn, which removes it in that same frame.
import { useEffect, useLayoutEffect } from "react";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { commands, type Quest } from "../../client/bindings";

const FIRST_VIEW_ID = "first-view";

/** How long the home view must stay as it is before it is kept. */
const SNAPSHOT_DELAY_MS = 1000;

/** Whether the document's first view is still shown. */
export function firstViewShown(): boolean {
  return document.getElementById(FIRST_VIEW_ID) !== null;
}

/** Removes the document's first view before the view calling this is painted. */
export function useFirstViewTakeover() {
  useLayoutEffect(() => {
    document.getElementById(FIRST_VIEW_ID)?.remove();
  }, []);
}

/**
 * The inner markup of the page's root element `root` when it shows the home view at
 * rest, as a fresh start would draw it: nothing being read or written, no dialog
 * open, no card entered or being deleted, no notice, nothing scrolled. Undefined
 * otherwise.
 */
export function restingMarkup(root: HTMLElement, queryClient: QueryClient): string | undefined {
  if (firstViewShown()) return undefined;
  if (queryClient.isFetching() > 0 || queryClient.isMutating() > 0) return undefined;
  if (document.querySelector("dialog[open]")) return undefined;
  if (root.querySelector('[data-entered="true"], [data-progress]:not([data-progress="0"])')) return undefined;
  if (root.querySelector('[role="status"] > *')) return undefined;
  for (const element of root.querySelectorAll("*")) if (element.scrollTop !== 0 || element.scrollLeft !== 0) return undefined;
  const copy = root.cloneNode(true) as HTMLElement;
  // Nothing in it is a target: queries of the page find only React's own elements.
  for (const element of copy.querySelectorAll("[id], [data-testid], [data-quest-id]")) {
    element.removeAttribute("id");
    element.removeAttribute("data-testid");
    element.removeAttribute("data-quest-id");
  }
  return copy.innerHTML;
}

/**
 * The digest the host keeps of a get_quests answer: SHA-256, in lowercase hex, of
 * its JSON text as the host wrote it, which JSON.stringify of the parsed answer
 * gives again. Undefined where the page has no Web Crypto.
 */
export async function listDigest(quests: Quest[]): Promise<string | undefined> {
  if (!globalThis.crypto?.subtle) return undefined;
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(JSON.stringify(quests)));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

/**
 * Hands the host the home view of `day` with `filter` once it has stayed at rest
 * for a while, drawn from `quests` (as get_quests answered them). Only while
 * `enabled`: today's list with the default filter.
 */
export function useHomeSnapshot(enabled: boolean, day: string, filter: string, quests: Quest[]) {
  const queryClient = useQueryClient();
  useEffect(() => {
    if (!enabled) return;
    const root = document.getElementById("app");
    if (!root) return;
    let timer: ReturnType<typeof setTimeout>;
    let cancelled = false;
    const attempt = async () => {
      const markup = restingMarkup(root, queryClient);
      if (markup === undefined) {
        timer = setTimeout(attempt, SNAPSHOT_DELAY_MS);
        return;
      }
      const list = await listDigest(quests);
      if (list === undefined || cancelled) return;
      // Only a quicker next start is lost when it fails.
      commands.saveHomeSnapshot({ date: day, filter, height: window.innerHeight, list, markup }).catch(() => {});
    };
    timer = setTimeout(attempt, SNAPSHOT_DELAY_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [enabled, day, filter, quests, queryClient]);
}
