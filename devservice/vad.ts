/** Speech-activity detection on 16 kHz s16le mono audio, in 20 ms blocks. */

export const SAMPLE_RATE = 16000;
export const BLOCK_MS = 20;
export const BLOCK_SAMPLES = (SAMPLE_RATE * BLOCK_MS) / 1000;
const BLOCK_BYTES = BLOCK_SAMPLES * 2;

export interface AudioBlock {
  /** Stream audio time at the end of the block, in milliseconds. */
  endMs: number;
  rms: number;
  speech: boolean;
}

/** Root mean square of s16le samples, each divided by 32768. */
export function blockRms(bytes: Uint8Array, offset = 0, length = bytes.length - offset): number {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const count = Math.floor(length / 2);
  if (count === 0) return 0;
  let sum = 0;
  for (let i = 0; i < count; i++) {
    const v = view.getInt16(offset + i * 2, true) / 32768;
    sum += v * v;
  }
  return Math.sqrt(sum / count);
}

/**
 * Cuts the incoming byte stream into 20 ms blocks, whatever the frame sizes (odd byte counts
 * included), and marks each block as speech when its loudness reaches the threshold.
 * The default threshold sits well above a quiet room's noise floor and well below speech.
 */
export class SpeechDetector {
  private pending = new Uint8Array(0);
  private bytesReceived = 0;
  private blocks = 0;

  constructor(readonly threshold = 0.01) {}

  /** Milliseconds of audio received so far (all bytes, complete blocks or not). */
  get receivedMs(): number {
    return Math.floor(this.bytesReceived / 32);
  }

  push(bytes: Uint8Array): AudioBlock[] {
    this.bytesReceived += bytes.length;
    let data: Uint8Array;
    if (this.pending.length > 0) {
      data = new Uint8Array(this.pending.length + bytes.length);
      data.set(this.pending, 0);
      data.set(bytes, this.pending.length);
    } else {
      data = bytes;
    }
    const out: AudioBlock[] = [];
    let at = 0;
    while (data.length - at >= BLOCK_BYTES) {
      const rms = blockRms(data, at, BLOCK_BYTES);
      this.blocks += 1;
      out.push({ endMs: this.blocks * BLOCK_MS, rms, speech: rms >= this.threshold });
      at += BLOCK_BYTES;
    }
    this.pending = data.slice(at);
    return out;
  }
}
