import { useNavigate } from "@tanstack/react-router";
import { QUEST_FILTERS, type QuestFilter } from "../../data/filter";

/** Three buttons that switch today's list between all, open and completed quests. */
export function FilterBar({ filter }: { filter: QuestFilter }) {
  const navigate = useNavigate({ from: "/" });
  return (
    <div role="group" aria-label="Filter" className="grid w-full shrink-0 grid-cols-3 gap-3">
      {QUEST_FILTERS.map((value) => {
        const active = value === filter;
        return (
          <button
            key={value}
            type="button"
            aria-pressed={active}
            onClick={() => {
              // Filter changes replace the history entry, so going back skips them.
              if (!active) void navigate({ search: (prev) => ({ ...prev, filter: value }), replace: true });
            }}
            className={`cursor-pointer rounded-xs border px-4 py-1 text-base transition-colors duration-150 ease-in-out ${
              active
                ? "bg-amber-200 font-medium text-foreground shadow-md dark:text-black"
                : "bg-gray-200/30 text-gray-400 hover:bg-background hover:text-foreground focus-visible:bg-background focus-visible:text-foreground"
            }`}
          >
            {value}
          </button>
        );
      })}
    </div>
  );
}
