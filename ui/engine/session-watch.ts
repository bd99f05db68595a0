// The session's once-a-second look at itself: the idle stop after 15 minutes without text, and
// the warning when the microphone has delivered nothing but digital silence for 8 seconds.
import type { TimerHandle, Timers } from "../state/timers";

export const TICK_MS = 1000;
export const IDLE_STOP_MS = 900_000;
export const DEAD_MIC_MS = 8000;

export interface WatchedSession {
  /** When text last arrived, on the timer clock. */
  lastTextAt(): number;
  /** Since when the microphone lane has heard only zeros; null when it hears sound or is absent. */
  micZerosSince(): number | null;
  /** The session has had no text for `idleMs`: it stops. */
  idle(idleMs: number): void;
  /** The microphone delivers digital silence; called every tick while it lasts. */
  deadMic(): void;
}

/** Ticks for one session generation; `stillOurs` ends the ticking once that generation is over. */
export class SessionWatch {
  private timer: TimerHandle | null = null;

  constructor(private readonly timers: Timers) {}

  start(session: WatchedSession, stillOurs: () => boolean): void {
    this.cancel();
    const tick = () => {
      this.timer = null;
      if (!stillOurs()) return;
      const now = this.timers.now();
      const idleMs = now - session.lastTextAt();
      if (idleMs >= IDLE_STOP_MS) return session.idle(idleMs);
      const zerosSince = session.micZerosSince();
      if (zerosSince !== null && now - zerosSince >= DEAD_MIC_MS) session.deadMic();
      this.timer = this.timers.after(TICK_MS, tick);
    };
    this.timer = this.timers.after(TICK_MS, tick);
  }

  cancel(): void {
    this.timer?.cancel();
    this.timer = null;
  }
}
