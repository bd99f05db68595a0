// The stable-release timer of one lane engine: releases the open utterance once its text has
// settled, so a last sentence without a follower does not wait for the next one.
import type { TimerHandle, Timers } from "../state/timers";

const FIRST_DELAY_MS = 1100;
const SECOND_LOOK_MS = 1900;
const RECHECK_MS = 500;
const SETTLED_MS = 8000;
const SPEECH_QUIET_MS = 1100;
const SERVICE_LAG_MS = 500;

export interface OpenText {
  readonly original: string;
  readonly translation: string;
}

export interface StableReleaseHost<P> {
  readonly timers: Timers;
  /** Whether timers armed for `generation` may still act. */
  isCurrent(generation: number): boolean;
  /** Asks the assembler to release the open utterance. */
  tryRelease(force: boolean): P | null;
  /** Sends a released pair out (rows, cleared draft, rotation nudge). */
  emit(pair: P): void;
  /** Facts for the quiet test. */
  quietFacts(): {
    lastLocalSpeechAt: number | null;
    latestResponseAt: number | null;
    sentAudioMsAtLatestResponse: number;
    processedAudioMs: number | null;
  };
}

export class StableRelease<P> {
  private timer: TimerHandle | null = null;
  private fingerprint: string | null = null;
  private lastTextActivityAt = 0;

  constructor(private readonly host: StableReleaseHost<P>) {}

  /** After every response on the current stream. */
  afterResponse(generation: number, open: OpenText, completedPairs: boolean): void {
    if (open.original === "" && open.translation === "") {
      this.reset();
      return;
    }
    const fingerprint = `${open.original}\u0000${open.translation}`;
    if (fingerprint === this.fingerprint && !completedPairs) return;
    this.fingerprint = fingerprint;
    this.lastTextActivityAt = this.host.timers.now();
    this.arm(generation, FIRST_DELAY_MS, () => this.firstLook(generation));
  }

  /** Cancels the timer and forgets the fingerprint, so the next response arms it afresh. */
  reset(): void {
    this.timer?.cancel();
    this.timer = null;
    this.fingerprint = null;
  }

  /** Emits a pair; the timer is forgotten first, so whatever the emission starts sees it clear. */
  private emit(pair: P | null): boolean {
    if (pair === null) return false;
    this.timer = null;
    this.fingerprint = null;
    this.host.emit(pair);
    return true;
  }

  private arm(generation: number, delayMs: number, run: () => void): void {
    this.timer?.cancel();
    this.timer = this.host.timers.after(delayMs, () => {
      this.timer = null;
      if (this.host.isCurrent(generation)) run();
    });
  }

  private firstLook(generation: number): void {
    if (this.emit(this.host.tryRelease(false))) return;
    this.arm(generation, SECOND_LOOK_MS, () => this.check(generation));
  }

  private check(generation: number): void {
    if (this.isQuiet() && this.emit(this.host.tryRelease(true))) return;
    this.arm(generation, RECHECK_MS, () => this.check(generation));
  }

  private isQuiet(): boolean {
    const now = this.host.timers.now();
    if (now - this.lastTextActivityAt >= SETTLED_MS) return true;
    const f = this.host.quietFacts();
    const noSpeechSinceResponse =
      f.lastLocalSpeechAt === null || (f.latestResponseAt !== null && f.lastLocalSpeechAt <= f.latestResponseAt);
    const speechOld = f.lastLocalSpeechAt === null || now - f.lastLocalSpeechAt >= SPEECH_QUIET_MS;
    const notLagging = f.processedAudioMs === null || f.sentAudioMsAtLatestResponse - f.processedAudioMs <= SERVICE_LAG_MS;
    return noSpeechSinceResponse && speechOld && notLagging;
  }
}
