import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent, type Ref } from "react";

interface Props {
  /** The stored title; undefined while the quest is not read yet. */
  title: string | undefined;
  /**
   * Stores a new title (as typed). Resolves once done, with false when it failed
   * and the failure was reported; a rejection is a failure nobody reported yet.
   */
  onRename: (title: string) => Promise<boolean | void>;
  /** The level-1 heading around the title (a focus target for arrivals), and its id. */
  headingRef?: Ref<HTMLHeadingElement>;
  headingId?: string;
}

/**
 * The quest's title, edited in place: a press or Enter opens a field; Enter or
 * leaving it commits. A commit made while a rename is on its way is sent after
 * it, so the last text typed is the one stored. The text of a rename that failed
 * is offered again when the field next opens.
 */
export function TitleEditor({ title, onRename, headingRef, headingId }: Props) {
  const stored = title ?? "";
  const [editing, setEditing] = useState(false);
  const [pending, setPending] = useState(stored);
  const field = useRef<HTMLInputElement>(null);
  const display = useRef<HTMLButtonElement>(null);
  // Set when the editor closes itself, so the focus leaving the field commits nothing more.
  const closing = useRef(false);
  const focusDisplay = useRef(false);
  // The title on its way to the host, the one to send after it, and whether the
  // editor closes once they are done (Enter committed them).
  const sending = useRef<string | null>(null);
  const queued = useRef<string | null>(null);
  const closeWhenSent = useRef(false);
  const draft = useRef<string | null>(null);
  const hint = useId();
  const fieldHint = useId();

  const startEditing = () => {
    setPending(draft.current ?? stored);
    closing.current = false;
    setEditing(true);
  };

  const stopEditing = (thenFocusDisplay: boolean) => {
    closing.current = true;
    focusDisplay.current = thenFocusDisplay;
    setEditing(false);
  };

  // The field shows the stored title (or a failed rename's text) when it appears,
  // and the stored title whenever that changes, except while our own renames
  // are on their way (the stored title is then catching up with the typing).
  useLayoutEffect(() => {
    if (!editing || !field.current || sending.current !== null) return;
    const text = draft.current ?? stored;
    draft.current = null;
    field.current.value = text;
    setPending(text);
  }, [editing, stored]);

  useLayoutEffect(() => {
    if (editing) field.current?.focus();
  }, [editing]);

  useEffect(() => {
    if (editing || !focusDisplay.current) return;
    focusDisplay.current = false;
    display.current?.focus();
  }, [editing]);

  const send = (text: string) => {
    sending.current = text;
    onRename(text)
      .then(
        (done) => void (draft.current = done === false ? text : null),
        (error: unknown) => {
          console.error(error);
          draft.current = text;
        },
      )
      .finally(() => {
        sending.current = null;
        const next = queued.current;
        queued.current = null;
        if (next !== null) return send(next);
        // After Enter the editor closes on the outcome; leaving the field closed it already.
        if (closeWhenSent.current && !closing.current) stopEditing(true);
        closeWhenSent.current = false;
      });
  };

  /** Commits the pending title; after Enter (`fromEnter`) the editor closes on the outcome and focuses the title. */
  const commit = (fromEnter: boolean) => {
    if (sending.current !== null) {
      if (pending.trim() === "") return;
      queued.current = pending === sending.current ? null : pending;
      closeWhenSent.current ||= fromEnter;
      return;
    }
    if (pending === stored) return;
    if (pending.trim() === "") {
      setPending(stored);
      return;
    }
    closeWhenSent.current = fromEnter;
    send(pending);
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
    <>
      {/* Named after the stored title also while the field stands in for it. */}
      <h1 ref={headingRef} id={headingId} tabIndex={-1} aria-label={stored || undefined} className="min-w-0 flex-1 text-base outline-none">
        {editing ? (
          <input
            ref={field}
            type="text"
            aria-label="Title"
            aria-describedby={fieldHint}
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
          aria-describedby={hint}
          // The whole title on hover, however short the header cuts it.
          title={title}
          className={`${editing ? "hidden" : "block"} w-full cursor-text truncate text-left`}
        >
          {title}
        </button>
      </h1>
      {/* Outside the heading, whose text is the title alone. */}
      <span id={hint} hidden>
        Press Enter to rename
      </span>
      <span id={fieldHint} hidden>
        Renaming: Enter saves, Escape cancels
      </span>
    </>
  );
}
