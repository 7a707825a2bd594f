import type { Quest } from "../../client/bindings";
import { QuestCard } from "./QuestCard";

/** Quests as cards, in the order the host returned them. */
export function QuestList({ quests, label }: { quests: Quest[]; label: string }) {
  return (
    <ul aria-label={label} className="flex flex-col gap-1">
      {quests.map((quest) => (
        <QuestCard key={quest.id} quest={quest} />
      ))}
    </ul>
  );
}
