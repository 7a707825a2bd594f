import { useEffect, useId, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { useKeyShortcut } from "./useKeyShortcut";

/** The event by which the window's Help menu asks the page to show the shortcuts. */
export const SHOW_SHORTCUTS_EVENT = "brimla:show-shortcuts";

/** Every keyboard shortcut of the application, in groups. */
export const SHORTCUTS: { group: string; keys: [string, string][] }[] = [
  {
    group: "General",
    keys: [
      ["Ctrl+?", "Show keyboard shortcuts"],
      ["Ctrl+N", "Create quest (on a quest: add a sub-quest)"],
      ["Ctrl+R", "Reload the interface"],
      ["Ctrl+Shift+S", "Sync with a CalDAV server"],
    ],
  },
  {
    group: "Quest lists",
    keys: [
      ["Tab, Shift+Tab", "Go from card to card"],
      ["Enter", "Enter a card: reach its toggle and delete square"],
      ["Escape", "Leave the card"],
      ["Enter or Space", "On the toggle: complete or reopen"],
      ["Enter, held 1 s", "On the delete square: delete the quest"],
      ["Alt+Up, Alt+Down", "Move the card one place up or down"],
    ],
  },
  {
    group: "A quest",
    keys: [
      ["Enter", "On the title: rename"],
      ["Enter, Escape", "While renaming: save, cancel"],
    ],
  },
  {
    group: "Create quest",
    keys: [
      ["Enter", "Add the quest"],
      ["Escape", "Close"],
    ],
  },
  {
    group: "Window",
    keys: [
      ["Ctrl+W", "Close the window"],
      ["Ctrl+Q", "Quit"],
      ["Ctrl+M", "Minimize"],
      ["F11", "Full screen"],
    ],
  },
];

/**
 * The keyboard-shortcuts window: opened by Ctrl+? or from the Help menu, closed
 * by Escape or its Close button. The request shows it at once, and a close counts
 * only while the window is still closed when React hears of it: a request that
 * comes right after a close is then never undone by the close's late event. Its
 * contents exist only while it is shown.
 */
export function ShortcutsDialog() {
  const dialog = useRef<HTMLDialogElement>(null);
  const heading = useId();
  const [shown, setShown] = useState(false);
  const show = () => {
    if (!dialog.current || dialog.current.open) return;
    // Drawn before it opens, so that the opening focuses its Close button.
    flushSync(() => setShown(true));
    dialog.current.showModal();
  };
  useKeyShortcut("?", show);
  useEffect(() => {
    window.addEventListener(SHOW_SHORTCUTS_EVENT, show);
    return () => window.removeEventListener(SHOW_SHORTCUTS_EVENT, show);
  }, []);

  return (
    <dialog
      ref={dialog}
      aria-labelledby={heading}
      onClose={() => {
        if (!dialog.current?.open) setShown(false);
      }}
      className="m-auto max-h-[90dvh] w-[min(36rem,calc(100%-2rem))] overflow-y-auto rounded-xs border bg-background p-6 text-foreground shadow-md backdrop:bg-black/70"
    >
      {shown && (
        <>
          <div className="mb-4 flex items-center justify-between">
            <h2 id={heading} className="text-xl font-medium">
              Keyboard Shortcuts
            </h2>
            <button type="button" onClick={() => dialog.current?.close()} className="cursor-pointer rounded-xs border-2 px-2">
              Close
            </button>
          </div>
          {SHORTCUTS.map(({ group, keys }) => (
            <section key={group} aria-label={group} className="mb-4">
              <h3 className="mb-1 text-sm font-medium text-muted-foreground">{group}</h3>
              <dl className="grid grid-cols-[12rem_1fr] gap-x-4 gap-y-1 text-sm">
                {keys.map(([key, what]) => (
                  <div key={`${key}:${what}`} className="contents">
                    <dt>
                      <kbd className="font-sans">{key}</kbd>
                    </dt>
                    <dd>{what}</dd>
                  </div>
                ))}
              </dl>
            </section>
          ))}
        </>
      )}
    </dialog>
  );
}
