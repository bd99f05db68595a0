// The one fake capture host of the UI tests: `startCapture` as the bridge offers it, each capture
// recorded from the moment it is asked for (so a test can send its events before the host has
// answered its id), frames and events driven by hand or played on a clock, stops counted.
import type {
  CaptureBackend,
  CaptureEndReason,
  CaptureEvent,
  CaptureEventCallback,
  CaptureHandle,
  CaptureSource,
  FrameCallback,
  StartOptions,
} from "../host/capture";
import { HostError } from "../host/host-error";
import type { TimerHandle, Timers } from "../state/timers";

export type FrameSource = () => Int16Array;

/** The backend a host reports for a source when the test names none. */
export function usualBackend(source: CaptureSource): CaptureBackend {
  return source === "microphone" ? "microphone" : "process_loopback";
}

export class FakeCapture implements CaptureHandle {
  stopped = false;
  stopCalls = 0;
  /** The host has answered `audio_start` with this capture's id. */
  answered = false;
  private timer: TimerHandle | null = null;

  constructor(
    readonly id: number,
    readonly source: CaptureSource,
    readonly options: StartOptions,
    private readonly onFrame: FrameCallback,
    private readonly onEvent: CaptureEventCallback,
    private readonly timers: Timers | null,
  ) {}

  /** The capture's lane, which is its source. */
  get lane(): CaptureSource {
    return this.source;
  }

  stop(): Promise<void> {
    this.stopCalls += 1;
    this.stopped = true;
    this.cancelPlay();
    return Promise.resolve();
  }

  /** Delivers samples as one PCM message would (ignored after stop). */
  frame(samples: Int16Array | readonly number[]): void {
    if (!this.stopped) this.onFrame(samples instanceof Int16Array ? samples : Int16Array.from(samples));
  }

  /** Delivers a capture event (ignored after stop). */
  event(event: CaptureEvent): void {
    if (!this.stopped) this.onEvent(event);
  }

  started(backend: CaptureBackend = usualBackend(this.source), device: string | null = null, fallbackReason: string | null = null): void {
    this.event({ kind: "started", source: this.source, backend, device, fallback_reason: fallbackReason });
  }

  /** The capture ends by itself; no more frames follow. */
  ended(reason: CaptureEndReason, detail: string | null = null): void {
    if (this.stopped) return;
    this.cancelPlay();
    this.onEvent({ kind: "ended", reason, detail });
  }

  /** When `play` began: the first frame's audio starts here. */
  playingSince: number | null = null;
  /** Frames delivered by `play`. */
  framesPlayed = 0;

  /** Delivers a frame from `source` every 100 ms of the clock until stopped or ended. */
  play(source: FrameSource): void {
    const timers = this.timers;
    if (!timers) throw new Error("a capture plays frames only on a clock");
    this.playingSince = timers.now();
    const tick = () => {
      this.timer = timers.after(100, () => {
        if (this.stopped) return;
        this.framesPlayed += 1;
        this.onFrame(source());
        tick();
      });
    };
    tick();
  }

  get playing(): boolean {
    return this.timer !== null;
  }

  private cancelPlay(): void {
    this.timer?.cancel();
    this.timer = null;
  }
}

export interface CaptureBehaviour {
  /** Backend named by the "started" event sent after the answer. */
  backend?: (source: CaptureSource) => CaptureBackend;
  /** Frames played from the start; none: the test drives frames itself. */
  source?: (source: CaptureSource) => FrameSource | null;
  /** How long the host takes to answer `audio_start` (on the clock). */
  startDelayMs?: number;
}

/**
 * Without a clock the host answers at once and sends nothing by itself; with one it answers after
 * `startDelayMs` (20 ms unless set), then sends "started" and plays the behaviour's frames.
 */
export class FakeCaptureHost {
  readonly captures: FakeCapture[] = [];
  /** When set, every start fails with this host text. */
  failure: string | null = null;
  private failures: { source: CaptureSource; message: string }[] = [];
  private nextId = 1;

  constructor(
    private readonly timers: Timers | null = null,
    public behaviour: CaptureBehaviour = {},
  ) {}

  /** The next start of this source fails with the host's error text. */
  failNextStart(source: CaptureSource, message: string): void {
    this.failures.push({ source, message });
  }

  startCapture = (
    source: CaptureSource,
    options: StartOptions,
    onFrame: FrameCallback,
    onEvent: CaptureEventCallback,
  ): Promise<CaptureHandle> => {
    const index = this.failures.findIndex((f) => f.source === source);
    const failure = index >= 0 ? (this.failures.splice(index, 1)[0]?.message ?? null) : this.failure;
    const capture = failure === null ? new FakeCapture(this.nextId++, source, options, onFrame, onEvent, this.timers) : null;
    if (capture) this.captures.push(capture);
    const answer = (): CaptureHandle => {
      if (!capture) throw new HostError(failure ?? "capture failed");
      capture.answered = true;
      return capture;
    };
    const timers = this.timers;
    if (!timers) return Promise.resolve().then(answer);
    return new Promise((resolve, reject) => {
      timers.after(this.behaviour.startDelayMs ?? 20, () => {
        try {
          resolve(answer());
        } catch (error) {
          reject(error);
          return;
        }
        if (!capture) return;
        const backend = this.behaviour.backend?.(source) ?? usualBackend(source);
        const frames = this.behaviour.source?.(source) ?? null;
        // The host's first event arrives as its own message, after the answer.
        queueMicrotask(() => {
          capture.started(backend);
          if (frames && !capture.stopped) capture.play(frames);
        });
      });
    });
  };

  of(source: CaptureSource): FakeCapture[] {
    return this.captures.filter((c) => c.source === source);
  }

  /** The latest capture of a source. */
  lastOf(source: CaptureSource): FakeCapture {
    const list = this.of(source);
    const c = list[list.length - 1];
    if (!c) throw new Error(`no ${source} capture was started`);
    return c;
  }

  /** The captures not stopped yet. */
  running(): FakeCapture[] {
    return this.captures.filter((c) => !c.stopped);
  }
}
