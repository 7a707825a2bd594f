import { Outlet } from "@tanstack/react-router";
import { StartupGate } from "../update/StartupGate";
import { useReloadShortcut } from "./useReloadShortcut";
import { useSyncShortcut } from "./useSyncShortcut";

/** The root of every view: installs the reload and sync shortcuts and shows the current route. */
export function AppShell() {
  useReloadShortcut();
  useSyncShortcut();
  return (
    // The start-up gate: the update screen stands in for the views until up to date.
    <StartupGate>
      <Outlet />
    </StartupGate>
  );
}
