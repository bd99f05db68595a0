// A speaker on the manual clock with fake sockets, a fake sink and keys the test hands out.
import { ManualClock } from "../../testing/manual-clock";
import { ReadAloudSpeaker, type SinkPort, type SpeakerFailure } from "../speaker";
import { FakeTextSockets } from "./fake-text-socket";

export const ENDPOINT = "ws://127.0.0.1:7700/tts-websocket";

/** A sink that records what it was given; `drained` waits until the test calls `finish`. */
export class RecordingSink implements SinkPort {
  readonly chunks: { samples: number[]; rate: number }[] = [];
  stops = 0;
  private waiters: (() => void)[] = [];
  private busy = false;
  play(samples: Float32Array, rate: number): void {
    this.chunks.push({ samples: [...samples], rate });
    this.busy = true;
  }
  drained(): Promise<void> {
    if (!this.busy) return Promise.resolve();
    return new Promise((resolve) => this.waiters.push(resolve));
  }
  stop(): void {
    this.stops += 1;
    this.finish();
  }
  /** Everything scheduled has played. */
  finish(): void {
    this.busy = false;
    const w = this.waiters;
    this.waiters = [];
    w.forEach((r) => r());
  }
}

/** Lets the event queue run (socket events and promise callbacks). */
export const settle = () => new Promise<void>((r) => setTimeout(r, 0));

export function speakerRig() {
  const clock = new ClockWithKeys();
  const sockets = new FakeTextSockets();
  const sink = new RecordingSink();
  const lines: string[] = [];
  const speaking: boolean[] = [];
  const failures: SpeakerFailure[] = [];
  const speaker = new ReadAloudSpeaker({
    key: () => clock.nextKey(),
    openSocket: sockets.open,
    endpoint: ENDPOINT,
    sink,
    timers: clock,
    log: (line) => lines.push(line),
    onSpeaking: (on) => speaking.push(on),
    onError: (f) => failures.push(f),
  });
  return { clock, sockets, sink, lines, speaking, failures, speaker };
}

/** The manual clock plus a queue of key requests the test answers. */
export class ClockWithKeys extends ManualClock {
  private keyCount = 0;
  readonly pendingKeys: { resolve(key: string): void; reject(e: unknown): void }[] = [];
  /** When set, keys are handed out at once. */
  autoKeys = true;
  nextKey(): Promise<string> {
    if (this.autoKeys) return Promise.resolve(`key-${++this.keyCount}`);
    return new Promise((resolve, reject) => this.pendingKeys.push({ resolve, reject }));
  }
}
