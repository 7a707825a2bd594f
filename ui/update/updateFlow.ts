// The update flow of one start: check, and when a newer release exists download,
// verify and install it with progress, then restart into it. Any failure (server
// down, no route out although the machine reports online, bad signature) goes to
// the console and opens the application: the user is never stuck here.
import { plugins, type DownloadEvent, type UpdateDescription } from "../../client/bindings";
import { Channel } from "../../client/channel";
import { nativeReply } from "../../client/transport";

const CHANNEL_DRAIN_MS = 5000;

export interface UpdateFlowHandlers {
  /** No newer release (or the flow failed): show the application. */
  onUpToDate: () => void;
  /** The download's byte counts changed. */
  onProgress: (received: number, total: number) => void;
}

/** `check` gives the check's answer: by default it sends the check now. */
export async function runUpdateFlow(
  { onUpToDate, onProgress }: UpdateFlowHandlers,
  check: () => Promise<UpdateDescription | null> = () => plugins.updater.check(),
): Promise<void> {
  try {
    const found = await check();
    if (found === null) {
      onUpToDate();
      return;
    }
    const update = { ...found, available: true };
    console.log(`found update ${update.version} from ${update.date} with notes ${update.body}`);

    let total = 0;
    let received = 0;
    const channel = new Channel<DownloadEvent>((message) => {
      switch (message.event) {
        case "Started":
          total = message.data.contentLength ?? 0;
          console.log(`started downloading ${message.data.contentLength} bytes`);
          onProgress(received, total);
          break;
        case "Progress":
          received += message.data.chunkLength;
          console.log(`downloaded ${received} from ${total}`);
          onProgress(received, total);
          break;
        case "Finished":
          console.log("download finished");
          break;
      }
    });
    try {
      await plugins.updater.downloadAndInstall({ onEvent: channel, rid: update.rid });
      // Every event was sent before the command completed; let the page see them all
      // (bounded, so that a lost channel cannot hold the restart back).
      await Promise.race([channel.done, new Promise((resolve) => setTimeout(resolve, CHANNEL_DRAIN_MS))]);
    } finally {
      channel.stop();
    }
    console.log("update installed");
    await plugins.process.restart();
  } catch (error) {
    console.error(error);
    onUpToDate();
  }
}

/** Where the flow of a start has got to. */
export interface UpdateFlowState {
  /** Nothing to install (or the flow failed): the views may show. */
  upToDate: boolean;
  /** Bytes of the package received so far, and its announced size (0: unknown or not started). */
  received: number;
  total: number;
}

/**
 * The update flow of one start of the interface, decided by one sample of the
 * machine's connectivity: online, the flow runs and the start-up gate stays
 * closed until it reports up to date; offline, nothing runs and the gate opens
 * at once. The gate and the update screen both follow this object, so they
 * cannot disagree about which flow is under way.
 */
export interface StartupUpdate {
  /** The connectivity sampled at start. */
  readonly online: boolean;
  /** The flow's state now; a new object after each change. */
  current(): UpdateFlowState;
  /** Calls `listener` after each change of state; returns the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

const OFFLINE: UpdateFlowState = { upToDate: true, received: 0, total: 0 };

/**
 * Begins this start's update flow when `online` (the one sample of connectivity),
 * alongside the first reads; `run` is the flow itself. `upToDate`: its check has
 * already answered that nothing is newer.
 */
export function startUpdateFlow(
  online: boolean,
  run: (handlers: UpdateFlowHandlers) => Promise<void> = runUpdateFlow,
  upToDate = false,
): StartupUpdate {
  let state: UpdateFlowState = online ? { upToDate, received: 0, total: 0 } : OFFLINE;
  const listeners = new Set<() => void>();
  const change = (next: Partial<UpdateFlowState>) => {
    state = { ...state, ...next };
    for (const listener of [...listeners]) listener();
  };
  if (online) {
    void run({
      onUpToDate: () => change({ upToDate: true }),
      onProgress: (received, total) => change({ received, total }),
    });
  }
  return {
    online,
    current: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/**
 * What the entry document's first script began (index.html): the start's one
 * sample of connectivity and, in the window when online, the update check sent
 * (what the handler's postMessage returned) with, once answered, whether it found
 * nothing newer.
 */
interface EarlyStart {
  online: boolean;
  check?: Promise<unknown>;
  upToDate?: boolean;
}

declare global {
  interface Window {
    brimlaStart?: EarlyStart;
  }
}

/**
 * This start's update flow, carrying on what the entry document began: its
 * sample of connectivity and the check it sent, so that a start makes one check.
 */
export function startupUpdate(): StartupUpdate {
  const early = globalThis.window?.brimlaStart;
  if (!early) return startUpdateFlow(navigator.onLine);
  const sent = early.check;
  const check = sent ? () => nativeReply<UpdateDescription | null>(sent, "plugin:updater|check") : undefined;
  return startUpdateFlow(early.online, (handlers) => runUpdateFlow(handlers, check), early.upToDate === true);
}
