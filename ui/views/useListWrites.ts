import { useCallback } from "react";
import type { Quest } from "../../client/bindings";
import { removeQuest, runWrite, saveQuestsOrder, setQuestCompleted } from "../data/writes";
import { useNotices } from "../shell/Notices";

/**
 * The writes behind a list of quest cards, each followed by `reread` (the
 * owning view's re-read of that list): completing or reopening, deleting, and
 * storing a new order.
 */
export function useListWrites(reread: () => void) {
  const notices = useNotices();

  /** Resolves with the quest as stored, or undefined when the write failed. */
  const onToggle = useCallback(
    async (quest: Quest, completed: boolean) => {
      const outcome = await runWrite(notices, {
        run: () => setQuestCompleted({ questId: quest.id, completed }),
        failure: `Could not ${completed ? "complete" : "reopen"} "${quest.title}"`,
        done: () => `${completed ? "Completed" : "Reopened"}: ${quest.title}`,
        reread,
      });
      return outcome.returned ? outcome.value : undefined;
    },
    [notices, reread],
  );

  const onDelete = useCallback(
    (quest: Quest) =>
      void runWrite(notices, {
        run: (refused) => removeQuest({ questId: quest.id }, refused),
        failure: `Could not delete "${quest.title}"`,
        done: () => `Deleted: ${quest.title}`,
        reread,
      }),
    [notices, reread],
  );

  /** Stores all ids in their new order after `moved` moved; resolves whether it was stored. */
  const onReorder = useCallback(
    async (ids: string[], moved: Quest) => {
      const outcome = await runWrite(notices, {
        run: () => saveQuestsOrder({ ids }),
        failure: `Could not move "${moved.title}"`,
        done: () => `Moved ${moved.title} to place ${ids.indexOf(moved.id) + 1} of ${ids.length}`,
        reread,
      });
      return outcome.returned;
    },
    [notices, reread],
  );

  return { onToggle, onDelete, onReorder };
}
