// The two timers of a lane's current stream: a keepalive every 15 s while it is open, and the
// stall watchdog every 2.5 s. Both belong to one stream generation and stop acting once the
// lane has moved on to another.
import type { TimerHandle, Timers } from "../state/timers";
import { WATCHDOG_INTERVAL_MS } from "./lane-audio";
import type { StreamRecord } from "./stream";
import { KEEPALIVE_INTERVAL_MS } from "./wire";

export interface StreamTimersHost {
  readonly timers: Timers;
  current(): StreamRecord | null;
  isRunning(): boolean;
  /** The current stream has stalled and the lane may act on it. */
  stalled(): boolean;
  /** Called once, instead of re-arming, when the stream of generation `g` stalled. */
  onStall(g: number): void;
}

export class StreamTimers {
  private keepalive: TimerHandle | null = null;
  private watchdog: TimerHandle | null = null;

  constructor(private readonly host: StreamTimersHost) {}

  start(g: number): void {
    this.cancel();
    this.armKeepalive(g);
    this.armWatchdog(g);
  }

  cancel(): void {
    this.keepalive?.cancel();
    this.keepalive = null;
    this.cancelWatchdog();
  }

  cancelWatchdog(): void {
    this.watchdog?.cancel();
    this.watchdog = null;
  }

  private armKeepalive(g: number): void {
    this.keepalive = this.host.timers.after(KEEPALIVE_INTERVAL_MS, () => {
      this.keepalive = null;
      const s = this.host.current();
      if (!s || s.generation !== g || !s.open) return;
      s.sendKeepalive();
      this.armKeepalive(g);
    });
  }

  private armWatchdog(g: number): void {
    this.watchdog = this.host.timers.after(WATCHDOG_INTERVAL_MS, () => {
      this.watchdog = null;
      const s = this.host.current();
      if (!s || s.generation !== g || !this.host.isRunning()) return;
      if (this.host.stalled()) {
        this.host.onStall(g);
        return;
      }
      this.armWatchdog(g);
    });
  }
}
