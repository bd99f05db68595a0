// The audio side of a lane engine: cutting samples into 20 ms blocks, the hold, what was sent on
// the current stream (counters and the last 5 s of blocks, for the sentence cut) and when local
// speech was last heard, and the stall test over those counters.
import type { Timers } from "../state/timers";
import { audioFrame, BLOCK_MS, BlockFramer, isSpeechBlock } from "./audio-blocks";
import { AudioHold } from "./audio-hold";
import { LaneClock } from "./lane-clock";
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

/** A 20 ms block and its number in the lane's framing order. */
export interface FramedBlock {
  readonly block: Int16Array;
  readonly seq: number;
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
  private readonly clock = new LaneClock();
  private nextSeq = 0;
  /** Number of the first block sent on the current stream; its token times count from there. */
  private streamFirstSeq: number | null = null;
  /** Number of the first block the hold was started with. */
  private holdFirstSeq = 0;

  constructor(private readonly timers: Timers) {}

  /** Complete blocks of the samples (leftovers wait for the next run); notes local speech. */
  blocks(samples: Int16Array): FramedBlock[] {
    this.clock.samplesArrived(samples.length, this.timers.now());
    const blocks = this.framer.push(samples);
    for (const block of blocks) if (isSpeechBlock(block)) this.lastLocalSpeechAt = this.timers.now();
    return blocks.map((block) => ({ block, seq: this.nextSeq++ }));
  }

  /** Timer-clock time at which audio `ms` into the current stream was captured; null when unknown. */
  streamTimeAt(ms: number): number | null {
    if (this.streamFirstSeq === null) return null;
    const blocks = Math.floor(ms / BLOCK_MS);
    const at = this.clock.blockAt(this.streamFirstSeq + blocks);
    return at === null ? null : at + (ms - blocks * BLOCK_MS);
  }

  resetCounters(): void {
    this.sentAudioMs = 0;
    this.sentAudioMsAtLatestResponse = 0;
    this.latestResponseAt = null;
    this.processedAudioMs = null;
    this.recent = [];
    this.recentStartBlock = 0;
    this.streamFirstSeq = null;
  }

  startHold(): void {
    this.hold = new AudioHold(ENGINE_TUNING.maxHeldAudioMs);
    this.holdFirstSeq = this.nextSeq;
  }

  dropHold(): void {
    this.hold = null;
  }

  /** Sends a block on the stream when it is open; dropped otherwise. */
  send(stream: StreamRecord | null, block: Int16Array, seq: number): void {
    if (!stream || !stream.open) return;
    if (this.streamFirstSeq === null) {
      this.streamFirstSeq = seq;
      this.clock.forgetBefore(seq);
    }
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
    const first = this.holdFirstSeq + (this.hold?.dropped ?? 0);
    const blocks = this.hold ? this.hold.drain() : [];
    this.hold = null;
    blocks.forEach((block, i) => this.send(stream, block, first + i));
    return blocks.length * BLOCK_MS;
  }

  /** Starts a hold with the recent blocks from the one holding `pointMs` on; false when gone. */
  holdFrom(pointMs: number): boolean {
    if (this.hold) return false;
    const b = Math.floor(pointMs / BLOCK_MS);
    const first = this.recentStartBlock;
    if (b < first || b > first + this.recent.length) return false;
    // The initial blocks may overflow a small hold; its drop count covers that.
    this.hold = new AudioHold(ENGINE_TUNING.maxHeldAudioMs, this.recent.slice(b - first));
    this.holdFirstSeq = (this.streamFirstSeq ?? 0) + b;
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
