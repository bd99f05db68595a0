// The engine side of lease rotation: the 250 ms driver and nudges, pre-minting a spare key, and
// the swap to a successor stream (waiting for the cut, the sentence cut or the drain, the
// switch). Every step that resumes after a wait first checks that its swap is still its own.
import type { Timers } from "../shell/timers";
import type { SpeechKey } from "./keys";
import { describeError, type EngineError, type Outcome } from "./lane-types";
import {
  decideRotation,
  ENGINE_TUNING,
  type RotationConditions,
  type RotationEffect,
  type RotationPlanner,
  type RotationTrigger,
} from "./rotation";
import type { StreamRecord } from "./stream";

const DRIVER_PERIOD_MS = 250;
const CUT_POLL_MS = 100;
const CUT_MIN_CONNECTED_MS = 1500;
const SUCCESSOR_KEEPALIVE_MS = 10_000;
const DRAIN_BOUND_MS = Math.round(ENGINE_TUNING.drainBoundSeconds * 1000);

/** What rotation may see and do inside its lane engine. */
export interface RotationHost {
  readonly planner: RotationPlanner<SpeechKey>;
  readonly timers: Timers;
  log(line: string): void;
  current(): StreamRecord | null;
  generation(): number;
  /** Running and not stopping. */
  isRunning(): boolean;
  /** Running, not stopping and not recovering: turns may act. */
  canTurn(): boolean;
  conditions(): RotationConditions;
  mint(successorOf: string | null): Promise<Outcome<SpeechKey>>;
  givesUp(error: EngineError): boolean;
  /** Opens a successor with the current prior transcript and an empty backlog. */
  openSuccessor(key: SpeechKey): StreamRecord;
  retireSuccessor(stream: StreamRecord): void;
  wait(ms: number): { readonly done: Promise<void>; cancel(): void };
  sentAudioMs(): number;
  replayPoint(): number | null;
  /** Holds audio from the point and releases the finished text; false when the point is gone. */
  cutAtSentence(pointMs: number): boolean;
  beginDrain(old: StreamRecord): void;
  endDrain(): void;
  flushAfterDrain(): void;
  /** Retires the old stream, installs the successor and replays the hold; returns the held time. */
  switchTo(successor: StreamRecord, key: SpeechKey): number;
}

type CutOutcome =
  | { readonly kind: "superseded" }
  | { readonly kind: "lost"; readonly reason: string }
  | { readonly kind: "cut"; readonly trigger: RotationTrigger };

export class RotationDriver {
  private token = 0;
  private timer: { cancel(): void } | null = null;
  private turnRunning = false;

  constructor(private readonly host: RotationHost) {}

  /** Starts the periodic turns for the current stream when it has a schedule. */
  start(): void {
    this.cancel();
    if (!this.host.planner.schedule) return;
    this.arm(this.host.generation(), this.token);
  }

  cancel(): void {
    this.token += 1;
    this.timer?.cancel();
    this.timer = null;
  }

  /** Rows were released: a ready planner may find its sentence cut now. */
  nudge(): void {
    const phase = this.host.planner.phase;
    if (phase.kind !== "ready" || phase.generation !== this.host.generation()) return;
    void this.turn(phase.generation);
  }

  private arm(g: number, token: number): void {
    this.timer = this.host.timers.after(DRIVER_PERIOD_MS, () => {
      this.timer = null;
      if (token !== this.token) return;
      void this.turn(g).then(() => {
        if (token === this.token && this.host.isRunning() && this.host.generation() === g) this.arm(g, token);
      });
    });
  }

  private async turn(g: number): Promise<void> {
    if (this.turnRunning) return;
    this.turnRunning = true;
    try {
      await this.runTurn(g);
    } catch (err) {
      this.host.log(`rotation turn failed: ${describeError(err)}`);
    } finally {
      this.turnRunning = false;
    }
  }

  private async runTurn(g: number): Promise<void> {
    const host = this.host;
    const s = host.current();
    if (!s || s.generation !== g || !host.canTurn() || !s.open) return;
    const elapsed = this.elapsed(s);
    const effect = host.planner.tick(elapsed, host.timers.now(), host.conditions());
    await this.carryOut(effect, elapsed);
  }

  private async carryOut(effect: RotationEffect, elapsed: number): Promise<void> {
    switch (effect.kind) {
      case "none":
        return;
      case "mint":
        return this.preMint(effect.generation);
      case "swap":
        return this.swap(effect.generation, effect.trigger);
      case "standDown":
        this.host.log(`rotation stand-down at ${Math.round(elapsed)} s`);
        return;
    }
  }

