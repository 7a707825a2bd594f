// How much of a quest's sub-quests is done, and the vertical fills drawn from
// such a share (the gauge) or from a hold's progress (the delete square).
import type { Quest } from "../../client/bindings";

export interface Completion {
  total: number;
  done: number;
  /** Whole percent, rounded down; 0 when nothing is done. */
  percentage: number;
}

export function completionOf(subQuests: readonly Quest[] | null): Completion {
  const total = subQuests?.length ?? 0;
  const done = subQuests?.filter((quest) => quest.completed).length ?? 0;
  // Integer division: done / total * 100 would round 29 of 100 down to 28.
  const percentage = done === 0 ? 0 : Math.floor((done * 100) / total);
  return { total, done, percentage };
}

/** A colour stop of a fill that rises from the bottom edge (0 %) to the top (100 %). */
export interface Stop {
  color: string;
  at: number;
}

const color = (name: string) => `var(--color-${name})`;

/** The gauge's fill: none (plain white) while nothing is done. */
export function gaugeStops({ done, percentage }: Completion): Stop[] | null {
  if (done === 0) return null;
  return [
    { color: color("amber-300"), at: 0 },
    { color: color("amber-400"), at: percentage },
    { color: color("white"), at: percentage + 2 },
  ];
}

/** The delete square's fill at a hold's progress (0 to 100): none while idle. */
export function holdStops(progress: number): Stop[] | null {
  if (progress <= 0) return null;
  return [
    { color: color("red-800"), at: 0 },
    { color: color("red-800"), at: progress },
    { color: color("white"), at: progress + 2 },
  ];
}

/** CSS background for stops; past the last stop the last colour goes on. */
export function verticalFill(stops: readonly Stop[]): string {
  return `linear-gradient(to top, ${stops.map((stop) => `${stop.color} ${stop.at}%`).join(", ")})`;
}
