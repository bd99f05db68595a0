// The lease-rotation state machine of one lane engine: a pure planner of when to pre-mint a spare
// key and when to hand over to a successor stream. Effects are carried out by the engine
// (rotation-procedures.ts); nothing here waits, reads the clock or touches a socket.

/** Tuning shared by the engine and the planner. */
export const ENGINE_TUNING = Object.freeze({
  drainBoundSeconds: 1.5,
  deadlineLeadSeconds: 8,
  maxHeldAudioMs: 6000,
});

/** Leases shorter than this are never rotated. */
export const MIN_ROTATED_LEASE_SECONDS = 105;
/** A spare key expiring within this many milliseconds is not used. */
const SPARE_MIN_REMAINING_MS = 30_000;
const MAX_MINT_ATTEMPTS = 2;
/** A failed swap is retried only when at least this many seconds remain before the deadline. */
const SWAP_RETRY_MIN_SECONDS = 20;
const SENTENCE_CUT_MAX_REPLAY_MS = 4000;
const CAUGHT_UP_SLACK_MS = 300;
const BOUNDARY_QUIET_SECONDS = 0.8;

/** Points in seconds of stream time, counted from the stream's `startedAt`. */
export interface RotationSchedule {
  readonly leaseSeconds: number;
  readonly preMintAt: number;
  readonly windowAt: number;
  readonly retryAt: number;
  readonly relaxAt: number;
  readonly deadlineAt: number;
}

export type RotationTrigger = "deadline" | "sentence" | "relaxed" | "boundary";

/** What the engine knows at the moment of a decision. */
export interface RotationConditions {
  readonly secondsSinceLocalSpeech: number | null;
  readonly hasOpenText: boolean;
  readonly sentAudioMs: number;
  readonly processedAudioMs: number | null;
  readonly sentenceCutReplayMs: number | null;
}

export type RotationDecision =
  | { readonly kind: "wait" }
  | { readonly kind: "mint" }
  | { readonly kind: "standDown" }
  | { readonly kind: "rotate"; readonly trigger: RotationTrigger };

export type RotationPhase =
  | { readonly kind: "idle" }
  | {
      readonly kind: "armed" | "minting" | "ready" | "swapping" | "stoodDown";
      readonly generation: number;
    };

export type RotationEffect =
  | { readonly kind: "none" }
  | { readonly kind: "mint"; readonly generation: number }
  | { readonly kind: "swap"; readonly generation: number; readonly trigger: RotationTrigger }
  | { readonly kind: "standDown"; readonly generation: number };

/** The part of a speech key the planner reads. */
export interface ExpiringKey {
  readonly expiresAtMs: number | null;
}

const NONE: RotationEffect = Object.freeze({ kind: "none" });
const WAIT: RotationDecision = Object.freeze({ kind: "wait" });

export function rotationSchedule(leaseSeconds: number | null | undefined): RotationSchedule | null {
  if (leaseSeconds == null || !Number.isFinite(leaseSeconds)) return null;
  if (leaseSeconds < MIN_ROTATED_LEASE_SECONDS) return null;
  const L = leaseSeconds;
  return Object.freeze({
    leaseSeconds: L,
    preMintAt: L - 75,
    windowAt: L - 60,
    retryAt: L - 45,
    relaxAt: L - 30,
    deadlineAt: L - ENGINE_TUNING.deadlineLeadSeconds,
  });
}

/** The decision rule: what to do at `elapsed` seconds of stream time. */
export function decideRotation(
  schedule: RotationSchedule,
  elapsed: number,
  hasUsableSpare: boolean,
  c: RotationConditions,
): RotationDecision {
  if (elapsed < schedule.preMintAt) return WAIT;
  if (!hasUsableSpare) return elapsed >= schedule.deadlineAt ? { kind: "standDown" } : { kind: "mint" };
  if (elapsed >= schedule.deadlineAt) return { kind: "rotate", trigger: "deadline" };
  if (
    elapsed >= schedule.windowAt &&
    c.sentenceCutReplayMs !== null &&
    c.sentenceCutReplayMs >= 0 &&
    c.sentenceCutReplayMs <= SENTENCE_CUT_MAX_REPLAY_MS
  ) {
    return { kind: "rotate", trigger: "sentence" };
  }
  const quietBoundary = !c.hasOpenText && c.processedAudioMs !== null && c.processedAudioMs >= c.sentAudioMs - CAUGHT_UP_SLACK_MS;
  if (elapsed >= schedule.relaxAt) {
    return quietBoundary ? { kind: "rotate", trigger: "relaxed" } : WAIT;
  }
  if (
    elapsed >= schedule.windowAt &&
    quietBoundary &&
    (c.secondsSinceLocalSpeech === null || c.secondsSinceLocalSpeech >= BOUNDARY_QUIET_SECONDS)
  ) {
    return { kind: "rotate", trigger: "boundary" };
  }
  return WAIT;
}

export function isUsableSpare(key: ExpiringKey | null, nowMs: number): boolean {
  if (!key) return false;
  return key.expiresAtMs === null || key.expiresAtMs - nowMs > SPARE_MIN_REMAINING_MS;
}

