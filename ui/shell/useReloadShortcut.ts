import { useEffect } from "react";

/**
 * Command+R (Ctrl+R off macOS) reloads the whole interface at the same location.
 * Matched on the physical key, so it works whatever the keyboard layout.
 */
export function useReloadShortcut(reload: () => void = () => window.location.reload()): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.code !== "KeyR" || !(event.metaKey || event.ctrlKey)) return;
      event.preventDefault();
      reload();
    };
    // Capture phase: a focused field or an open dialog must not swallow it.
    window.addEventListener("keydown", onKeyDown, { capture: true });
    return () => window.removeEventListener("keydown", onKeyDown, { capture: true });
  }, [reload]);
}
