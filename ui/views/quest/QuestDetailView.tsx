import { useCallback, useId, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { getRouteApi, useCanGoBack, useRouter } from "@tanstack/react-router";
import { BackRail } from "../../components/BackRail";
import { BottomBar } from "../../components/BottomBar";
import { CompletionGauge } from "../../components/CompletionGauge";
import { CompletionToggle } from "../../components/CompletionToggle";
import { CreateQuestDialog, type CreateQuestDialogHandle } from "../../components/CreateQuestDialog";
import { HoldToDeleteButton } from "../../components/HoldToDeleteButton";
import { PageFrame } from "../../components/PageFrame";
import { PushButton } from "../../components/PushButton";
import { SubQuestList } from "../../components/SubQuestList";
import { TitleEditor } from "../../components/TitleEditor";
import { questTransitionName } from "../../components/questTransition";
import { useArrivalFocus } from "../../components/useArrivalFocus";
import { questQuery, subQuestsQuery } from "../../data/queries";
import { createQuest, removeQuest, renameQuest, runWrite, setQuestCompleted } from "../../data/writes";
import { useNotices } from "../../shell/Notices";
import { useKeyShortcut } from "../../shell/useKeyShortcut";
import { useListWrites } from "../useListWrites";

const route = getRouteApi("/quests/$questId");

/** One quest with its sub-quests; the back strip walks up again. */
export function QuestDetailView() {
  const { questId } = route.useParams();
  // Once the view is on its way out it must not read its quest again: the
  // cache is cleared under it, and the quest may just have been deleted.
  const [leftId, setLeftId] = useState<string | null>(null);
  const enabled = leftId !== questId;
  // Arrived at another quest (the same view walks up and down): that one may be left again later.
  if (leftId !== null && leftId !== questId) setLeftId(null);
  const { data: quest, refetch: rereadQuest } = useQuery({ ...questQuery(questId), enabled });
  const { data: subQuests, dataUpdatedAt: subQuestsReadAt, refetch: rereadSubQuests } = useQuery({ ...subQuestsQuery(questId), enabled });
  const queryClient = useQueryClient();
  const router = useRouter();
  const canGoBack = useCanGoBack();
  const dialog = useRef<CreateQuestDialogHandle>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const headingId = useId();
  useArrivalFocus(heading, questId);
  useKeyShortcut("n", () => dialog.current?.open());

  /** Leaves for the previous view (or the home list), which reads everything afresh. */
  const leave = () => {
    flushSync(() => setLeftId(questId));
    queryClient.clear();
    if (canGoBack) router.history.back();
    else void router.navigate({ to: "/" });
  };

  const reread = useCallback(() => void rereadSubQuests(), [rereadSubQuests]);
  const notices = useNotices();
  const listWrites = useListWrites(reread);
  const named = `"${quest?.title ?? ""}"`;

  const toggle = () => {
    if (!quest) return;
    const completed = !quest.completed;
    void runWrite(notices, {
      run: () => setQuestCompleted({ questId: quest.id, completed }),
      failure: `Could not ${completed ? "complete" : "reopen"} ${named}`,
      done: () => `${completed ? "Completed" : "Reopened"}: ${quest.title}`,
      reread: () => void rereadQuest(),
    });
  };

  /** Resolves whether the new title was stored. */
  const rename = async (title: string) => {
    const outcome = await runWrite(notices, {
      run: () => renameQuest({ questId, title }),
      failure: `Could not rename ${named}`,
      done: () => `Renamed to ${title}`,
      reread: () => void rereadQuest(),
    });
    return outcome.returned;
  };

  const remove = () =>
    void runWrite(notices, {
      run: (refused) => removeQuest({ questId }, refused),
      failure: `Could not delete ${named}`,
      done: () => `Deleted: ${quest?.title ?? ""}`,
      reread: leave,
    });

  const create = async (title: string) => {
    await runWrite(notices, {
      run: (refused) => createQuest({ title, parentId: questId }, refused),
      failure: `Could not add "${title}"`,
      done: () => `Added: ${title}`,
      reread: async () => {
        await rereadSubQuests();
        dialog.current?.close();
      },
    });
  };

  return (
    <PageFrame>
      <div className="flex min-h-0 flex-1">
        <BackRail onBack={leave} />
        <div className="flex min-w-0 flex-1 flex-col pt-3">
          <header
            className="flex h-12 shrink-0 items-center gap-6 border-b border-secondary px-4 pb-2"
            style={{ viewTransitionName: questTransitionName(questId) }}
          >
            {subQuests === undefined ? null : subQuests.length === 0 ? (
              <CompletionToggle
                completed={quest?.completed ?? false}
                onToggle={toggle}
                describedBy={headingId}
                className="h-10 w-12 shrink-0 border"
              />
            ) : (
              <CompletionGauge subQuests={subQuests} className="h-10 w-14 shrink-0" />
            )}
            <TitleEditor title={quest?.title} onRename={rename} headingRef={heading} headingId={headingId} />
            <HoldToDeleteButton onDelete={remove} questTitle={quest?.title ?? ""} className="mr-2 size-[26px] shrink-0 p-3" />
          </header>
          <div className="h-4 shrink-0" />
          <section
            aria-label="Sub Quests"
            className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto"
            style={{ viewTransitionName: "sub-quests-container" }}
          >
            {subQuests && subQuests.length > 0 ? (
              <>
                <h2 className="pl-4 text-xl text-muted-foreground">Sub Quests</h2>
                <SubQuestList quests={subQuests} readAt={subQuestsReadAt} {...listWrites} />
              </>
            ) : null}
          </section>
        </div>
      </div>
      <BottomBar>
        <PushButton className="h-[50px] w-3/5" onClick={() => dialog.current?.open()}>
          Add Sub Quest
        </PushButton>
      </BottomBar>
      <CreateQuestDialog ref={dialog} onSubmit={create} onClose={() => dialog.current?.close()} />
    </PageFrame>
  );
}
