// Calendar days travel as "yyyy-MM-dd" in the local calendar.

/** Formats `date` as its local calendar day, "yyyy-MM-dd". */
export function formatDay(date: Date): string {
  const y = String(date.getFullYear()).padStart(4, "0");
  const m = String(date.getMonth() + 1).padStart(2, "0");
  const d = String(date.getDate()).padStart(2, "0");
  return `${y}-${m}-${d}`;
}

/** Today's local calendar day, evaluated at the moment of the call. */
export function today(): string {
  return formatDay(new Date());
}

/**
 * The calendar day `delta` days from `day` ("yyyy-MM-dd"). Pure calendar
 * arithmetic, so neither the time zone nor a daylight-saving change can skip
 * or repeat a day. A text that is not a calendar day steps from today.
 */
export function addDays(day: string, delta: number): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  const [y, m, d] = match ? [Number(match[1]), Number(match[2]), Number(match[3])] : todayParts();
  const shifted = new Date(0);
  // setUTCFullYear, unlike Date.UTC, leaves the years 0-99 as they are.
  shifted.setUTCFullYear(y, m - 1, d + delta);
  const yy = String(shifted.getUTCFullYear()).padStart(4, "0");
  const mm = String(shifted.getUTCMonth() + 1).padStart(2, "0");
  const dd = String(shifted.getUTCDate()).padStart(2, "0");
  return `${yy}-${mm}-${dd}`;
}

function todayParts(): [number, number, number] {
  const now = new Date();
  return [now.getFullYear(), now.getMonth() + 1, now.getDate()];
}
