// The audio side of a lane engine: cutting samples into 20 ms blocks, the hold, what was sent on
// the current stream (counters and the last 5 s of blocks, for the sentence cut) and when local
// speech was last heard, and the stall test over those counters.
import type { Timers } from "../shell/timers";
import { audioFrame, BLOCK_MS, BlockFramer, isSpeechBlock } from "./audio-blocks";
import { AudioHold } from "./audio-hold";
import { ENGINE_TUNING } from "./rotation";
import type { StreamRecord } from "./stream";

const RECENT_BLOCKS = 250;

export const WATCHDOG_INTERVAL_MS = 2500;
const STALL_UNACKED_MS = 5000;
const STALL_NO_RESPONSE_UNACKED_MS = 10000;
const STALL_RESPONSE_AGE_MS = 10000;

/** Audio keeps going out but the service has stopped answering. */
export function streamStalled(facts: {
  now: number;
  sentAudioMs: number;
  sentAudioMsAtLatestResponse: number;
  latestResponseAt: number | null;
}): boolean {
  const unacked = Math.max(0, facts.sentAudioMs - facts.sentAudioMsAtLatestResponse);
  if (unacked < STALL_UNACKED_MS) return false;
  if (facts.latestResponseAt === null) return unacked >= STALL_NO_RESPONSE_UNACKED_MS;
  return facts.now - facts.latestResponseAt > STALL_RESPONSE_AGE_MS;
}

export class LaneAudio {
  /** Audio kept while no stream can take it; blocks go here instead of to a stream. */
  hold: AudioHold | null = null;

  // Counters of the current stream, reset at every installation.
  sentAudioMs = 0;
  sentAudioMsAtLatestResponse = 0;
  latestResponseAt: number | null = null;
  processedAudioMs: number | null = null;
  private recent: Int16Array[] = [];
  private recentStartBlock = 0;

  /** Kept for the engine's whole life. */
  lastLocalSpeechAt: number | null = null;

  private readonly framer = new BlockFramer();

  constructor(private readonly timers: Timers) {}

  /** Complete blocks of the samples (leftovers wait for the next run); notes local speech. */
  blocks(samples: Int16Array): Int16Array[] {
    const blocks = this.framer.push(samples);
    for (const block of blocks) if (isSpeechBlock(block)) this.lastLocalSpeechAt = this.timers.now();
    return blocks;
  }

  resetCounters(): void {
    this.sentAudioMs = 0;
    this.sentAudioMsAtLatestResponse = 0;
    this.latestResponseAt = null;
    this.processedAudioMs = null;
    this.recent = [];
    this.recentStartBlock = 0;
  }

  startHold(): void {
    this.hold = new AudioHold(ENGINE_TUNING.maxHeldAudioMs);
  }

  dropHold(): void {
    this.hold = null;
  }

  /** Sends a block on the stream when it is open; dropped otherwise. */
  send(stream: StreamRecord | null, block: Int16Array): void {
    if (!stream || !stream.open) return;
    stream.send(audioFrame(block));
    this.sentAudioMs += BLOCK_MS;
    this.recent.push(block);
    if (this.recent.length > RECENT_BLOCKS) {
      this.recent.shift();
      this.recentStartBlock += 1;
    }
  }

  /** Drains the hold into the stream (sent only when it is open); returns the held time. */
  replay(stream: StreamRecord | null): number {
    const blocks = this.hold ? this.hold.drain() : [];
    this.hold = null;
    for (const block of blocks) this.send(stream, block);
    return blocks.length * BLOCK_MS;
  }

  /** Starts a hold with the recent blocks from the one holding `pointMs` on; false when gone. */
  holdFrom(pointMs: number): boolean {
    if (this.hold) return false;
    const b = Math.floor(pointMs / BLOCK_MS);
    const first = this.recentStartBlock;
    if (b < first || b > first + this.recent.length) return false;
    this.hold = new AudioHold(ENGINE_TUNING.maxHeldAudioMs, this.recent.slice(b - first));
    return true;
  }

  responseArrived(totalAudioProcMs: number | undefined): void {
    this.latestResponseAt = this.timers.now();
    this.sentAudioMsAtLatestResponse = this.sentAudioMs;
    if (totalAudioProcMs !== undefined) {
      this.processedAudioMs = Math.max(totalAudioProcMs, this.processedAudioMs ?? 0);
    }
  }

  stalled(): boolean {
    return streamStalled({
      now: this.timers.now(),
      sentAudioMs: this.sentAudioMs,
      sentAudioMsAtLatestResponse: this.sentAudioMsAtLatestResponse,
      latestResponseAt: this.latestResponseAt,
    });
  }

  secondsSinceLocalSpeech(): number | null {
    return this.lastLocalSpeechAt === null ? null : (this.timers.now() - this.lastLocalSpeechAt) / 1000;
  }
}
