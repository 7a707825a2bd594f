import { QueryClient } from "@tanstack/react-query";
import { STALE_TIME_MS } from "./queries";

/** Wait before the n-th retry (from 0): 1 s, 2 s, 4 s ..., at most 30 s. */
export function retryDelay(attempt: number): number {
  return Math.min(1000 * 2 ** attempt, 30_000);
}

/** The one cache of a start of the interface. */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: STALE_TIME_MS,
        gcTime: 5 * 60 * 1000,
        retry: 3,
        retryDelay,
        // Every command is answered by the local host: never wait for a network.
        networkMode: "always",
        refetchOnReconnect: false,
        // Re-read stale entries when the window is shown again.
        refetchOnWindowFocus: true,
        // Every read hands out new objects, so lists rebuild their cards even when nothing changed.
        structuralSharing: false,
      },
    },
  });
}
