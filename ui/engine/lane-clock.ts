// When each 20 ms block of a lane was captured, on the timer clock, so that token times of any
// stream (counted from that stream's first block) map back to the moment the words were said.
// Blocks are numbered in framing order; captured audio is counted sample by sample (no delivery
// jitter) and re-anchored on the timer clock only when the two part by more than a second (the
// capture paused or restarted).
import { BLOCK_MS } from "./audio-blocks";

const SAMPLES_PER_MS = 16;
const BLOCK_SAMPLES = BLOCK_MS * SAMPLES_PER_MS;
/** Further apart than this, the sample count and the clock no longer describe the same audio. */
export const REANCHOR_MS = 1000;

interface Anchor {
  /** Lane sample index the anchor starts at. */
  readonly sample: number;
  /** Timer-clock time of that sample. */
  readonly at: number;
}

export class LaneClock {
  private samples = 0;
  private anchors: Anchor[] = [];

  /** A run of samples arrived at `now` (its last sample was captured just before). */
  samplesArrived(count: number, now: number): void {
    const end = this.samples + count;
    const last = this.anchors[this.anchors.length - 1];
    const expectedEnd = last ? last.at + (end - last.sample) / SAMPLES_PER_MS : null;
    if (expectedEnd === null || Math.abs(now - expectedEnd) > REANCHOR_MS) {
      this.anchors.push({ sample: this.samples, at: now - count / SAMPLES_PER_MS });
    }
    this.samples = end;
  }

  /** Timer-clock time at which block `seq` (its first sample) was captured; null before any audio. */
  blockAt(seq: number): number | null {
    const sample = seq * BLOCK_SAMPLES;
    let anchor: Anchor | undefined;
    for (let i = this.anchors.length - 1; i >= 0; i--) {
      const a = this.anchors[i];
      if (a && a.sample <= sample) {
        anchor = a;
        break;
      }
    }
    anchor ??= this.anchors[0];
    return anchor ? anchor.at + (sample - anchor.sample) / SAMPLES_PER_MS : null;
  }

  /** Forgets anchors no block from `seq` on needs any more. */
  forgetBefore(seq: number): void {
    const sample = seq * BLOCK_SAMPLES;
    let drop = 0;
    while (drop + 1 < this.anchors.length && (this.anchors[drop + 1]?.sample ?? Infinity) <= sample) drop++;
    if (drop > 0) this.anchors = this.anchors.slice(drop);
  }
}
