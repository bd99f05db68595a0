// An audio output for tests: a clock the test moves, buffers that remember their samples, and
// sources that end (firing `onended`) when the clock passes their end.
import type { AudioBufferLike, AudioContextLike, AudioSourceLike } from "../sink";

export class FakeBuffer implements AudioBufferLike {
  readonly samples: Float32Array;
  constructor(
    readonly frames: number,
    readonly sampleRate: number,
  ) {
    this.samples = new Float32Array(frames);
  }
  get duration(): number {
    return this.frames / this.sampleRate;
  }
  copyToChannel(source: Float32Array, channel: number): void {
    if (channel !== 0) throw new Error("one channel only");
    this.samples.set(source.subarray(0, this.frames));
  }
}

export class FakeSource implements AudioSourceLike {
  buffer: FakeBuffer | null = null;
  onended: (() => void) | null = null;
  startAt: number | null = null;
  stopped = false;
  ended = false;
  connectedTo: unknown = null;
  constructor(private readonly context: FakeAudioContext) {}
  connect(destination: unknown): unknown {
    this.connectedTo = destination;
    return destination;
  }
  start(when: number): void {
    if (this.startAt !== null) throw new Error("started twice");
    this.startAt = when;
    this.context.started.push(this);
  }
  stop(): void {
    if (this.ended) throw new Error("InvalidStateError: already ended");
    this.stopped = true;
    this.finish();
  }
  finish(): void {
    if (this.ended) return;
    this.ended = true;
    this.onended?.();
  }
  get endAt(): number {
    return (this.startAt ?? 0) + (this.buffer?.duration ?? 0);
  }
}

export class FakeAudioContext implements AudioContextLike {
  currentTime = 0;
  state: "suspended" | "running" = "suspended";
  readonly destination = { kind: "destination" };
  readonly started: FakeSource[] = [];
  resumeCalls = 0;
  /** A webview without a user gesture refuses to resume. */
  refuseResume = false;

  resume(): Promise<void> {
    this.resumeCalls += 1;
    if (this.refuseResume) return Promise.reject(new Error("NotAllowedError"));
    this.state = "running";
    return Promise.resolve();
  }
  createBuffer(channels: number, frames: number, sampleRate: number): FakeBuffer {
    if (channels !== 1) throw new Error("mono only");
    return new FakeBuffer(frames, sampleRate);
  }
  createBufferSource(): FakeSource {
    return new FakeSource(this);
  }
  /** Moves the output clock, ending every source that has played out by then, in order. */
  advanceTo(seconds: number): void {
    this.currentTime = seconds;
    for (const s of [...this.started].sort((a, b) => a.endAt - b.endAt)) {
      if (!s.ended && s.endAt <= seconds + 1e-9) s.finish();
    }
  }
  /** Sources scheduled and still sounding or waiting. */
  live(): FakeSource[] {
    return this.started.filter((s) => !s.ended);
  }
}
