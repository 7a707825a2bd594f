import { useEffect, useRef, useState } from "react";

/** One tick every 20 ms raising the progress by 2: a full hold takes one second. */
export const HOLD_TICK_MS = 20;
export const HOLD_STEP = 2;

/**
 * Progress of a press-and-hold, 0 to 100. `press` starts (or keeps) the tick
 * without resetting the progress; `release` stops it and resets to 0. At 100
 * `onComplete` runs once and the progress returns to 0. The tick stops when the
 * component goes away.
 */
export function useHoldProgress(onComplete: () => void) {
  const [progress, setProgress] = useState(0);
  const value = useRef(0);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const complete = useRef(onComplete);
  useEffect(() => {
    complete.current = onComplete;
  });

  const stop = () => {
    if (timer.current !== null) clearInterval(timer.current);
    timer.current = null;
  };

  const tick = () => {
    value.current = Math.min(100, value.current + HOLD_STEP);
    if (value.current < 100) {
      setProgress(value.current);
      return;
    }
    // Once is enough: holding on does not delete a second time.
    stop();
    value.current = 0;
    setProgress(0);
    complete.current();
  };

  /** `restart`: stop a running tick and start a new one from the current progress. */
  const press = ({ restart = true } = {}) => {
    if (timer.current !== null && !restart) return;
    stop();
    timer.current = setInterval(tick, HOLD_TICK_MS);
  };

  const release = () => {
    stop();
    value.current = 0;
    setProgress(0);
  };

  useEffect(() => stop, []);

  return { progress, press, release };
}
