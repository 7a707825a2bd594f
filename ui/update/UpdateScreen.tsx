import { useEffect, useRef, useSyncExternalStore } from "react";
import type { StartupUpdate } from "./updateFlow";
import { useFirstViewTakeover } from "../shell/firstView";

/**
 * Shown in place of the views while this start's update flow runs: "Checking
 * for updates..." until a download with a known size starts, then its progress.
 * Calls `onUpToDate` when there is nothing to install (or installing failed).
 */
export function UpdateScreen({ update, onUpToDate }: { update: StartupUpdate; onUpToDate: () => void }) {
  const { upToDate, received, total } = useSyncExternalStore(update.subscribe, update.current);
  useFirstViewTakeover();
  const upToDateRef = useRef(onUpToDate);
  useEffect(() => {
    upToDateRef.current = onUpToDate;
  });
  useEffect(() => {
    if (upToDate) upToDateRef.current();
  }, [upToDate]);

  return (
    <div className="flex h-screen w-full items-center justify-center">
      <h2 className="text-2xl">{total > 0 ? `Downloaded ${received} from ${total}` : "Checking for updates..."}</h2>
    </div>
  );
}
