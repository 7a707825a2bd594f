import { useState, type ReactNode } from "react";
import { upToDateAlready } from "./updateFlow";
import { UpdateScreen } from "./UpdateScreen";

/**
 * The start-up gate: decided once when the interface starts. Offline, the views
 * show at once; online, the update screen stands in for them until it reports
 * that the application is up to date (or it restarts into a new version). A
 * check begun early that already found nothing shows the views at once.
 */
export function StartupGate({ children }: { children: ReactNode }) {
  const [appReady, setAppReady] = useState(() => !navigator.onLine || upToDateAlready());
  if (appReady) return <>{children}</>;
  return <UpdateScreen onUpToDate={() => setAppReady(true)} />;
}
