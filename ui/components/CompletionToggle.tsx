import type { Ref } from "react";

/** A plain square showing completion: amber when done, white when open. Size comes from `className`. */
export function CompletionToggle({
  completed,
  onToggle,
  describedBy,
  tabIndex,
  className = "",
  ref,
}: {
  completed: boolean;
  onToggle: () => void;
  /** Id of the element that names the quest it acts on. */
  describedBy?: string;
  tabIndex?: number;
  className?: string;
  ref?: Ref<HTMLButtonElement>;
}) {
  return (
    <button
      ref={ref}
      type="button"
      aria-label={completed ? "Mark open" : "Mark complete"}
      aria-pressed={completed}
      aria-describedby={describedBy}
      tabIndex={tabIndex}
      onClick={onToggle}
      className={`shrink-0 cursor-pointer inset-shadow-inner focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring ${completed ? "bg-amber-300" : "bg-card"} ${className}`}
    />
  );
}
