// The order a list takes when one of its cards is dropped next to another.

/** Where the dragged card goes relative to the target card. */
export type Edge = "top" | "bottom";

/**
 * The ids without `dragged`, with `dragged` put right before ("top") or after
 * ("bottom") `target`. Null when nothing is to move: the card dropped on its
 * own zones, or either id not in the list.
 */
export function reorderIds(ids: readonly string[], dragged: string, target: string, edge: Edge): string[] | null {
  if (dragged === target || !ids.includes(dragged) || !ids.includes(target)) return null;
  const rest = ids.filter((id) => id !== dragged);
  const at = rest.indexOf(target) + (edge === "bottom" ? 1 : 0);
  return [...rest.slice(0, at), dragged, ...rest.slice(at)];
}
