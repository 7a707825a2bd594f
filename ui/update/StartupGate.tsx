import { useState, type ReactNode } from "react";
import type { StartupUpdate } from "./updateFlow";
import { UpdateScreen } from "./UpdateScreen";

/**
 * The start-up gate, decided by the connectivity `update` sampled at start:
 * offline, the views show at once; online, the update screen stands in for them
 * until that same flow reports up to date (or it restarts into a new version).
 * A flow that already found nothing shows the views at once.
 */
export function StartupGate({ update, children }: { update: StartupUpdate; children: ReactNode }) {
  const [appReady, setAppReady] = useState(() => !update.online || update.current().upToDate);
  if (appReady) return <>{children}</>;
  return <UpdateScreen update={update} onUpToDate={() => setAppReady(true)} />;
}
