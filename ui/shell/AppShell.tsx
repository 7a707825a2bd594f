import { Outlet } from "@tanstack/react-router";
import { useReloadShortcut } from "./useReloadShortcut";

/** The root of every view: installs the reload shortcut and shows the current route. */
export function AppShell() {
  useReloadShortcut();
  return <Outlet />;
}
