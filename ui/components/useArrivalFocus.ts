import { useEffect, type RefObject } from "react";

/**
 * Puts keyboard focus on a view's heading when the view appears and each time
 * it arrives somewhere new (`place`: another day, another quest), so that a
 * screen reader says where the person now is. The heading is a focus target
 * only (tabindex -1) and draws no ring.
 */
export function useArrivalFocus(heading: RefObject<HTMLElement | null>, place: string) {
  useEffect(() => {
    heading.current?.focus({ preventScroll: true });
  }, [heading, place]);
}