  private async preMint(g: number): Promise<void> {
    const host = this.host;
    const predecessor = host.current()?.credential.sessionID ?? null;
    const result = await host.mint(predecessor);
    if (result.ok) {
      host.planner.mintSucceeded(g, result.value);
      const lease = result.value.leaseSeconds;
      host.log(`rotation pre-mint ok (lease ${lease == null ? "?" : lease} s)`);
      return;
    }
    const s = host.current();
    if (!host.isRunning() || host.generation() !== g || !s) return;
    const givesUp = host.givesUp(result.error);
    const effect = host.planner.mintFailed(g, givesUp, this.elapsed(s));
    host.log(`rotation pre-mint failed (gives up: ${givesUp}, next: ${effect.kind})`);
  }

  private owns(g: number): boolean {
    const s = this.host.current();
    return this.host.canTurn() && s !== null && s.generation === g && this.host.planner.isSwapping(g);
  }

  private async swap(g: number, _trigger: RotationTrigger): Promise<void> {
    const host = this.host;
    const old = host.current();
    if (!old || !host.planner.schedule || old.generation !== g) return;
    const spare = host.planner.takeSpare(host.timers.now());
    if (!spare) return this.swapFailure(g, "no usable spare");

    const successor = host.openSuccessor(spare);
    const opened = await successor.opened;
    if (!opened.ok) {
      host.retireSuccessor(successor);
      if (this.owns(g)) return this.swapFailure(g, successor.endReason ?? "successor did not open");
      return;
    }

    const outcome = await this.waitForCut(g, old, successor);
    if (outcome.kind === "superseded") {
      host.retireSuccessor(successor);
      return;
    }
    if (outcome.kind === "lost") {
      host.retireSuccessor(successor);
      if (this.owns(g)) return this.swapFailure(g, outcome.reason);
      return;
    }

    const trigger = outcome.trigger;
    let replayMs = 0;
    let drainMs = 0;
    const point = trigger === "sentence" ? host.replayPoint() : null;
    const sentAtCut = host.sentAudioMs();
    if (point !== null && host.cutAtSentence(point)) {
      // The successor hears the audio after the finished sentence again; the old stream's
      // provisional words are dropped because the successor recognises them anew.
      replayMs = sentAtCut - point;
    } else {
      if (trigger === "sentence") host.log("rotation sentence cut lost its place; draining instead");
      host.beginDrain(old);
      const startedAt = host.timers.now();
      if (old.open) {
        old.sendEndOfAudio();
        const bound = host.wait(DRAIN_BOUND_MS);
        await Promise.race([old.ended, bound.done]);
        bound.cancel();
        drainMs = host.timers.now() - startedAt;
      }
      host.endDrain();
      if (!this.owns(g)) {
        host.retireSuccessor(successor);
        return;
      }
      host.flushAfterDrain();
    }

    const heldMs = host.switchTo(successor, spare);
    host.log(`rotation trigger=${trigger} replayMs=${replayMs} heldMs=${heldMs} drainMs=${drainMs}`);
  }

  private async waitForCut(g: number, old: StreamRecord, successor: StreamRecord): Promise<CutOutcome> {
    const host = this.host;
    const connectedAt = host.timers.now();
    let lastKeepalive = connectedAt;
    for (;;) {
      if (!this.owns(g)) return { kind: "superseded" };
      if (successor.endReason !== null) {
        return { kind: "lost", reason: `successor ended before the cut: ${successor.endReason}` };
      }
      const now = host.timers.now();
      const schedule = host.planner.schedule;
      if (schedule && now - connectedAt >= CUT_MIN_CONNECTED_MS) {
        const decision = decideRotation(schedule, this.elapsed(old), true, host.conditions());
        if (decision.kind === "rotate") return { kind: "cut", trigger: decision.trigger };
      }
      if (now - lastKeepalive >= SUCCESSOR_KEEPALIVE_MS) {
        try {
          successor.sendKeepalive();
        } catch (err) {
          if (!this.owns(g)) return { kind: "superseded" };
          return { kind: "lost", reason: `successor lost while waiting for the cut: ${describeError(err)}` };
        }
        lastKeepalive = now;
        continue;
      }
      await host.wait(CUT_POLL_MS).done;
    }
  }

  private async swapFailure(g: number, reason: string): Promise<void> {
    const host = this.host;
    const s = host.current();
    if (!s) return;
    const effect = host.planner.swapFailed(g, this.elapsed(s));
    host.log(`rotation swap failed (next: ${effect.kind}): ${reason}`);
    if (effect.kind === "mint") await this.preMint(effect.generation);
  }

  private elapsed(s: StreamRecord): number {
    return (this.host.timers.now() - s.startedAt) / 1000;
  }
}