/** One planner per lane engine; every operation is synchronous. */
export class RotationPlanner<K extends ExpiringKey = ExpiringKey> {
  private currentPhase: RotationPhase = { kind: "idle" };
  private currentSchedule: RotationSchedule | null = null;
  private spare: K | null = null;
  private mintAttempts = 0;
  private swapRetried = false;
  /** Elapsed seconds before which no further mint is attempted; null means `preMintAt`. */
  private nextMintAt: number | null = null;

  get phase(): RotationPhase {
    return this.currentPhase;
  }

  get schedule(): RotationSchedule | null {
    return this.currentSchedule;
  }

  /** Whether a spare key is held (usable or not); for diagnostics and tests. */
  get hasSpare(): boolean {
    return this.spare !== null;
  }

  streamStarted(generation: number, leaseSeconds: number | null): void {
    this.currentSchedule = rotationSchedule(leaseSeconds);
    this.currentPhase = this.currentSchedule ? { kind: "armed", generation } : { kind: "idle" };
    this.mintAttempts = 0;
    this.swapRetried = false;
    this.nextMintAt = null;
  }

  swapCompleted(_retiredGeneration: number, newGeneration: number, leaseSeconds: number | null): void {
    this.streamStarted(newGeneration, leaseSeconds);
  }

  stopped(): void {
    this.currentPhase = { kind: "idle" };
    this.currentSchedule = null;
    this.mintAttempts = 0;
    this.swapRetried = false;
    this.nextMintAt = null;
  }

  tick(elapsed: number, nowMs: number, conditions: RotationConditions): RotationEffect {
    const schedule = this.currentSchedule;
    const phase = this.currentPhase;
    if (!schedule || phase.kind === "idle") return NONE;
    const g = phase.generation;
    switch (phase.kind) {
      case "swapping":
      case "stoodDown":
        return NONE;
      case "minting":
        return elapsed >= schedule.deadlineAt ? this.standDown(g) : NONE;
      case "armed": {
        if (elapsed < (this.nextMintAt ?? schedule.preMintAt)) return NONE;
        if (isUsableSpare(this.spare, nowMs)) {
          this.currentPhase = { kind: "ready", generation: g };
          return this.decideReady(schedule, g, elapsed, nowMs, conditions);
        }
        if (elapsed >= schedule.deadlineAt) return this.standDown(g);
        this.nextMintAt = null;
        return this.startMint(g);
      }
      case "ready":
        return this.decideReady(schedule, g, elapsed, nowMs, conditions);
    }
  }

  mintSucceeded(generation: number, key: K): void {
    this.spare = key;
    const phase = this.currentPhase;
    if (phase.kind === "minting" && phase.generation === generation) {
      this.currentPhase = { kind: "ready", generation };
    }
  }

  mintFailed(generation: number, givesUp: boolean, elapsed: number): RotationEffect {
    const phase = this.currentPhase;
    const schedule = this.currentSchedule;
    if (!schedule || phase.kind !== "minting" || phase.generation !== generation) return NONE;
    if (givesUp || this.mintAttempts >= MAX_MINT_ATTEMPTS) return this.standDown(generation);
    this.currentPhase = { kind: "armed", generation };
    this.nextMintAt = Math.max(schedule.retryAt, elapsed);
    return NONE;
  }

  swapFailed(generation: number, elapsed: number): RotationEffect {
    const phase = this.currentPhase;
    const schedule = this.currentSchedule;
    if (!schedule || phase.kind !== "swapping" || phase.generation !== generation) return NONE;
    if (!this.swapRetried && schedule.deadlineAt - elapsed >= SWAP_RETRY_MIN_SECONDS) {
      this.swapRetried = true;
      return this.startMint(generation);
    }
    return this.standDown(generation);
  }

  /** Hands out the spare when usable; the spare is cleared either way. */
  takeSpare(nowMs: number): K | null {
    const spare = this.spare;
    this.spare = null;
    return spare && isUsableSpare(spare, nowMs) ? spare : null;
  }

  /** Whether `generation` still owns a running swap. */
  isSwapping(generation: number): boolean {
    const phase = this.currentPhase;
    return phase.kind === "swapping" && phase.generation === generation;
  }

  private decideReady(
    schedule: RotationSchedule,
    g: number,
    elapsed: number,
    nowMs: number,
    conditions: RotationConditions,
  ): RotationEffect {
    const decision = decideRotation(schedule, elapsed, isUsableSpare(this.spare, nowMs), conditions);
    switch (decision.kind) {
      case "wait":
        return NONE;
      case "rotate":
        this.currentPhase = { kind: "swapping", generation: g };
        return { kind: "swap", generation: g, trigger: decision.trigger };
      case "standDown":
        return this.standDown(g);
      case "mint":
        // The spare expired while waiting for a good moment.
        this.spare = null;
        return this.mintAttempts < MAX_MINT_ATTEMPTS ? this.startMint(g) : this.standDown(g);
    }
  }

  private startMint(g: number): RotationEffect {
    this.mintAttempts += 1;
    this.currentPhase = { kind: "minting", generation: g };
    return { kind: "mint", generation: g };
  }

  private standDown(g: number): RotationEffect {
    this.currentPhase = { kind: "stoodDown", generation: g };
    return { kind: "standDown", generation: g };
  }
}
