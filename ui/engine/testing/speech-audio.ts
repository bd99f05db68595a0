// Synthetic "speech" for engine tests: every 20 ms block of a spoken word carries the word's id
// and its place in the word, so a fake service can recognise exactly the words it was sent
// (including audio replayed to a successor stream). Silence is faint noise, never exact zeros.
import { BLOCK_SAMPLES } from "../audio-blocks";
export const FRAME_SAMPLES = 1600;
const MAGIC = 0x5a5a;
const AMPLITUDE = 1200;

export interface WordMark {
  readonly id: number;
  /** Index of this block within the word. */
  readonly index: number;
  readonly length: number;
  readonly endsSentence: boolean;
}

/** The text the fake service recognises for a word, and its translation. */
export const wordText = (id: number, endsSentence: boolean): string => `w${id}${endsSentence ? "." : ""}`;
export const translationText = (id: number, endsSentence: boolean): string => `x${id}${endsSentence ? "." : ""}`;

export function speechBlock(mark: WordMark): Int16Array {
  const block = new Int16Array(BLOCK_SAMPLES);
  for (let i = 0; i < BLOCK_SAMPLES; i++) block[i] = i % 2 === 0 ? AMPLITUDE : -AMPLITUDE;
  block[0] = MAGIC;
  block[1] = mark.id & 0x7fff;
  block[2] = mark.id >> 15;
  block[3] = mark.index;
  block[4] = mark.length;
  block[5] = mark.endsSentence ? 1 : 0;
  return block;
}

export function silenceBlock(): Int16Array {
  const block = new Int16Array(BLOCK_SAMPLES);
  for (let i = 0; i < BLOCK_SAMPLES; i++) block[i] = i % 2 === 0 ? 1 : -1;
  return block;
}

/** Reads the word mark of a 640-byte block sent to the service, or null for non-speech. */
export function readMark(bytes: Uint8Array): WordMark | null {
  if (bytes.length < 12) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getInt16(0, true) !== MAGIC) return null;
  const id = (view.getInt16(2, true) & 0x7fff) | (view.getInt16(4, true) << 15);
  return {
    id,
    index: view.getInt16(6, true),
    length: view.getInt16(8, true),
    endsSentence: view.getInt16(10, true) === 1,
  };
}

/** A tiny seeded PRNG (mulberry32), so generated speech and faults reproduce. */
export function prng(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface SpeakerOptions {
  /** First word id; ids grow by one per word. */
  readonly firstId?: number;
  readonly random?: () => number;
  /** Words per sentence, inclusive range. */
  readonly words?: readonly [number, number];
  /** Blocks per word. */
  readonly wordBlocks?: readonly [number, number];
  /** Silent blocks between sentences. */
  readonly pauseBlocks?: readonly [number, number];
  /** Silent blocks between words. */
  readonly gapBlocks?: readonly [number, number];
  /** Never end a sentence (a monologue without punctuation). */
  readonly noSentenceEnds?: boolean;
}

/**
 * An endless talker: sentences of words with short gaps and pauses between sentences. Produces
 * 100 ms capture frames; `silentFor` inserts silence; every word spoken is recorded.
 */
export class Speaker {
  readonly spoken: WordMark[] = [];
  /** Word id → number of the block (counted from the first one produced) that begins it. */
  readonly wordStartBlock = new Map<number, number>();
  private produced = 0;
  private queue: Int16Array[] = [];
  private nextId: number;
  private readonly random: () => number;
  private silentBlocks = 0;
  private muted = false;

  constructor(private readonly options: SpeakerOptions = {}) {
    this.nextId = options.firstId ?? 1;
    this.random = options.random ?? prng(1);
  }

  /** The next 100 ms frame. */
  nextFrame(): Int16Array {
    const frame = new Int16Array(FRAME_SAMPLES);
    for (let b = 0; b < FRAME_SAMPLES / BLOCK_SAMPLES; b++) frame.set(this.nextBlock(), b * BLOCK_SAMPLES);
    return frame;
  }

  /** The next `blocks` blocks are silence (finishing the current sentence first). */
  silentFor(blocks: number): void {
    this.silentBlocks += blocks;
  }

  /** Stops or resumes talking after the current sentence. */
  setMuted(muted: boolean): void {
    this.muted = muted;
  }

  private nextBlock(): Int16Array {
    this.produced += 1;
    if (this.queue.length === 0) {
      if (this.silentBlocks > 0) {
        this.silentBlocks -= 1;
        return silenceBlock();
      }
      if (this.muted) return silenceBlock();
      this.queueSentence();
    }
    return this.queue.shift() ?? silenceBlock();
  }

  private pick([lo, hi]: readonly [number, number]): number {
    return lo + Math.floor(this.random() * (hi - lo + 1));
  }

  private queueSentence(): void {
    const count = this.pick(this.options.words ?? [3, 7]);
    for (let w = 0; w < count; w++) {
      const length = this.pick(this.options.wordBlocks ?? [8, 16]);
      const endsSentence = w === count - 1 && !this.options.noSentenceEnds;
      const id = this.nextId++;
      const mark0: WordMark = { id, index: 0, length, endsSentence };
      this.spoken.push(mark0);
      this.wordStartBlock.set(id, this.produced - 1 + this.queue.length);
      for (let i = 0; i < length; i++) this.queue.push(speechBlock({ ...mark0, index: i }));
      // A short gap between words, sometimes none.
      const gap = this.pick(this.options.gapBlocks ?? [0, 3]);
      for (let i = 0; i < gap; i++) this.queue.push(silenceBlock());
    }
    const pause = this.pick(this.options.pauseBlocks ?? [20, 45]);
    for (let i = 0; i < pause; i++) this.queue.push(silenceBlock());
  }
}
