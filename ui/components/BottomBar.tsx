import type { ReactNode } from "react";

/**
 * The white bar at the foot of a view, drawn above the rest while views change.
 * `slideIn` makes it rise into place when it appears.
 */
export function BottomBar({ children, slideIn = false }: { children: ReactNode; slideIn?: boolean }) {
  return (
    <footer
      className={`flex h-[70px] w-full shrink-0 items-center justify-center rounded-t-xs border-t bg-background pb-1 ${slideIn ? "animate-enter-up" : ""}`}
      style={{ viewTransitionName: "bottom-bar" }}
    >
      {children}
    </footer>
  );
}
