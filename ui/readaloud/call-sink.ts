// Read-aloud's sink into the call: the voice goes to the host's "Ardeno voice" device as 16-bit
// samples, and it has played once the host says so. Without a device it plays nothing.
import type { SinkPort } from "./speaker";

/** The part of the host's device the sink uses (`ui/host/voice.ts`). */
export interface CallVoiceOutput {
  play(samples: Int16Array): number;
  flush(): number;
}

interface Waiter {
  readonly upTo: number;
  readonly resolve: () => void;
}

export function toInt16(samples: Float32Array): Int16Array {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    const v = Math.max(-1, Math.min(1, samples[i]!));
    out[i] = Math.round(v * 32767);
  }
  return out;
}

export class CallSink implements SinkPort {
  private device: CallVoiceOutput | null = null;
  private sent = 0;
  private heard = 0;
  private waiters: Waiter[] = [];

  /** The device to play into, or null once it is gone (whatever waited is then done). */
  attach(device: CallVoiceOutput | null): void {
    this.device = device;
    this.sent = 0;
    this.heard = 0;
    this.release(() => true);
  }

  /** The host's word that everything up to `seq` has played. */
  drainedTo(seq: number): void {
    this.heard = Math.max(this.heard, seq);
    this.release((waiter) => waiter.upTo <= this.heard);
  }

  // The synthesis is always asked for at the device's own rate (48 kHz).
  play(samples: Float32Array, _sampleRate: number): void {
    if (!this.device || samples.length === 0) return;
    this.sent = this.device.play(toInt16(samples));
  }

  drained(): Promise<void> {
    if (!this.device || this.heard >= this.sent) return Promise.resolve();
    return new Promise((resolve) => this.waiters.push({ upTo: this.sent, resolve }));
  }

  stop(): void {
    if (this.device) this.sent = this.device.flush();
    this.release(() => true);
  }

  private release(done: (waiter: Waiter) => boolean): void {
    const ready = this.waiters.filter(done);
    this.waiters = this.waiters.filter((waiter) => !done(waiter));
    for (const waiter of ready) waiter.resolve();
  }
}
