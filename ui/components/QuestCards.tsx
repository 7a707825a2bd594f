import { useMemo } from "react";
import type { Quest } from "../../client/bindings";
import { InsertMarker } from "./InsertMarker";
import { QuestCard } from "./QuestCard";
import { cardsOnFirstScreen } from "./questTransition";
import { ReorderContext, useReorderableList } from "./useReorderableList";

export interface QuestListProps {
  quests: Quest[];
  onQuestDeleted: () => void;
  onQuestToggled: () => void;
  onOrderChanged: () => void;
}

// Each read delivers a new array: numbering the arrays gives every card a new
// key, so a re-read rebuilds all cards (their entered state and focus go).
const builds = new WeakMap<readonly Quest[], number>();
let lastBuild = 0;
function buildOf(quests: readonly Quest[]): number {
  let build = builds.get(quests);
  if (build === undefined) builds.set(quests, (build = ++lastBuild));
  return build;
}

/** A reorderable column of quest cards, 4 px apart, in the order given. */
export function QuestCards({ quests, onQuestDeleted, onQuestToggled, onOrderChanged, className = "" }: QuestListProps & { className?: string }) {
  const { mark, attachCard } = useReorderableList(quests, onOrderChanged);
  // The cards stay as they are while only the marker moves.
  const cards = useMemo(() => {
    const build = buildOf(quests);
    const onFirstScreen = cardsOnFirstScreen();
    return quests.map((quest, index) => (
      <QuestCard
        key={`${build}:${quest.id}`}
        quest={quest}
        onDeleted={onQuestDeleted}
        onToggled={onQuestToggled}
        onFirstScreen={index < onFirstScreen}
      />
    ));
  }, [quests, onQuestDeleted, onQuestToggled]);
  return (
    <div className={`flex flex-col ${className}`}>
      {/* The first and last drop zones reach 10 px beyond the cards without moving them. */}
      <ul className="-my-2.5 flex flex-col">
        <ReorderContext value={attachCard}>{cards}</ReorderContext>
      </ul>
      {mark && <InsertMarker x={mark.x} y={mark.y} />}
    </div>
  );
}
