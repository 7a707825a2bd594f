import { useState, type ReactNode } from "react";
import { UpdateScreen } from "./UpdateScreen";

/**
 * The start-up gate: decided once when the interface starts. Offline, the views
 * show at once; online, the update screen stands in for them until it reports
 * that the application is up to date (or it restarts into a new version).
 */
export function StartupGate({ children }: { children: ReactNode }) {
  const [appReady, setAppReady] = useState(() => !navigator.onLine);
  if (appReady) return <>{children}</>;
  return <UpdateScreen onUpToDate={() => setAppReady(true)} />;
}
