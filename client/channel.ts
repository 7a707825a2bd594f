// The page's end of a callback channel: the host queues numbered events, the page
// collects them with the bridge's channel-fetch command and hands them on
// strictly in index order, holding back any that arrive early.

import { invoke } from "./transport";

const FETCH = "plugin:__channel__|fetch";
const PREFIX = "__CHANNEL__:";
const RETRY_MS = 250;

interface Batch {
  events: { index: number; message: unknown }[];
  closed: boolean;
}

function newId(): number {
  // 53 random bits: unique across reloads, exact as a JavaScript number.
  const [high = 0, low = 0] = crypto.getRandomValues(new Uint32Array(2));
  return (high & 0x1fffff) * 0x100000000 + low;
}

export class Channel<T = unknown> {
  readonly id = newId();
  /** Receives each event once, in the order the host sent them. */
  onmessage: (message: T) => void;
  /** Resolves when the host has closed the channel and every event was delivered. */
  readonly done: Promise<void>;

  #next = 0;
  #early = new Map<number, T>();
  #stopped = false;
  #finish!: () => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    this.done = new Promise((resolve) => (this.#finish = resolve));
    void this.#poll();
  }

  /** The form in which a command argument carries the channel. */
  toJSON(): string {
    return `${PREFIX}${this.id}`;
  }

  /** Stops collecting; events still queued on the host are dropped. */
  stop(): void {
    this.#stopped = true;
  }

  #deliver(index: number, message: T): void {
    if (index < this.#next || this.#early.has(index)) return;
    this.#early.set(index, message);
    while (this.#early.has(this.#next)) {
      const next = this.#early.get(this.#next) as T;
      this.#early.delete(this.#next);
      this.#next += 1;
      try {
        this.onmessage(next);
      } catch (error) {
        console.error(error);
      }
    }
  }

  async #poll(): Promise<void> {
    while (!this.#stopped) {
      let batch: Batch;
      try {
        const args: Record<string, unknown> = { id: this.id };
        if (this.#next > 0) args.after = this.#next - 1;
        batch = await invoke<Batch>(FETCH, args);
      } catch (error) {
        console.error(error);
        await new Promise((resolve) => setTimeout(resolve, RETRY_MS));
        continue;
      }
      for (const event of batch.events) this.#deliver(event.index, event.message as T);
      if (batch.closed && batch.events.length === 0 && this.#early.size === 0) {
        this.#stopped = true;
        this.#finish();
      }
    }
  }
}
