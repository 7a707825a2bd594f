import { useState } from "react";
import { flushSync } from "react-dom";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { getRouteApi, useCanGoBack, useRouter } from "@tanstack/react-router";
import { ChevronLeft } from "lucide-react";
import { PageFrame } from "../../components/PageFrame";
import { QuestList } from "../../components/QuestList";
import { questQuery, subQuestsQuery } from "../../data/queries";

const route = getRouteApi("/quests/$questId");

/** One quest with its sub-quests; the back strip walks up again. */
export function QuestDetailView() {
  const { questId } = route.useParams();
  // Once the view is on its way out it must not read its quest again: the
  // cache is cleared under it, and the quest may just have been deleted.
  const [leftId, setLeftId] = useState<string | null>(null);
  const enabled = leftId !== questId;
  const { data: quest } = useQuery({ ...questQuery(questId), enabled });
  const { data: subQuests = [] } = useQuery({ ...subQuestsQuery(questId), enabled });
  const queryClient = useQueryClient();
  const router = useRouter();
  const canGoBack = useCanGoBack();

  const goBack = () => {
    flushSync(() => setLeftId(questId));
    // The next view reads everything afresh.
    queryClient.clear();
    if (canGoBack) router.history.back();
    else void router.navigate({ to: "/" });
  };

  return (
    <PageFrame>
      <div className="flex min-h-0 flex-1">
        <button
          type="button"
          aria-label="Back"
          onClick={goBack}
          className="relative w-4 shrink-0 cursor-pointer border-r bg-gray-50 text-gray-600 focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring"
        >
          <ChevronLeft aria-hidden className="absolute top-1/2 left-1/2 size-6 -translate-1/2" />
        </button>
        <div className="flex min-w-0 flex-1 flex-col pt-3">
          <header
            className="flex h-12 shrink-0 items-center gap-6 border-b border-secondary px-4 pb-2"
            style={{ viewTransitionName: `quest-${questId}` }}
          >
            <h1 className="min-w-0 flex-1 truncate text-base">{quest?.title}</h1>
          </header>
          <div className="h-4 shrink-0" />
          <section
            aria-label="Sub Quests"
            className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto"
            style={{ viewTransitionName: "sub-quests-container" }}
          >
            {subQuests.length > 0 ? (
              <>
                <h2 className="pl-4 text-xl text-muted-foreground">Sub Quests</h2>
                <div className="px-6 pb-3">
                  <QuestList quests={subQuests} label={`Sub-quests of ${quest?.title ?? "this quest"}`} />
                </div>
              </>
            ) : null}
          </section>
        </div>
      </div>
    </PageFrame>
  );
}
