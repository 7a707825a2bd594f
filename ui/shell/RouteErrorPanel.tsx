import { useState } from "react";
import type { ErrorComponentProps } from "@tanstack/react-router";
import { useFirstViewTakeover } from "./firstView";

/** Shown in place of everything when a route fails to validate, load or draw. */
export function RouteErrorPanel({ error }: ErrorComponentProps) {
  const [shown, setShown] = useState(false);
  useFirstViewTakeover();
  const message = error instanceof Error ? error.message : String(error);
  return (
    <div role="alert" className="max-w-full p-2">
      <div className="flex items-center gap-2">
        <strong className="text-base">Something went wrong!</strong>
        <button
          type="button"
          aria-expanded={shown}
          className="cursor-pointer rounded-xs border px-1 text-xs font-bold"
          onClick={() => setShown((s) => !s)}
        >
          {shown ? "Hide Error" : "Show Error"}
        </button>
      </div>
      {shown ? (
        <pre className="mt-1 overflow-auto rounded-xs border border-danger p-1 text-xs whitespace-pre-wrap text-danger">
          <code>{message}</code>
        </pre>
      ) : null}
    </div>
  );
}
