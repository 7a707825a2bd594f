// The update flow of one start: check, and when a newer release exists download,
// verify and install it with progress, then restart into it. Any failure (server
// down, no route out although the machine reports online, bad signature) goes to
// the console and opens the application: the user is never stuck here.
import { Channel } from "../../client/channel";
import { invoke } from "../../client/transport";

/** The update description that "plugin:updater|check" answers with. */
export interface Update {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

const CHANNEL_DRAIN_MS = 5000;

export interface UpdateFlowHandlers {
  /** No newer release (or the flow failed): show the application. */
  onUpToDate: () => void;
  /** The download's byte counts changed. */
  onProgress: (received: number, total: number) => void;
}

export async function runUpdateFlow({ onUpToDate, onProgress }: UpdateFlowHandlers): Promise<void> {
  try {
    const found = await invoke<Update | null>("plugin:updater|check", {});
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
      // The channel travels as its text form: the native carrier does not call toJSON.
      await invoke<null>("plugin:updater|download_and_install", { onEvent: channel.toJSON(), rid: update.rid });
      // Every event was sent before the command completed; let the page see them all
      // (bounded, so that a lost channel cannot hold the restart back).
      await Promise.race([channel.done, new Promise((resolve) => setTimeout(resolve, CHANNEL_DRAIN_MS))]);
    } finally {
      channel.stop();
    }
    console.log("update installed");
    await invoke<null>("plugin:process|restart", {});
  } catch (error) {
    console.error(error);
    onUpToDate();
  }
}

// The flow of this start, begun before the interface is drawn (see startUpdateFlow).
interface EarlyFlow {
  upToDate: boolean;
  progress: [number, number] | null;
  handlers: UpdateFlowHandlers | null;
}
let early: EarlyFlow | null = null;

/**
 * Begins this start's flow at once, alongside the first reads; the update screen
 * follows it once drawn, and the gate skips the screen when it already found
 * nothing to install.
 */
export function startUpdateFlow(): void {
  if (early) return;
  const state: EarlyFlow = (early = { upToDate: false, progress: null, handlers: null });
  void runUpdateFlow({
    onUpToDate: () => {
      state.upToDate = true;
      state.handlers?.onUpToDate();
    },
    onProgress: (received, total) => {
      state.progress = [received, total];
      state.handlers?.onProgress(received, total);
    },
  });
}

/** Whether the flow begun early has found nothing to install (or failed). */
export function upToDateAlready(): boolean {
  return early?.upToDate === true;
}

/** Follows the flow begun early, catching up on what it reported; without one, runs the flow now. */
export function followUpdateFlow(handlers: UpdateFlowHandlers): void {
  if (!early) {
    void runUpdateFlow(handlers);
    return;
  }
  early.handlers = handlers;
  if (early.progress) handlers.onProgress(...early.progress);
  if (early.upToDate) handlers.onUpToDate();
}
