import { useQuery } from "@tanstack/react-query";
import { getRouteApi } from "@tanstack/react-router";
import { PageFrame } from "../../components/PageFrame";
import { QuestList } from "../../components/QuestList";
import { today } from "../../data/days";
import { questsQuery } from "../../data/queries";

const route = getRouteApi("/");

/** The daily list of top-level quests for the shown day. */
export function HomeView() {
  const { filter, date } = route.useSearch();
  const day = date ?? today();
  const { data: quests = [] } = useQuery(questsQuery(day, filter));

  return (
    <PageFrame>
      <div className="flex min-h-0 flex-1 flex-col pt-2">
        <div className="h-4 shrink-0" />
        <header className="flex shrink-0 items-center justify-center gap-2">
          <h1 className="w-[250px] text-center text-4xl font-medium">{day}</h1>
        </header>
        <div className="h-8 shrink-0" />
        <section aria-label="Quests" className="flex min-h-0 flex-1 flex-col overflow-hidden px-4">
          <div className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto pb-3">
            {quests.length === 0 ? (
              <p className="mt-10 text-center text-3xl text-accent">No quests</p>
            ) : (
              <QuestList quests={quests} label={`Quests of ${day}`} />
            )}
          </div>
        </section>
      </div>
    </PageFrame>
  );
}
