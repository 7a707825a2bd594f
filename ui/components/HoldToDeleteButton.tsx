import { useId, type KeyboardEvent, type PointerEvent } from "react";
import { holdStops, verticalFill } from "./completion";
import { useHoldProgress } from "./useHoldProgress";

/**
 * A square that deletes when held for a second, with the pointer or with Enter
 * (auto-repeat keeps it rising). It fills with dark red from the bottom while
 * held; letting go earlier resets it. Enter never reaches the card around it.
 * A single activation (a click, an assistive technology's press) deletes
 * nothing. Its description tells assistive technology which quest it deletes,
 * how to hold it, and how far a hold has come.
 */
export function HoldToDeleteButton({
  onDelete,
  questTitle,
  tabIndex,
  className = "",
}: {
  onDelete: () => void;
  /** The title of the quest it deletes. */
  questTitle?: string;
  tabIndex?: number;
  className?: string;
}) {
  const { progress, press, release } = useHoldProgress(onDelete);
  const stops = holdStops(progress);
  const hint = useId();
  // In tenths, so that a reader is not handed a new text every 20 ms.
  const described = progress > 0 ? `deleting, ${Math.floor(progress / 10) * 10}%` : "hold Enter for one second to delete";

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Enter") return;
    event.stopPropagation();
    event.preventDefault();
    // A repeat while the tick runs lets it run: restarting on every repeat would
    // starve it when the keyboard repeats faster than one tick.
    press({ restart: !event.repeat });
  };

  const onKeyUp = (event: KeyboardEvent) => {
    if (event.key !== "Enter") return;
    event.stopPropagation();
    release();
  };

  const onPointerDown = (event: PointerEvent) => {
    if (event.button === 0) press();
  };

  return (
    <>
      <button
        type="button"
        aria-label="Hold to delete"
        aria-describedby={hint}
        tabIndex={tabIndex}
        onPointerDown={onPointerDown}
        onPointerUp={release}
        onPointerLeave={release}
        onPointerCancel={release}
        onKeyDown={onKeyDown}
        onKeyUp={onKeyUp}
        // Focus leaving while Enter is held would otherwise never see the key come up.
        onBlur={release}
        data-progress={progress}
        className={`shrink-0 cursor-pointer border bg-red-300 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring ${className}`}
        style={stops ? { backgroundImage: verticalFill(stops) } : undefined}
      />
      <span id={hint} hidden>
        {questTitle === undefined ? described : `${questTitle}: ${described}`}
      </span>
    </>
  );
}
