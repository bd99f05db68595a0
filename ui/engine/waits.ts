// Timed waits of one lane engine that the engine can cut short when it ends, so nothing it
// awaits outlives it.
import type { Timers } from "../state/timers";

/** A pending wait the engine can cut short when it ends. */
export interface Wait {
  readonly done: Promise<void>;
  cancel(): void;
}

export class Waits {
  private readonly pending = new Set<{ cancel(): void }>();

  constructor(private readonly timers: Timers) {}

  /** A wait of `ms` that ends early (resolved) when cancelled. */
  wait(ms: number): Wait {
    let resolveDone: () => void = () => {};
    const done = new Promise<void>((resolve) => (resolveDone = resolve));
    const entry = {
      cancel: () => {
        handle.cancel();
        this.pending.delete(entry);
        resolveDone();
      },
    };
    const handle = this.timers.after(ms, () => entry.cancel());
    this.pending.add(entry);
    return { done, cancel: entry.cancel };
  }

  /** Waits for the promise, at most `boundMs`. */
  async bounded(promise: Promise<unknown>, boundMs: number): Promise<void> {
    const bound = this.wait(boundMs);
    await Promise.race([promise, bound.done]);
    bound.cancel();
  }

  cancelAll(): void {
    for (const w of [...this.pending]) w.cancel();
  }
}
