import { useId, useImperativeHandle, useRef, useState, type FormEvent, type MouseEvent, type Ref } from "react";

/** What the owner keeps to open the dialog (as a modal) and to close it. */
export interface CreateQuestDialogHandle {
  open(): void;
  close(): void;
}

interface Props {
  ref: Ref<CreateQuestDialogHandle>;
  /** Gets the field's text untrimmed; the field is cleared once it has finished. */
  onSubmit: (title: string) => Promise<void>;
  /** The user asked to close with "X" or a click on the backdrop. */
  onClose: () => void;
}

/** Asks for a new quest's title; the text survives closing and reopening. */
export function CreateQuestDialog({ ref, onSubmit, onClose }: Props) {
  const dialog = useRef<HTMLDialogElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const [title, setTitle] = useState("");
  // One press, one quest: Enter again while the owner is still busy does nothing.
  const submitting = useRef(false);
  const headingId = useId();

  useImperativeHandle(ref, () => ({
    open() {
      if (!dialog.current?.open) dialog.current?.showModal();
      field.current?.focus();
    },
    close() {
      dialog.current?.close();
    },
  }));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (submitting.current || title.trim() === "") return;
    submitting.current = true;
    try {
      await onSubmit(title);
    } finally {
      submitting.current = false;
      setTitle("");
    }
  };

  // The backdrop belongs to the dialog element: a click there lies outside its box.
  const clickOutside = (event: MouseEvent<HTMLDialogElement>) => {
    if (event.target !== event.currentTarget) return;
    const box = event.currentTarget.getBoundingClientRect();
    const inside =
      event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
    if (!inside) onClose();
  };

  return (
    <dialog
      ref={dialog}
      aria-labelledby={headingId}
      onClick={clickOutside}
      className="m-0 w-full max-w-none bg-white p-0 text-black open:animate-enter-down dark:text-foreground backdrop:bg-black/70"
    >
      <button
        type="button"
        aria-label="Close"
        onClick={onClose}
        className="absolute top-3 right-5 cursor-pointer rounded-xs border-2 px-2"
      >
        X
      </button>
      <form onSubmit={submit} className="rounded-t-xs border-b bg-white px-6 py-8 text-2xl">
        <h2 id={headingId} className="mb-2 text-center text-3xl">
          Create quest
        </h2>
        <input
          ref={field}
          name="title"
          type="text"
          value={title}
          onChange={(event) => setTitle(event.target.value)}
          placeholder="Quest..."
          aria-labelledby={headingId}
          autoComplete="off"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          className="h-[65px] w-full border border-field px-3 py-4 outline-none focus:border-field-focus focus:inset-shadow-inner-light"
        />
      </form>
    </dialog>
  );
}
