import { useContext, useEffect, useId, useLayoutEffect, useRef, useState, type FocusEvent, type KeyboardEvent } from "react";
import { useNavigate } from "@tanstack/react-router";
import type { Quest } from "../../client/bindings";
import { CompletionGauge } from "./CompletionGauge";
import { CompletionToggle } from "./CompletionToggle";
import { HoldToDeleteButton } from "./HoldToDeleteButton";
import { nameWhileOnScreen } from "./questTransition";
import { ReorderContext } from "./useReorderableList";

/**
 * One quest as a card: its completion (a toggle, or a gauge over its
 * sub-quests), its title, which opens the quest and is the drag handle, and a
 * hold-to-delete square. The card is one tab stop; Enter enters it (its toggle
 * and square join the tab order), Escape or focus leaving the card leaves it.
 * Alt+Up and Alt+Down move it one place.
 * It carries the quest's transition name while on screen; `onFirstScreen`: from
 * the start (see `nameWhileOnScreen`).
 */
export function QuestCard({
  quest,
  index,
  count,
  onToggle,
  onDelete,
  onMove,
  onFirstScreen,
}: {
  quest: Quest;
  /** Its place in a list of `count`. */
  index: number;
  count: number;
  /** The person asked to complete or reopen the quest; resolves with it as stored, or undefined when that failed. */
  onToggle: (quest: Quest, completed: boolean) => Promise<Quest | undefined>;
  /** The person held the delete square for its second. */
  onDelete: (quest: Quest) => void;
  /** Alt+Up or Alt+Down on the card or inside it: move it one place. */
  onMove: (quest: Quest, delta: -1 | 1) => void;
  onFirstScreen: boolean;
}) {
  const [completed, setCompleted] = useState(quest.completed);
  const [entered, setEntered] = useState(false);
  const zone = useRef<HTMLLIElement>(null);
  const card = useRef<HTMLDivElement>(null);
  const title = useRef<HTMLButtonElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  const navigate = useNavigate();
  const attach = useContext(ReorderContext);
  const hasChildren = quest.hasChildren === true;
  const titleId = useId();
  const inner = entered ? 0 : -1;

  useEffect(() => {
    if (!attach || !zone.current || !card.current || !title.current) return;
    return attach(quest.id, { zone: zone.current, card: card.current, handle: title.current });
  }, [attach, quest.id]);

  // Before the browser paints: a view transition may picture the card in its first frame.
  useLayoutEffect(() => {
    if (card.current) return nameWhileOnScreen(card.current, quest.id, onFirstScreen);
  }, [quest.id, onFirstScreen]);

  const toggleCompletion = async () => {
    const stored = await onToggle(quest, !completed);
    if (stored) setCompleted(stored.completed);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (!event.altKey || event.ctrlKey || event.metaKey || (event.key !== "ArrowUp" && event.key !== "ArrowDown")) return;
    event.preventDefault();
    onMove(quest, event.key === "ArrowUp" ? -1 : 1);
  };

  const onKeyUp = (event: KeyboardEvent) => {
    if (event.key === "Enter") {
      setEntered(true);
      toggle.current?.focus();
    } else if (event.key === "Escape") {
      setEntered(false);
      card.current?.focus();
    }
  };

  const onBlur = (event: FocusEvent) => {
    // Focus lost to nowhere (the window deactivated) keeps the card entered.
    const next = event.relatedTarget;
    if (next instanceof Node && !card.current?.contains(next)) setEntered(false);
  };

  return (
    <li
      ref={zone}
      data-index={index}
      aria-setsize={count}
      aria-posinset={index + 1}
      className={`shrink-0 ${index === 0 ? "pt-2.5" : "pt-0.5"} ${index === count - 1 ? "pb-2.5" : "pb-0.5"}`}
    >
      <div
        ref={card}
        role="group"
        aria-label={quest.title}
        aria-keyshortcuts="Alt+ArrowUp Alt+ArrowDown"
        tabIndex={0}
        onKeyDown={onKeyDown}
        onKeyUp={onKeyUp}
        onBlur={onBlur}
        data-quest-id={quest.id}
        data-entered={entered}
        className="flex h-[50px] overflow-hidden rounded-xs border bg-card text-card-foreground shadow-sm focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring"
      >
        {hasChildren ? (
          <CompletionGauge subQuests={quest.children} className="h-full w-12" />
        ) : (
          <CompletionToggle
            ref={toggle}
            completed={completed}
            onToggle={() => void toggleCompletion()}
            describedBy={titleId}
            tabIndex={inner}
            className="h-full w-12"
          />
        )}
        <button
          ref={title}
          type="button"
          onClick={() => void navigate({ to: "/quests/$questId", params: { questId: quest.id } })}
          // The whole title on hover, however short the card cuts it.
          title={quest.title}
          className="flex min-w-0 flex-1 cursor-pointer items-center pl-4 text-left focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring"
        >
          <span id={titleId} className="truncate">
            {quest.title}
          </span>
        </button>
        <div className="ml-2 flex w-11 shrink-0 items-center justify-center p-3">
          <HoldToDeleteButton onDelete={() => onDelete(quest)} questTitle={quest.title} tabIndex={inner} className="size-5" />
        </div>
      </div>
    </li>
  );
}
