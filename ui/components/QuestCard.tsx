import { Link } from "@tanstack/react-router";
import type { Quest } from "../../client/bindings";

/** One quest as a card: its completion and its title, which opens the quest. */
export function QuestCard({ quest }: { quest: Quest }) {
  return (
    <li
      className="flex h-[50px] shrink-0 overflow-hidden rounded-xs border bg-card text-card-foreground shadow-sm"
      style={{ viewTransitionName: `quest-${quest.id}` }}
    >
      <span
        className={`w-12 shrink-0 border-r inset-shadow-inner ${quest.completed ? "bg-amber-300" : "bg-card"}`}
        data-completed={quest.completed}
      >
        <span className="sr-only">{quest.completed ? "Completed" : "Open"}</span>
      </span>
      <Link
        to="/quests/$questId"
        params={{ questId: quest.id }}
        className="flex min-w-0 flex-1 items-center truncate pl-4 focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring"
      >
        <span className="truncate">{quest.title}</span>
      </Link>
    </li>
  );
}
