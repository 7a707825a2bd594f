import { createContext, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { WriteNotices } from "../data/writes";

/** How long a notice stays before it goes by itself. */
export const NOTICE_MS = { said: 4000, failed: 6000 };

interface Notice {
  id: number;
  text: string;
}

const NoticesContext = createContext<WriteNotices>({ announce() {}, failed() {} });

/** Where the views tell what their writes did. */
export function useNotices(): WriteNotices {
  return useContext(NoticesContext);
}

/** A notice that clears itself after `ms`; a new one replaces it. */
function useFleeting(ms: number) {
  const [notice, setNotice] = useState<Notice | null>(null);
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), ms);
    return () => clearTimeout(timer);
  }, [notice, ms]);
  return [notice, setNotice] as const;
}

/**
 * One polite live region for the whole interface: changes are said to
 * assistive technology only; failures also show as a short notice above the
 * bottom bar, which never takes the pointer and goes by itself.
 */
export function NoticesProvider({ children }: { children: ReactNode }) {
  const [said, setSaid] = useFleeting(NOTICE_MS.said);
  const [failed, setFailed] = useFleeting(NOTICE_MS.failed);
  const count = useRef(0);
  const notices = useMemo<WriteNotices>(
    () => ({
      announce: (text) => setSaid({ id: ++count.current, text }),
      failed: (text) => setFailed({ id: ++count.current, text }),
    }),
    [setSaid, setFailed],
  );
  return (
    <NoticesContext value={notices}>
      {children}
      <div
        role="status"
        data-testid="notices"
        className="pointer-events-none fixed inset-x-0 bottom-24 z-[300] flex flex-col items-center gap-2 px-4"
      >
        {/* A new element for each notice: the same words twice are said twice. */}
        {said ? (
          <span key={said.id} className="sr-only">
            {said.text}
          </span>
        ) : null}
        {failed ? (
          <p key={failed.id} className="max-w-full rounded-xs bg-foreground px-3 py-2 text-sm break-words text-background shadow-md">
            {failed.text}
          </p>
        ) : null}
      </div>
    </NoticesContext>
  );
}
