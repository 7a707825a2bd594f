// Writes with fixed argument shapes, and the one way a view runs them. None
// touches the cache: the view that made the write re-reads the entry it shows
// once the call has returned.
import { commands, type Quest } from "../../client/bindings";
import { unwrap } from "./reads";

/** Takes the error text of a command error that a write swallows. */
export type Refused = (error: string) => void;

/** Creates a quest; a command error goes to `refused` and is otherwise swallowed (the caller re-reads either way). */
export async function createQuest(
  { title, parentId }: { title: string; parentId?: string | null },
  refused: Refused = () => {},
): Promise<void> {
  const result = await commands.addQuest({ title, parent_id: parentId ?? null });
  if (result.status === "error") refused(result.error);
}

/** Deletes a quest with its descendants; a command error goes to `refused` and is otherwise swallowed. */
export async function removeQuest({ questId }: { questId: string }, refused: Refused = () => {}): Promise<void> {
  const result = await commands.deleteQuest({ id: questId });
  if (result.status === "error") refused(result.error);
}

/** Completes or reopens a quest; fails with the command's error text. */
export async function setQuestCompleted({ questId, completed }: { questId: string; completed: boolean }): Promise<Quest> {
  return unwrap(await commands.updateQuest({ id: questId, data: { completed } }));
}

/** Renames a quest with the title exactly as typed; fails with the command's error text. */
export async function renameQuest({ questId, title }: { questId: string; title: string }): Promise<Quest> {
  return unwrap(await commands.updateQuest({ id: questId, data: { title } }));
}

/** Stores a list's new order (position = index); fails with the command's error text. */
export async function saveQuestsOrder({ ids }: { ids: string[] }): Promise<null> {
  return unwrap(await commands.updateQuestsOrder({ ids }));
}

/** Where a view's writes tell the person what happened. */
export interface WriteNotices {
  /** A change was stored: said politely to assistive technology. */
  announce(text: string): void;
  /** A write failed: a short notice that goes by itself. */
  failed(text: string): void;
}

/** One write of a view. */
export interface Write<T> {
  /** Makes the call; a command error that the call swallows goes to `refused`. */
  run: (refused: Refused) => Promise<T>;
  /** How a failure's notice begins, e.g. `Could not delete "Buy milk"`. */
  failure: string;
  /** What to announce once the change is stored. */
  done?: (value: T) => string;
  /** The view's re-read once the call has returned; awaited when it returns a promise. */
  reread: (value: T) => unknown;
}

/** The call returned (also after a command error it swallows) with `value`, or it failed. */
export type WriteOutcome<T> = { returned: true; value: T } | { returned: false };

const textOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/**
 * Runs one write of a view: when the call returns, the change is announced and
 * the view re-reads; a failure goes to the console and to a notice, and a call
 * that failed re-reads nothing (one that swallowed a command error carries on
 * as after success, unannounced).
 */
export async function runWrite<T>(notices: WriteNotices, write: Write<T>): Promise<WriteOutcome<T>> {
  const fail = (error: unknown) => {
    console.error(`${write.failure}:`, error);
    notices.failed(`${write.failure}: ${textOf(error)}`);
  };
  let refused = false;
  let value: T;
  try {
    value = await write.run((error) => {
      refused = true;
      fail(error);
    });
  } catch (error) {
    fail(error);
    return { returned: false };
  }
  if (!refused && write.done) notices.announce(write.done(value));
  await write.reread(value);
  return { returned: true, value };
}
