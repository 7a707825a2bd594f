/** The home list's filters, in the order the filter bar shows them. */
export const QUEST_FILTERS = ["all", "pending", "completed"] as const;

export type QuestFilter = (typeof QUEST_FILTERS)[number];
