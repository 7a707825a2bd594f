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
