// The clock and one-shot timers. Every engine part receives a `Timers` in its
// dependency record, so time can be simulated (ui/testing/manual-clock.ts); only the wiring
// builds `systemTimers()`, the one place that reads the real clock.

export interface TimerHandle {
  /** Prevents the callback when it has not run yet; afterwards, or a second time, does nothing. */
  cancel(): void;
}

export interface Timers {
  /** Wall-clock time in milliseconds since the Unix epoch. */
  now(): number;
  /** Runs `callback` once after `delayMs`, on the UI thread. */
  after(delayMs: number, callback: () => void): TimerHandle;
}

/** Timers over the page's own clock and `setTimeout`. */
export function systemTimers(): Timers {
  return {
    now: () => Date.now(),
    after(delayMs, callback) {
      let id: ReturnType<typeof setTimeout> | undefined = setTimeout(
        () => {
          id = undefined;
          callback();
        },
        Math.max(0, delayMs),
      );
      return {
        cancel() {
          if (id === undefined) return;
          clearTimeout(id);
          id = undefined;
        },
      };
    },
  };
}
