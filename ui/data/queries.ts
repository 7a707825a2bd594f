// Each read described once, for the route loaders and the views alike.
import { queryOptions, type EnsureQueryDataOptions, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { fetchQuest, fetchQuests, fetchSubQuests } from "./reads";
import type { QuestFilter } from "./filter";

/** How long a read counts as fresh. */
export const STALE_TIME_MS = 10 * 1000;

export function questsQuery(date: string, filter: QuestFilter) {
  return queryOptions({
    queryKey: ["quests", date, filter] as const,
    queryFn: () => fetchQuests(date, filter),
    staleTime: STALE_TIME_MS,
  });
}

export function questQuery(id: string) {
  return queryOptions({
    queryKey: ["quest", id] as const,
    queryFn: () => fetchQuest(id),
    staleTime: STALE_TIME_MS,
  });
}

export function subQuestsQuery(id: string) {
  return queryOptions({
    queryKey: ["subQuests", id] as const,
    queryFn: () => fetchSubQuests(id),
    staleTime: STALE_TIME_MS,
  });
}

/**
 * For route loaders: the cached data whatever its age, else one read with no
 * retry, whose failure goes to the loader.
 */
export function ensure<T, K extends QueryKey>(
  client: QueryClient,
  options: EnsureQueryDataOptions<T, Error, T, K>,
): Promise<T> {
  return client.ensureQueryData({ ...options, retry: false });
}
