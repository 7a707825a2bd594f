import { useEffect } from "react";
import { useRouter } from "@tanstack/react-router";

/** The event by which the window's "Sync…" menu item asks the page to open the Sync page. */
export const SHOW_SYNC_EVENT = "brimla:show-sync";

/**
 * Ctrl+Shift+S (Command+Shift+S on a Mac keyboard), or the window's "Sync…"
 * menu item, opens the Sync page; matched on the physical key, whatever the
 * layout, and not while a modal dialog is open.
 */
export function useSyncShortcut(): void {
  const router = useRouter();
  useEffect(() => {
    const open = () => void router.navigate({ to: "/sync" });
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.code !== "KeyS" || !event.shiftKey || event.altKey || !(event.metaKey || event.ctrlKey)) return;
      if (document.querySelector("dialog[open]") !== null) return;
      event.preventDefault();
      open();
    };
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener(SHOW_SYNC_EVENT, open);
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener(SHOW_SYNC_EVENT, open);
    };
  }, [router]);
}
