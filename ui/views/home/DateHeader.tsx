import type { Ref } from "react";
import { Link } from "@tanstack/react-router";
import { ChevronLeft, ChevronRight, ChevronsRight } from "lucide-react";
import { addDays } from "../../data/days";

/** The shown day with links one day back and forth, and back to today once away from it. */
export function DateHeader({ day, todayMode, headingRef }: { day: string; todayMode: boolean; headingRef?: Ref<HTMLHeadingElement> }) {
  // Hidden links keep their place but can be neither seen nor reached.
  const awayOnly = todayMode ? "invisible" : "";
  return (
    <nav aria-label="Day" className="relative mx-auto flex items-center gap-2">
      <Link to="/" search={{ filter: "all", date: addDays(day, -1) }} aria-label="Previous day" className="flex">
        <ChevronLeft aria-hidden className="size-6" />
      </Link>
      <h1 ref={headingRef} tabIndex={-1} className="w-[250px] text-center text-4xl font-medium outline-none">
        {day}
      </h1>
      <Link
        to="/"
        search={{ filter: "all", date: addDays(day, 1) }}
        aria-label="Next day"
        aria-hidden={todayMode || undefined}
        tabIndex={todayMode ? -1 : undefined}
        className={`flex ${awayOnly}`}
      >
        <ChevronRight aria-hidden className="size-6" />
      </Link>
      <Link
        to="/"
        search={{ filter: "all" }}
        aria-label="Today"
        aria-hidden={todayMode || undefined}
        tabIndex={todayMode ? -1 : undefined}
        className={`flex absolute top-2 -right-10 text-gray-400 hover:text-gray-900 ${awayOnly}`}
      >
        <ChevronsRight aria-hidden className="size-6" />
      </Link>
    </nav>
  );
}
