// A hand-driven clock for tests: `Timers` whose time moves only when the test calls `advance`.
import type { TimerHandle, Timers } from "../state/timers";

interface Scheduled {
  dueMs: number;
  seq: number;
  callback: () => void;
  live: boolean;
}

/** 2025-01-31T09:05:07.123Z: a fixed, recognisable start so that timestamps in tests are stable. */
export const MANUAL_CLOCK_START_MS = Date.UTC(2025, 0, 31, 9, 5, 7, 123);

export class ManualClock implements Timers {
  private nowMs: number;
  private seq = 0;
  private queue: Scheduled[] = [];

  constructor(startMs: number = MANUAL_CLOCK_START_MS) {
    this.nowMs = startMs;
  }

  // `now` and `after` are bound, like the real timers' operations, so they can be handed on
  // alone (`new DiagnosticsLog(timers.now)`).
  readonly now = (): number => this.nowMs;

  readonly after = (delayMs: number, callback: () => void): TimerHandle => {
    const delay = Number.isFinite(delayMs) && delayMs > 0 ? delayMs : 0;
    const entry: Scheduled = { dueMs: this.nowMs + delay, seq: this.seq++, callback, live: true };
    this.queue.push(entry);
    return {
      cancel: () => {
        entry.live = false;
        this.queue = this.queue.filter((e) => e !== entry);
      },
    };
  };

  /**
   * Moves time forward by `ms`, running every timer that falls due on the way: earliest due time
   * first, timers due at the same moment in the order they were set. While a callback runs,
   * `now()` is its due time; timers set by a callback run too when they fall due within the step.
   */
  advance(ms: number): void {
    this.advanceTo(this.nowMs + Math.max(0, ms));
  }

  /** Moves time forward to `timeMs` (never backwards), running due timers as `advance` does. */
  advanceTo(timeMs: number): void {
    const target = Math.max(this.nowMs, timeMs);
    for (;;) {
      const next = this.nextDue();
      if (!next || next.dueMs > target) break;
      this.queue = this.queue.filter((e) => e !== next);
      next.live = false;
      this.nowMs = Math.max(this.nowMs, next.dueMs);
      next.callback();
    }
    this.nowMs = target;
  }

  /** Runs every timer that is due now (delay 0) without moving time. */
  flush(): void {
    this.advance(0);
  }

  /** The number of timers set and neither run nor cancelled. */
  pending(): number {
    return this.queue.length;
  }

  /** Milliseconds until the next timer falls due, or null when none is pending. */
  nextDelay(): number | null {
    const next = this.nextDue();
    return next ? next.dueMs - this.nowMs : null;
  }

  private nextDue(): Scheduled | undefined {
    let best: Scheduled | undefined;
    for (const e of this.queue) {
      if (!best || e.dueMs < best.dueMs || (e.dueMs === best.dueMs && e.seq < best.seq)) best = e;
    }
    return best;
  }
}
