// Audio kept while no stream can take it (a handshake, a lease renewal, a rotation), replayed to
// the next stream. Bounded: a full hold drops its oldest block, so only the latest audio survives.
import { BLOCK_MS } from "./audio-blocks";

export class AudioHold {
  readonly capacity: number;
  private blocks: Int16Array[] = [];
  /** Index of the first live entry in `blocks`; dropping from the front is O(1). */
  private head = 0;
  /** Blocks dropped from the front because the hold was full. */
  dropped = 0;

  constructor(maxHeldAudioMs: number, initial: readonly Int16Array[] = []) {
    this.capacity = Math.max(1, Math.floor(maxHeldAudioMs / BLOCK_MS));
    for (const block of initial) this.append(block);
  }

  /** Keeps a copy of the block; a full hold drops its oldest block first. */
  append(block: Int16Array): void {
    if (this.size >= this.capacity) {
      this.head += 1;
      this.dropped += 1;
    }
    this.blocks.push(block.slice());
    if (this.head > 64 && this.head * 2 > this.blocks.length) {
      this.blocks = this.blocks.slice(this.head);
      this.head = 0;
    }
  }

  /** All held blocks in order; the hold is left empty. */
  drain(): Int16Array[] {
    const out = this.blocks.slice(this.head);
    this.blocks = [];
    this.head = 0;
    return out;
  }

  get size(): number {
    return this.blocks.length - this.head;
  }

  get heldMs(): number {
    return this.size * BLOCK_MS;
  }
}
