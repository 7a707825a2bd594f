import * as z from "zod/mini";
import { QUEST_FILTERS } from "../data/filter";

/** The home route's query: `filter` defaults to "all"; `date` is any text when present. */
export const homeSearchSchema = z.object({
  filter: z._default(z.enum(QUEST_FILTERS), "all"),
  date: z.optional(z.string()),
});

export type HomeSearch = z.infer<typeof homeSearchSchema>;
