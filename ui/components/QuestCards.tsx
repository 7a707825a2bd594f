import { useMemo, useRef, useState, type FocusEvent, type ReactNode } from "react";
import type { Quest } from "../../client/bindings";
import { CARD_PITCH, cardsOnFirstScreen, useCardWindow } from "./cardWindow";
import { InsertMarker } from "./InsertMarker";
import { QuestCard } from "./QuestCard";
import { ReorderContext, useReorderableList } from "./useReorderableList";

export interface QuestListProps {
  quests: Quest[];
  /** When `quests` were read (the query's update time): each new read builds every card anew. */
  readAt: number;
  /** Completing or reopening a card's quest; resolves with it as stored, or undefined when that failed. */
  onToggle: (quest: Quest, completed: boolean) => Promise<Quest | undefined>;
  /** A card's delete square was held for its second. */
  onDelete: (quest: Quest) => void;
  /** Store the list in the order `ids` after `moved` moved; resolves whether it was stored. */
  onReorder: (ids: string[], moved: Quest) => Promise<boolean>;
}

const indexOf = (target: EventTarget | null) => {
  const zone = target instanceof Element ? target.closest<HTMLElement>("li[data-index]") : null;
  return zone ? Number(zone.dataset.index) : undefined;
};

/** A reorderable column of quest cards, 4 px apart, in the order given; only those near the visible part are drawn. */
export function QuestCards({ quests, readAt, onToggle, onDelete, onReorder, className = "" }: QuestListProps & { className?: string }) {
  const { mark, dragged, attachCard } = useReorderableList(quests, onReorder);
  const list = useRef<HTMLUListElement>(null);
  const [focused, setFocused] = useState<number | undefined>();
  const draggedIndex = useMemo(() => {
    const index = quests.findIndex((quest) => quest.id === dragged);
    return index < 0 ? undefined : index;
  }, [quests, dragged]);
  const drawn = useCardWindow(quests.length, list, [focused, draggedIndex]);

  // The cards stay as they are while only the marker moves. Keyed by the read
  // they come from, so a re-read rebuilds them all (entered state and focus go).
  const cards = useMemo(() => {
    const onFirstScreen = cardsOnFirstScreen();
    const items: ReactNode[] = [];
    let next = 0;
    for (const index of drawn) {
      if (index > next) items.push(<li key={`gap:${next}`} aria-hidden className="shrink-0" style={{ height: (index - next) * CARD_PITCH }} />);
      next = index + 1;
      const quest = quests[index] as Quest;
      items.push(
        <QuestCard
          key={`${readAt}:${quest.id}`}
          quest={quest}
          index={index}
          count={quests.length}
          onToggle={onToggle}
          onDelete={onDelete}
          onFirstScreen={index < onFirstScreen}
        />,
      );
    }
    return items;
  }, [quests, readAt, drawn, onToggle, onDelete]);

  const onBlur = (event: FocusEvent) => {
    if (!(event.relatedTarget instanceof Node && list.current?.contains(event.relatedTarget))) setFocused(undefined);
  };

  return (
    <div className={`flex flex-col ${className}`}>
      {/* The first and last drop zones reach 10 px beyond the cards without moving them. */}
      <ul ref={list} className="-my-2.5 flex flex-col" onFocus={(event) => setFocused(indexOf(event.target))} onBlur={onBlur}>
        <ReorderContext value={attachCard}>{cards}</ReorderContext>
      </ul>
      {mark && <InsertMarker x={mark.x} y={mark.y} />}
    </div>
  );
}
