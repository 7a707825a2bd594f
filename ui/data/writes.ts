// Writes with fixed argument shapes. None touches the cache: the view that
// made the write re-reads the entry it shows once the call has returned.
import { commands, type Quest } from "../../client/bindings";
import { unwrap } from "./reads";

/** Creates a quest; a command error is swallowed (the caller re-reads either way). */
export async function createQuest({ title, parentId }: { title: string; parentId?: string | null }): Promise<void> {
  await commands.addQuest({ title, parent_id: parentId ?? null });
}

/** Deletes a quest with its descendants; a command error is swallowed. */
export async function removeQuest({ questId }: { questId: string }): Promise<void> {
  await commands.deleteQuest({ id: questId });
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
