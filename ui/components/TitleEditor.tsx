import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";

interface Props {
  /** The stored title; undefined while the quest is not read yet. */
  title: string | undefined;
  /**
   * Stores a new title (as typed). Resolves once done, with false when it failed
   * and the failure was reported; a rejection is a failure nobody reported yet.
   */
  onRename: (title: string) => Promise<boolean | void>;
}

/** The quest's title, edited in place: a press or Enter opens a field; Enter or leaving it commits. */
export function TitleEditor({ title, onRename }: Props) {
  const stored = title ?? "";
  const [editing, setEditing] = useState(false);
  const [pending, setPending] = useState(stored);
  const field = useRef<HTMLInputElement>(null);
  const display = useRef<HTMLButtonElement>(null);
  // Set when the editor closes itself, so the focus leaving the field commits nothing more.
  const closing = useRef(false);
  const focusDisplay = useRef(false);
  const renaming = useRef(false);

  const startEditing = () => {
    setPending(stored);
    closing.current = false;
    setEditing(true);
  };

  const stopEditing = (thenFocusDisplay: boolean) => {
    closing.current = true;
    focusDisplay.current = thenFocusDisplay;
    setEditing(false);
  };

  // The field shows the stored title when it appears and whenever that title changes.
  useLayoutEffect(() => {
    if (!editing || !field.current) return;
    field.current.value = stored;
    setPending(stored);
  }, [editing, stored]);

  useLayoutEffect(() => {
    if (editing) field.current?.focus();
  }, [editing]);

  useEffect(() => {
    if (editing || !focusDisplay.current) return;
    focusDisplay.current = false;
    display.current?.focus();
  }, [editing]);

  /** Commits the pending title; after Enter (`fromEnter`) the editor closes on the outcome and focuses the title. */
  const commit = (fromEnter: boolean) => {
    if (pending === stored || renaming.current) return;
    if (pending.trim() === "") {
      setPending(stored);
      return;
    }
    renaming.current = true;
    onRename(pending)
      .catch((error: unknown) => console.error(error))
      .finally(() => {
        renaming.current = false;
        // After Enter the editor closes on the outcome; leaving the field closed it already.
        if (fromEnter && !closing.current) stopEditing(true);
      });
  };

  const onFieldKeyUp = (event: KeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation();
    if (event.nativeEvent.isComposing) return;
    if (event.key === "Enter") commit(true);
    else if (event.key === "Escape") stopEditing(true);
  };

  const onDisplayKeyUp = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key !== "Enter") return;
    event.stopPropagation();
    startEditing();
  };

  return (
    <h1 className="min-w-0 flex-1 text-base">
      {editing ? (
        <input
          ref={field}
          type="text"
          aria-label="Title"
          defaultValue={stored}
          onChange={(event) => setPending(event.target.value)}
          onKeyUp={onFieldKeyUp}
          onBlur={() => {
            if (closing.current) return;
            commit(false);
            stopEditing(false);
          }}
          autoComplete="off"
          spellCheck={false}
          className="w-full bg-transparent"
        />
      ) : null}
      {/* Stays in the page while editing: the press that opened the field ends on it,
          and keeping that press from moving the focus keeps the focus in the field. */}
      <button
        ref={display}
        type="button"
        hidden={editing}
        onPointerDown={(event) => {
          if (event.button === 0) startEditing();
        }}
        onMouseDown={(event) => event.preventDefault()}
        onKeyUp={onDisplayKeyUp}
        className={`${editing ? "hidden" : "block"} w-full cursor-text truncate text-left`}
      >
        {title}
      </button>
    </h1>
  );
}
