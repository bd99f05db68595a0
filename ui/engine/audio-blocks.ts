// 20 ms audio blocks of 16 kHz mono PCM: the one block length, the one loudness measure (RMS)
// and speech threshold, the framer that cuts captured runs into blocks, and a block as a frame.
import type { SocketFrame } from "./socket";

export const SAMPLE_RATE = 16000;
export const BLOCK_SAMPLES = 320;
export const BLOCK_MS = 20;
export const BLOCK_BYTES = BLOCK_SAMPLES * 2;
/** RMS (samples / 32768) at or above which a block counts as local speech. */
export const SPEECH_RMS_THRESHOLD = 0.002;

/** Root mean square of the samples, each divided by 32768. */
export function rms(samples: ArrayLike<number>): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) {
    const v = (samples[i] ?? 0) / 32768;
    sum += v * v;
  }
  return Math.sqrt(sum / samples.length);
}

export function isSpeechBlock(block: ArrayLike<number>): boolean {
  return rms(block) >= SPEECH_RMS_THRESHOLD;
}

/**
 * Cuts runs of samples of any length into 320-sample blocks (20 ms at 16 kHz). Samples short of
 * a block wait for the next run; they are never padded or flushed.
 */
export class BlockFramer {
  private readonly pending = new Int16Array(BLOCK_SAMPLES);
  private pendingCount = 0;

  /** The complete blocks, each a fresh copy, in order. */
  push(samples: ArrayLike<number>): Int16Array[] {
    const blocks: Int16Array[] = [];
    for (let i = 0; i < samples.length;) {
      const take = Math.min(BLOCK_SAMPLES - this.pendingCount, samples.length - i);
      for (let k = 0; k < take; k++) this.pending[this.pendingCount + k] = samples[i + k] ?? 0;
      this.pendingCount += take;
      i += take;
      if (this.pendingCount === BLOCK_SAMPLES) {
        blocks.push(this.pending.slice());
        this.pendingCount = 0;
      }
    }
    return blocks;
  }

  /** Samples waiting for the next run. */
  get leftover(): number {
    return this.pendingCount;
  }

  reset(): void {
    this.pendingCount = 0;
  }
}

/** One binary frame of 640 bytes: the samples as 16-bit little-endian integers, in order. */
export function audioFrame(block: Int16Array): SocketFrame {
  const bytes = new Uint8Array(block.length * 2);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < block.length; i++) view.setInt16(i * 2, block[i] ?? 0, true);
  return { kind: "binary", bytes };
}
