import { createPortal } from "react-dom";

/**
 * The "Insert" pill centred on a drop position (window coordinates), drawn above
 * everything and outside every clipping list; it never takes the pointer.
 */
export function InsertMarker({ x, y }: { x: number; y: number }) {
  return createPortal(
    <div
      aria-hidden
      data-testid="insert-marker"
      className="pointer-events-none fixed z-[200] -translate-1/2 rounded-full bg-amber-500 px-2 py-1 text-xs whitespace-nowrap text-white"
      style={{ left: x, top: y }}
    >
      Insert
    </div>,
    document.body,
  );
}
