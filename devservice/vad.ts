/** Speech-activity detection on 16 kHz s16le mono audio, in the program's own 20 ms blocks. */
import { BLOCK_BYTES, BLOCK_MS, rms } from "../ui/engine/audio-blocks.js";

/** The service's own speech threshold: well above a quiet room's noise floor, below speech. */
export const SERVICE_SPEECH_THRESHOLD = 0.01;

export interface AudioBlock {
  /** Stream audio time at the end of the block, in milliseconds. */
  endMs: number;
  rms: number;
  speech: boolean;
}

/** The loudness of s16le bytes (an odd last byte left out), by the program's one `rms`. */
export function blockRms(bytes: Uint8Array, offset = 0, length = bytes.length - offset): number {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const samples = new Int16Array(Math.floor(length / 2));
  for (let i = 0; i < samples.length; i++) samples[i] = view.getInt16(offset + i * 2, true);
  return rms(samples);
}

/**
 * Cuts the incoming byte stream into 20 ms blocks, whatever the frame sizes (odd byte counts
 * included), and marks each block as speech when its loudness reaches the threshold.
 */
export class SpeechDetector {
  private pending = new Uint8Array(0);
  private bytesReceived = 0;
  private blocks = 0;

  constructor(readonly threshold = SERVICE_SPEECH_THRESHOLD) {}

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
