// Runs simulated time the way a page's event loop would: one due moment at a time, with every
// promise continuation settled before the clock moves on.
import type { ManualClock } from "../../testing/manual-clock";

/** Lets every queued promise continuation run. */
export function settle(): Promise<void> {
  return new Promise((resolve) => setImmediate(resolve));
}

/** Advances the clock by `ms`, stopping at every due timer to settle continuations. */
export async function runFor(clock: ManualClock, ms: number): Promise<void> {
  const end = clock.now() + ms;
  await settle();
  for (;;) {
    const delay = clock.nextDelay();
    if (delay === null || clock.now() + delay > end) break;
    clock.advance(delay);
    await settle();
  }
  clock.advanceTo(end);
  await settle();
}

/** Runs until `done` holds or `limitMs` passes; answers whether it held. */
export async function runUntil(clock: ManualClock, done: () => boolean, limitMs = 60_000): Promise<boolean> {
  const end = clock.now() + limitMs;
  await settle();
  while (!done()) {
    const delay = clock.nextDelay();
    if (delay === null || clock.now() + delay > end) {
      clock.advanceTo(end);
      await settle();
      return done();
    }
    clock.advance(delay);
    await settle();
  }
  return true;
}
