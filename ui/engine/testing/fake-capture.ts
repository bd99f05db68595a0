// A capture host for session tests: `startCapture` records each capture; a capture can play
// frames from a source every 100 ms of simulated time, and the test sends its events.
import type { CaptureBackend, CaptureEvent, CaptureHandle, StartOptions } from "../../shell/capture";
import type { Lane } from "../../shell/state";
import type { TimerHandle, Timers } from "../../shell/timers";

export type FrameSource = () => Int16Array;

export class FakeCapture implements CaptureHandle {
  stopped = false;
  stopCalls = 0;
  private timer: TimerHandle | null = null;

  constructor(
    readonly lane: Lane,
    readonly options: StartOptions,
    private readonly onFrame: (samples: Int16Array) => void,
    private readonly onEvent: (event: CaptureEvent) => void,
    private readonly timers: Timers,
  ) {}

  stop(): Promise<void> {
    this.stopCalls += 1;
    this.stopped = true;
    this.timer?.cancel();
    this.timer = null;
    return Promise.resolve();
  }

  started(backend: CaptureBackend, device: string | null = null, fallbackReason: string | null = null): void {
    if (this.stopped) return;
    this.onEvent({ kind: "started", source: this.lane, backend, device, fallback_reason: fallbackReason });
  }

  /** The capture ends by itself; no more frames follow. */
  ended(reason: Extract<CaptureEvent, { kind: "ended" }>["reason"], detail: string | null = null): void {
    if (this.stopped) return;
    this.timer?.cancel();
    this.timer = null;
    this.onEvent({ kind: "ended", reason, detail });
  }

  frame(samples: Int16Array): void {
    if (!this.stopped) this.onFrame(samples);
  }

  /** Delivers a frame from `source` every 100 ms until stopped or ended. */
  play(source: FrameSource): void {
    const tick = () => {
      this.timer = this.timers.after(100, () => {
        if (this.stopped) return;
        this.onFrame(source());
        tick();
      });
    };
    tick();
  }

  get playing(): boolean {
    return this.timer !== null;
  }
}

export interface CaptureBehaviour {
  /** Backend named by the "started" event (per lane). */
  backend?: (lane: Lane) => CaptureBackend;
  /** Frames played from start; none: the test drives frames itself. */
  source?: (lane: Lane) => FrameSource | null;
  /** How long the host takes to answer `audio_start`. */
  startDelayMs?: number;
}

export class FakeCaptureHost {
  readonly captures: FakeCapture[] = [];
  private failures: { lane: Lane; error: Error }[] = [];

  constructor(
    private readonly timers: Timers,
    public behaviour: CaptureBehaviour = {},
  ) {}

  /** The next start of this lane fails with the host's error text. */
  failNextStart(lane: Lane, message: string): void {
    this.failures.push({ lane, error: new Error(message) });
  }

  startCapture = (
    lane: Lane,
    options: StartOptions,
    onFrame: (samples: Int16Array) => void,
    onEvent: (event: CaptureEvent) => void,
  ): Promise<CaptureHandle> => {
    const failure = this.failures.findIndex((f) => f.lane === lane);
    return new Promise((resolve, reject) => {
      this.timers.after(this.behaviour.startDelayMs ?? 20, () => {
        if (failure >= 0) {
          const [f] = this.failures.splice(failure, 1);
          reject(f?.error ?? new Error("capture failed"));
          return;
        }
        const capture = new FakeCapture(lane, options, onFrame, onEvent, this.timers);
        this.captures.push(capture);
        resolve(capture);
        const backend = this.behaviour.backend?.(lane) ?? (lane === "microphone" ? "microphone" : "process_loopback");
        const source = this.behaviour.source?.(lane) ?? null;
        // The host's first event arrives as its own message, after the answer.
        queueMicrotask(() => {
          capture.started(backend);
          if (source && !capture.stopped) capture.play(source);
        });
      });
    });
  };

  of(lane: Lane): FakeCapture[] {
    return this.captures.filter((c) => c.lane === lane);
  }

  lastOf(lane: Lane): FakeCapture {
    const list = this.of(lane);
    const c = list[list.length - 1];
    if (!c) throw new Error(`no ${lane} capture`);
    return c;
  }

  running(): FakeCapture[] {
    return this.captures.filter((c) => !c.stopped);
  }
}
