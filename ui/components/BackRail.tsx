import { ChevronLeft } from "lucide-react";

/** The narrow bar down the left of a view that leads back. */
export function BackRail({ onBack }: { onBack: () => void }) {
  return (
    <button
      type="button"
      aria-label="Back"
      onClick={onBack}
      className="relative w-4 shrink-0 cursor-pointer border-r bg-gray-50 focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring"
    >
      <ChevronLeft aria-hidden className="absolute top-1/2 left-1/2 size-6 -translate-1/2 text-gray-600" />
    </button>
  );
}
