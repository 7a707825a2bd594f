// Reordering a list of cards by native drag and drop. Each card is dragged by
// its title area; the zone around it (the card plus half of each gap, 10 px
// beyond the first and the last card) is a drop target split at the card's
// middle. The list asks its owner to store the new order and leaves moving the
// cards to the owner's re-read.
import { createContext, useCallback, useEffect, useRef, useState } from "react";
import { combine } from "@atlaskit/pragmatic-drag-and-drop/combine";
import {
  draggable,
  dropTargetForElements,
  monitorForElements,
} from "@atlaskit/pragmatic-drag-and-drop/element/adapter";
import { attachClosestEdge, extractClosestEdge } from "@atlaskit/pragmatic-drag-and-drop-hitbox/closest-edge";
import type { DropTargetRecord } from "@atlaskit/pragmatic-drag-and-drop/types";
import type { Quest } from "../../client/bindings";
import { reorderIds, type Edge } from "./reorder";

/** A marked drop position and where its marker goes, in window coordinates. */
export interface Mark {
  questId: string;
  edge: Edge;
  x: number;
  y: number;
}

export interface CardElements {
  /** The card's drop zone; its top and bottom are the zone's outer edges. */
  zone: HTMLElement;
  /** The card itself: what is dragged, and what the zone is split against. */
  card: HTMLElement;
  /** Where a drag must start. */
  handle: HTMLElement;
}

/** Registers a card of the surrounding list; returns the clean-up. */
export type AttachCard = (questId: string, elements: CardElements) => () => void;

export const ReorderContext = createContext<AttachCard | null>(null);

const sameMark = (a: Mark | null, b: Mark | null) =>
  a === b || (a !== null && b !== null && a.questId === b.questId && a.edge === b.edge && a.x === b.x && a.y === b.y);

/**
 * The drag-and-drop set-up of one list over its current quests. On a drop at a
 * marked position next to another card it hands all ids in the new order to
 * `onReorder`; otherwise it asks for nothing.
 */
export function useReorderableList(quests: readonly Quest[], onReorder: (ids: string[], moved: Quest) => unknown) {
  const [list] = useState(() => Symbol("quest list"));
  const cards = useRef(new Map<string, CardElements>());
  const latest = useRef({ quests, onReorder });
  useEffect(() => {
    latest.current = { quests, onReorder };
  });

  const [mark, setMarkState] = useState<Mark | null>(null);
  const markRef = useRef<Mark | null>(null);
  const setMark = useCallback((next: Mark | null) => {
    if (sameMark(markRef.current, next)) return;
    markRef.current = next;
    setMarkState(next);
  }, []);

  // The card being dragged: its list keeps drawing it while the list scrolls.
  const [dragged, setDragged] = useState<string | null>(null);

  const markFrom = useCallback(
    (targets: DropTargetRecord[]) => {
      const target = targets[0];
      const questId = target?.data.questId;
      const edge = target ? extractClosestEdge(target.data) : null;
      const elements = typeof questId === "string" ? cards.current.get(questId) : undefined;
      if (!target || target.data.list !== list || !elements || (edge !== "top" && edge !== "bottom")) {
        setMark(null);
        return;
      }
      const zone = elements.zone.getBoundingClientRect();
      const card = elements.card.getBoundingClientRect();
      setMark({ questId: questId as string, edge, x: card.left + card.width / 2, y: edge === "top" ? zone.top : zone.bottom });
    },
    [list, setMark],
  );

  useEffect(() => {
    // Marker positions are window coordinates: they go stale when the list scrolls.
    const hide = () => setMark(null);
    window.addEventListener("scroll", hide, { capture: true, passive: true });
    const stopMonitor = monitorForElements({
      canMonitor: ({ source }) => source.data.list === list,
      onDragStart: ({ source }) => setDragged(String(source.data.questId)),
      onDrag: ({ location }) => markFrom(location.current.dropTargets),
      onDropTargetChange: ({ location }) => markFrom(location.current.dropTargets),
      onDrop: ({ source }) => {
        const marked = markRef.current;
        setMark(null);
        setDragged(null);
        if (!marked) return;
        const { quests, onReorder } = latest.current;
        const moved = quests.find((quest) => quest.id === source.data.questId);
        const order = reorderIds(quests.map((quest) => quest.id), String(source.data.questId), marked.questId, marked.edge);
        if (moved && order) onReorder(order, moved);
      },
    });
    return () => {
      window.removeEventListener("scroll", hide, { capture: true });
      stopMonitor();
    };
  }, [list, markFrom, setMark]);

  const attachCard = useCallback<AttachCard>(
    (questId, elements) => {
      cards.current.set(questId, elements);
      return combine(
        draggable({
          element: elements.card,
          dragHandle: elements.handle,
          getInitialData: () => ({ list, questId }),
        }),
        dropTargetForElements({
          element: elements.zone,
          canDrop: ({ source }) => source.data.list === list,
          getData: ({ input }) =>
            attachClosestEdge({ list, questId }, { element: elements.card, input, allowedEdges: ["top", "bottom"] }),
        }),
        () => {
          if (cards.current.get(questId) === elements) cards.current.delete(questId);
        },
      );
    },
    [list],
  );

  return { mark, dragged, attachCard };
}
