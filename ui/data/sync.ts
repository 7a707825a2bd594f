// The sync with a CalDAV server: its status as a query, its commands, and the
// host's event that a sync changed quests, on which every shown read is redone.
import { queryOptions, type QueryClient } from "@tanstack/react-query";
import { commands, type SyncCollection, type SyncStatus } from "../../client/bindings";
import { Channel } from "../../client/channel";
import { invoke } from "../../client/transport";
import { unwrap } from "./reads";

export const QUESTS_CHANGED_EVENT = "sync:quests-changed";

export function syncStatusQuery() {
  return queryOptions({
    queryKey: ["sync"] as const,
    queryFn: async () => unwrap(await commands.syncStatus()),
    staleTime: 0,
  });
}

/** The task collections of an account; fails with the host's plain words. */
export async function connectSync(props: { url: string; username: string; password: string }): Promise<SyncCollection[]> {
  return unwrap(await commands.syncConnect(props));
}

/** Syncs with `collection` (a URL from connectSync, or "new"). */
export async function chooseSyncCollection(collection: string): Promise<SyncStatus> {
  return unwrap(await commands.syncUse({ collection }));
}

export async function syncNow(): Promise<SyncStatus> {
  return unwrap(await commands.syncNow());
}

export async function stopSync(): Promise<SyncStatus> {
  return unwrap(await commands.syncStop());
}

let listening: Channel | null = null;

/**
 * From now on, a sync that changed quests makes the page read again what it
 * shows (no reload). Once per start of the interface.
 */
export async function listenForSyncedQuests(queryClient: QueryClient): Promise<void> {
  if (listening) return;
  const channel = new Channel(() => {
    void queryClient.invalidateQueries();
  });
  listening = channel;
  try {
    await invoke("plugin:event|listen", { event: QUESTS_CHANGED_EVENT, target: { kind: "Any" }, handler: channel.toJSON() });
  } catch (error) {
    channel.stop();
    listening = null;
    throw error;
  }
}

/**
 * Once the first view is shown: tells the host (whose first sync waits for
 * this), and listens for synced quests when an account is set up.
 */
export async function startSyncWatch(queryClient: QueryClient): Promise<void> {
  const status = await queryClient.fetchQuery(syncStatusQuery());
  if (status.configured) await listenForSyncedQuests(queryClient);
}
