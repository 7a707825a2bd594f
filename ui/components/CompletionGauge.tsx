import type { Quest } from "../../client/bindings";
import { completionOf, gaugeStops, verticalFill } from "./completion";

/**
 * How much of the given sub-quests is done (null: none): an amber fill rising
 * from the bottom, and the percentage while the pointer is over it.
 */
export function CompletionGauge({ subQuests, className = "" }: { subQuests: readonly Quest[] | null; className?: string }) {
  const completion = completionOf(subQuests);
  const stops = gaugeStops(completion);
  const text = `${completion.percentage}%`;
  return (
    <div
      role="meter"
      aria-label="Sub-quests done"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={completion.percentage}
      aria-valuetext={text}
      className={`group flex shrink-0 items-center justify-center bg-white inset-shadow-inner ${className}`}
      style={stops ? { backgroundImage: verticalFill(stops) } : undefined}
    >
      {/* Plain :hover, not Tailwind's hover-capable-device query: a desktop window always has a pointer. */}
      <span aria-hidden className="opacity-0 [.group:hover_&]:opacity-100">
        {text}
      </span>
    </div>
  );
}
