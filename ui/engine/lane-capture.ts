// The host capture of one session lane across its reopenings. Each start is an attempt: only
// the newest attempt's frames and events count, and a capture that ended or was superseded is
// stopped as soon as the host has answered its id (the host keeps an ended capture until then).
import type { CaptureEvent, CaptureHandle, StartOptions } from "../host/capture";
import type { Lane } from "../state/state";

export type StartCapture = (
  lane: Lane,
  options: StartOptions,
  onFrame: (samples: Int16Array) => void,
  onEvent: (event: CaptureEvent) => void,
) => Promise<CaptureHandle>;

export interface LaneCaptureCallbacks {
  frame(samples: Int16Array): void;
  event(event: CaptureEvent): void;
}

interface Attempt {
  ended: boolean;
}

export class LaneCapture {
  private handle: CaptureHandle | null = null;
  private attempt: Attempt | null = null;

  constructor(
    private readonly lane: Lane,
    private readonly options: StartOptions,
    private readonly startCapture: StartCapture,
    private readonly callbacks: LaneCaptureCallbacks,
  ) {}

  /**
   * Starts a capture, superseding any earlier attempt. Rejects with the host's failure. A capture
   * that is no longer wanted when the host answers (`stillWanted`), or that ended meanwhile, is
   * stopped at once.
   */
  async open(stillWanted: () => boolean): Promise<void> {
    const attempt: Attempt = { ended: false };
    this.attempt = attempt;
    const handle = await this.startCapture(
      this.lane,
      this.options,
      (samples) => {
        if (this.attempt === attempt) this.callbacks.frame(samples);
      },
      (event) => {
        if (this.attempt !== attempt) return;
        if (event.kind === "ended") this.release(attempt);
        this.callbacks.event(event);
      },
    );
    if (!stillWanted() || attempt.ended || this.attempt !== attempt) {
      void stopQuietly(handle);
      return;
    }
    this.handle = handle;
  }

  /** Stops the current capture; frames and events of every attempt so far are dropped. */
  async stop(): Promise<void> {
    this.attempt = null;
    const handle = this.handle;
    this.handle = null;
    if (handle) await stopQuietly(handle);
  }

  /** The attempt ended by itself: its capture is stopped now, or when its id arrives. */
  private release(attempt: Attempt): void {
    attempt.ended = true;
    const handle = this.handle;
    this.handle = null;
    if (handle) void stopQuietly(handle);
  }
}

async function stopQuietly(handle: CaptureHandle): Promise<void> {
  try {
    await handle.stop();
  } catch {
    // A capture that cannot be stopped is already gone.
  }
}
