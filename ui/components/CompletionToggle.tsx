import type { Ref } from "react";

/** A plain square showing completion: amber when done, white when open. Size comes from `className`. */
export function CompletionToggle({
  completed,
  onToggle,
  tabIndex,
  className = "",
  ref,
}: {
  completed: boolean;
  onToggle: () => void;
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
      tabIndex={tabIndex}
      onClick={onToggle}
      className={`shrink-0 cursor-pointer inset-shadow-inner focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring ${completed ? "bg-amber-300" : "bg-card"} ${className}`}
    />
  );
}
