import { useEffect, useRef, useState } from "react";
import { followUpdateFlow } from "./updateFlow";

/**
 * Shown in place of the views while the start-up check runs: "Checking for
 * updates..." until a download with a known size starts, then its progress.
 * Calls `onUpToDate` when there is nothing to install (or installing failed).
 */
export function UpdateScreen({ onUpToDate }: { onUpToDate: () => void }) {
  const [total, setTotal] = useState(0);
  const [received, setReceived] = useState(0);
  const started = useRef(false);
  const upToDate = useRef(onUpToDate);
  upToDate.current = onUpToDate;

  useEffect(() => {
    // Once per screen, also when a development remount runs effects twice.
    if (started.current) return;
    started.current = true;
    followUpdateFlow({
      onUpToDate: () => upToDate.current(),
      onProgress: (r, t) => {
        setReceived(r);
        setTotal(t);
      },
    });
  }, []);

  return (
    <div className="flex h-screen w-full items-center justify-center">
      <h2 className="text-2xl">{total > 0 ? `Downloaded ${received} from ${total}` : "Checking for updates..."}</h2>
    </div>
  );
}
