// Day stepping moves by exactly one calendar day in any time zone.
import { afterEach, describe, expect, it } from "vitest";
import { addDays, formatDay, today } from "./days";

const originalTz = process.env.TZ;
afterEach(() => {
  process.env.TZ = originalTz;
});

const cases: [string, number, string][] = [
  ["2025-03-01", -1, "2025-02-28"],
  ["2024-03-01", -1, "2024-02-29"],
  ["2024-12-31", 1, "2025-01-01"],
  ["2025-01-01", -1, "2024-12-31"],
  ["2025-01-31", 1, "2025-02-01"],
  ["2024-02-28", 1, "2024-02-29"],
  ["2025-02-28", 1, "2025-03-01"],
  // Daylight-saving changes: US spring forward and autumn back, Europe's, Samoa's skipped day.
  ["2025-03-09", 1, "2025-03-10"],
  ["2025-03-10", -1, "2025-03-09"],
  ["2025-11-02", -1, "2025-11-01"],
  ["2025-03-30", 1, "2025-03-31"],
  ["2011-12-29", 1, "2011-12-30"],
  ["0099-12-31", 1, "0100-01-01"],
];

describe.each(["America/Los_Angeles", "Pacific/Kiritimati", "Europe/Berlin", "UTC"])("in %s", (zone) => {
  it.each(cases)("%s stepped by %i is %s", (day, delta, expected) => {
    process.env.TZ = zone;
    expect(addDays(day, delta)).toBe(expected);
  });

  it("steps a text that is no day from today", () => {
    process.env.TZ = zone;
    const now = today();
    expect(addDays("yesterday", 0)).toBe(now);
    expect(addDays("2025-3-9", 1)).toBe(addDays(now, 1));
  });
});

it("evaluates today in the local zone", () => {
  const instant = new Date(Date.UTC(2025, 0, 1, 3, 0));
  process.env.TZ = "America/Los_Angeles";
  expect(formatDay(instant)).toBe("2024-12-31");
  process.env.TZ = "Pacific/Kiritimati";
  expect(formatDay(instant)).toBe("2025-01-01");
});
