import { useCallback, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { getRouteApi } from "@tanstack/react-router";
import { BottomBar } from "../../components/BottomBar";
import { CreateQuestDialog, type CreateQuestDialogHandle } from "../../components/CreateQuestDialog";
import { PageFrame } from "../../components/PageFrame";
import { PushButton } from "../../components/PushButton";
import { QuestList } from "../../components/QuestList";
import { useArrivalFocus } from "../../components/useArrivalFocus";
import { today } from "../../data/days";
import { questsQuery } from "../../data/queries";
import { createQuest, runWrite } from "../../data/writes";
import { firstViewShown, useFirstViewTakeover, useHomeSnapshot } from "../../shell/firstView";
import { useNotices } from "../../shell/Notices";
import { useKeyShortcut } from "../../shell/useKeyShortcut";
import { useListWrites } from "../useListWrites";
import { DateHeader } from "./DateHeader";
import { FilterBar } from "./FilterBar";
import { ListBoundary } from "./ListBoundary";

const route = getRouteApi("/");

/** The daily list of top-level quests for the shown day. */
export function HomeView() {
  const { filter, date } = route.useSearch();
  // Only an absent date is today mode; today's date given explicitly is not.
  const todayMode = date === undefined;
  const day = date ?? today();
  const { data: quests = [], dataUpdatedAt, refetch } = useQuery(questsQuery(day, filter));
  // Drawn over the document's first view, which already shows the bottom bar in place.
  const [overFirstView] = useState(firstViewShown);
  useFirstViewTakeover();
  useHomeSnapshot(todayMode && filter === "all", day, filter, quests);
  const dialog = useRef<CreateQuestDialogHandle>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  // A new day is a new place; a new filter is not (the focus stays on its button).
  useArrivalFocus(heading, date ?? "today");
  const reread = useCallback(() => void refetch(), [refetch]);
  const notices = useNotices();
  const listWrites = useListWrites(reread);
  // Quests are added to today's list only, where the Add button is.
  useKeyShortcut("n", () => (todayMode ? dialog.current?.open() : notices.announce("New quests are added on today's list")));

  const create = async (title: string) => {
    await runWrite(notices, {
      run: (refused) => createQuest({ title }, refused),
      failure: `Could not add "${title}"`,
      done: () => `Added: ${title}`,
      reread: () => {
        dialog.current?.close();
        reread();
      },
    });
  };

  return (
    <PageFrame>
      <div className="flex min-h-0 flex-1 flex-col pt-2">
        <div className="h-4 shrink-0" />
        <DateHeader day={day} todayMode={todayMode} headingRef={heading} />
        <div className="h-8 shrink-0" />
        <section aria-label="Quests" className="flex min-h-0 flex-1 flex-col gap-6 overflow-hidden px-4">
          {todayMode ? <FilterBar filter={filter} /> : null}
          <div className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto pb-3">
            <ListBoundary resetKey={quests}>
              {quests.length === 0 ? (
                <p className="mt-10 text-center text-3xl text-accent">No quests</p>
              ) : (
                <QuestList quests={quests} readAt={dataUpdatedAt} {...listWrites} />
              )}
            </ListBoundary>
          </div>
        </section>
      </div>
      {todayMode ? (
        <BottomBar slideIn={!overFirstView}>
          <PushButton className="h-[50px] w-3/5" onClick={() => dialog.current?.open()}>
            Add
          </PushButton>
        </BottomBar>
      ) : null}
      <CreateQuestDialog ref={dialog} onSubmit={create} onClose={() => dialog.current?.close()} />
    </PageFrame>
  );
}
