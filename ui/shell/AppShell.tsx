import { Outlet, rootRouteId, useRouteContext } from "@tanstack/react-router";
import { StartupGate } from "../update/StartupGate";
import { NoticesProvider } from "./Notices";
import { ShortcutsDialog } from "./ShortcutsDialog";
import { useReloadShortcut } from "./useReloadShortcut";
import { useSyncShortcut } from "./useSyncShortcut";

/**
 * The root of every view: installs the reload and sync shortcuts, the notices
 * and the shortcuts window, and shows the current route.
 */
export function AppShell() {
  useReloadShortcut();
  useSyncShortcut();
  const { update } = useRouteContext({ from: rootRouteId });
  return (
    <NoticesProvider>
      {/* The start-up gate: the update screen stands in for the views until up to date. */}
      <StartupGate update={update}>
        <Outlet />
      </StartupGate>
      <ShortcutsDialog />
    </NoticesProvider>
  );
}
