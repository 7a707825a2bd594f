import { useEffect } from "react";
import { useRouter } from "@tanstack/react-router";

/**
 * Command+Shift+S (Ctrl+Shift+S off macOS), or the window's "Sync…" menu item,
 * opens the Sync page. Matched on the physical key, whatever the layout.
 */
export function useSyncShortcut(): void {
  const router = useRouter();
  useEffect(() => {
    const open = () => void router.navigate({ to: "/sync" });
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.code !== "KeyS" || !event.shiftKey || !(event.metaKey || event.ctrlKey)) return;
      event.preventDefault();
      open();
    };
    const onMenu = (event: Event) => {
      if ((event as CustomEvent).detail === "sync") open();
    };
    window.addEventListener("keydown", onKeyDown, { capture: true });
    window.addEventListener("brimla:menu", onMenu);
    return () => {
      window.removeEventListener("keydown", onKeyDown, { capture: true });
      window.removeEventListener("brimla:menu", onMenu);
    };
  }, [router]);
}
