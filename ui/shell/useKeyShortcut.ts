import { useEffect, useRef } from "react";

/** Whether a modal dialog of the page is open (its own keys are its business then). */
const modalOpen = () => document.querySelector("dialog[open]") !== null;

/**
 * Calls `action` when Ctrl (Command on a Mac keyboard) and `key` (the character
 * typed, so "?" is Ctrl+Shift+/ on a US layout) are pressed anywhere in the
 * window, unless a modal dialog is open.
 */
export function useKeyShortcut(key: string, action: () => void) {
  const latest = useRef(action);
  useEffect(() => {
    latest.current = action;
  });
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key.toLowerCase() !== key || modalOpen()) return;
      event.preventDefault();
      latest.current();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [key]);
}
