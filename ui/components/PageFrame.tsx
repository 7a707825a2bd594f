import type { ReactNode } from "react";

/** The frame of every view: full height, at most 896 px wide, centred, ruled left and right. */
export function PageFrame({ children }: { children: ReactNode }) {
  return <main className="mx-auto flex h-full w-full max-w-4xl flex-col overflow-hidden border-x">{children}</main>;
}
