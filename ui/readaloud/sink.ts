// Plays read-aloud's float chunks back to back on the audio output's clock, reports when all of
// it has played, and cuts it off at once. The audio context arrives through a factory.

/** The part of a Web Audio buffer the sink uses. */
export interface AudioBufferLike {
  readonly duration: number;
  copyToChannel(source: Float32Array, channel: number): void;
}

export interface AudioSourceLike {
  buffer: AudioBufferLike | null;
  onended: (() => void) | null;
  connect(destination: unknown): unknown;
  start(when: number): void;
  stop(): void;
}

export interface AudioContextLike {
  readonly currentTime: number;
  readonly state: string;
  readonly destination: unknown;
  resume(): Promise<void>;
  createBuffer(channels: number, frames: number, sampleRate: number): AudioBufferLike;
  createBufferSource(): AudioSourceLike;
}

/** Builds the page's output context with the latency hint "playback". */
export type AudioContextFactory = () => AudioContextLike;

/** No chunk starts sooner than this after the current output time: covers scheduling jitter. */
export const LEAD_SECONDS = 0.05;

export class PlaybackSink {
  private context: AudioContextLike | null = null;
  private nextStart = 0;
  private readonly playing = new Set<AudioSourceLike>();
  private waiters: (() => void)[] = [];

  constructor(private readonly createContext: AudioContextFactory) {}

  /** Must run inside a user gesture: the webview starts audio only from one. */
  unlock(): void {
    this.output();
  }

  play(samples: Float32Array, sampleRate: number): void {
    if (samples.length === 0) return;
    const context = this.output();
    const buffer = context.createBuffer(1, samples.length, sampleRate);
    // copyToChannel copies, so the caller may reuse its array.
    buffer.copyToChannel(samples, 0);
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    const startAt = Math.max(this.nextStart, context.currentTime + LEAD_SECONDS);
    source.onended = () => {
      this.playing.delete(source);
      if (this.playing.size === 0) this.release();
    };
    source.start(startAt);
    this.nextStart = startAt + samples.length / sampleRate;
    this.playing.add(source);
  }

  drained(): Promise<void> {
    if (this.playing.size === 0) return Promise.resolve();
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  stop(): void {
    for (const source of this.playing) {
      source.onended = null;
      try {
        source.stop();
      } catch {
        // already ended
      }
    }
    this.playing.clear();
    this.nextStart = 0;
    this.release();
  }

  private release(): void {
    const waiters = this.waiters;
    this.waiters = [];
    for (const resolve of waiters) resolve();
  }

  private output(): AudioContextLike {
    this.context ??= this.createContext();
    if (this.context.state === "suspended") {
      // Without a gesture yet, or without a device, resuming fails; chunks still wait on the clock.
      try {
        this.context.resume().catch(() => {});
      } catch {
        // a context that refuses outright is treated the same
      }
    }
    return this.context;
  }
}
