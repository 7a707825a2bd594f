import { useCallback, useLayoutEffect, useMemo, useRef, useState, type FocusEvent, type ReactNode } from "react";
import type { Quest } from "../../client/bindings";
import { useNotices } from "../shell/Notices";
import { CARD_PITCH, cardsOnFirstScreen, useCardWindow } from "./cardWindow";
import { InsertMarker } from "./InsertMarker";
import { QuestCard } from "./QuestCard";
import { reorderIds } from "./reorder";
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
  const notices = useNotices();

  // A card moved from the keyboard takes the focus again once the re-read after
  // the move (a read later than `after`) has rebuilt it.
  const refocus = useRef<{ id: string; after: number } | null>(null);
  const move = useCallback(
    async (quest: Quest, delta: -1 | 1) => {
      const ids = quests.map((q) => q.id);
      const neighbour = ids[ids.indexOf(quest.id) + delta];
      if (neighbour === undefined) {
        notices.announce(`${quest.title} is already ${delta < 0 ? "first" : "last"}`);
        return;
      }
      // Stored exactly as a drop next to the neighbour would store it.
      const order = reorderIds(ids, quest.id, neighbour, delta < 0 ? "top" : "bottom");
      if (!order) return;
      refocus.current = { id: quest.id, after: readAt };
      if (!(await onReorder(order, quest))) refocus.current = null;
    },
    [quests, readAt, onReorder, notices],
  );
  useLayoutEffect(() => {
    const pending = refocus.current;
    if (!pending || readAt === pending.after) return;
    const card = list.current?.querySelector<HTMLElement>(`[data-quest-id="${CSS.escape(pending.id)}"]`);
    if (!card) return;
    refocus.current = null;
    card.focus();
  }, [readAt, drawn]);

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
          onMove={move}
          onFirstScreen={index < onFirstScreen}
        />,
      );
    }
    return items;
  }, [quests, readAt, drawn, onToggle, onDelete, move]);

  const onBlur = (event: FocusEvent) => {
    if (!(event.relatedTarget instanceof Node && list.current?.contains(event.relatedTarget))) setFocused(undefined);
  };

  return (
    <div className={`flex flex-col ${className}`}>
      {/* The first and last drop zones reach 10 px beyond the cards without moving them. */}
      {/* The role restores what hiding the markers takes from a list in WebKit. */}
      <ul ref={list} role="list" className="-my-2.5 flex flex-col" onFocus={(event) => setFocused(indexOf(event.target))} onBlur={onBlur}>
        <ReorderContext value={attachCard}>{cards}</ReorderContext>
      </ul>
      {mark && <InsertMarker x={mark.x} y={mark.y} />}
    </div>
  );
}
