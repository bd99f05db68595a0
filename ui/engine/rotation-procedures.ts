// The engine side of lease rotation: the 250 ms driver and nudges, pre-minting a spare key, and
// the swap to a successor stream (waiting for the cut, the sentence cut or the drain, the
// switch). It reads a snapshot of its lane's facts and acts through a few effects the lane
// carries out. Every step that resumes after a wait first checks that its swap is still its own.
import type { Timers } from "../state/timers";
import { classifyFailure } from "./classify";
import type { SpeechKey } from "./keys";
import { describeError } from "./result";
import type { Result } from "./result";
import { decideRotation, type RotationConditions, type RotationEffect, type RotationPlanner, type RotationTrigger } from "./rotation";
import type { StreamRecord } from "./stream";
import type { Waits } from "./waits";

const DRIVER_PERIOD_MS = 250;
const CUT_POLL_MS = 100;
const CUT_MIN_CONNECTED_MS = 1500;
const SUCCESSOR_KEEPALIVE_MS = 10_000;

/** What rotation sees of its lane at one moment. */
export interface LaneFacts {
  /** The current stream. */
  readonly stream: StreamRecord | null;
  readonly generation: number;
  /** Running and not stopping. */
  readonly active: boolean;
  /** Active and not recovering: turns may act. */
  readonly canTurn: boolean;
  readonly conditions: RotationConditions;
  readonly sentAudioMs: number;
  /** Where a successor could take over after the last finished sentence, in ms of stream audio. */
  readonly replayPoint: number | null;
}

/** What rotation may see and do inside its lane engine. */
export interface RotationHost {
  readonly planner: RotationPlanner<SpeechKey>;
  readonly timers: Timers;
  readonly waits: Waits;
  log(line: string): void;
  facts(): LaneFacts;
  mint(successorOf: string | null): Promise<Result<SpeechKey>>;
  /** Opens a successor with the current prior transcript and an empty backlog. */
  openSuccessor(key: SpeechKey): StreamRecord;
  retireSuccessor(stream: StreamRecord): void;
  /** Holds audio from the point and releases the finished text; false when the point is gone. */
  cutAtSentence(pointMs: number): boolean;
  /** Ends audio on the old stream and waits (bounded) for its last words; answers the wait. */
  drain(old: StreamRecord): Promise<number>;
  /** Retires the old stream, installs the successor and replays the hold; answers the held time. */
  switchTo(successor: StreamRecord, key: SpeechKey, after: "sentenceCut" | "drain"): number;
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
    this.arm(this.host.facts().generation, this.token);
  }

  cancel(): void {
    this.token += 1;
    this.timer?.cancel();
    this.timer = null;
  }

  /** Rows were released: a ready planner may find its sentence cut now. */
  nudge(): void {
    const phase = this.host.planner.phase;
    if (phase.kind !== "ready" || phase.generation !== this.host.facts().generation) return;
    void this.turn(phase.generation);
  }

  private arm(g: number, token: number): void {
    this.timer = this.host.timers.after(DRIVER_PERIOD_MS, () => {
      this.timer = null;
      if (token !== this.token) return;
      void this.turn(g).then(() => {
        const facts = this.host.facts();
        if (token === this.token && facts.active && facts.generation === g) this.arm(g, token);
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
    const facts = host.facts();
    const s = facts.stream;
    if (!s || s.generation !== g || !facts.canTurn || !s.open) return;
    const elapsed = this.elapsed(s);
    const effect = host.planner.tick(elapsed, host.timers.now(), facts.conditions);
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
    const predecessor = host.facts().stream?.credential.sessionID ?? null;
    const result = await host.mint(predecessor);
    if (result.ok) {
      host.planner.mintSucceeded(g, result.value);
      const lease = result.value.leaseSeconds;
      host.log(`rotation pre-mint ok (lease ${lease == null ? "?" : lease} s)`);
      return;
    }
    const { stream: s, active, generation } = host.facts();
    if (!active || generation !== g || !s) return;
    const givesUp = classifyFailure(result.error).kind === "giveUp";
    const effect = host.planner.mintFailed(g, givesUp, this.elapsed(s));
    host.log(`rotation pre-mint failed (gives up: ${givesUp}, next: ${effect.kind})`);
  }

  private owns(g: number): boolean {
    const { stream: s, canTurn } = this.host.facts();
    return canTurn && s !== null && s.generation === g && this.host.planner.isSwapping(g);
  }

  private async swap(g: number, _trigger: RotationTrigger): Promise<void> {
    const host = this.host;
    const old = host.facts().stream;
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
    const facts = host.facts();
    const point = trigger === "sentence" ? facts.replayPoint : null;
    let after: "sentenceCut" | "drain" = "sentenceCut";
    if (point !== null && host.cutAtSentence(point)) {
      // The successor hears the audio after the finished sentence again; the old stream's
      // provisional words are dropped because the successor recognises them anew.
      replayMs = facts.sentAudioMs - point;
    } else {
      if (trigger === "sentence") host.log("rotation sentence cut lost its place; draining instead");
      after = "drain";
      drainMs = await host.drain(old);
      if (!this.owns(g)) {
        host.retireSuccessor(successor);
        return;
      }
    }

    const heldMs = host.switchTo(successor, spare, after);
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
        const decision = decideRotation(schedule, this.elapsed(old), true, host.facts().conditions);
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
      await host.waits.wait(CUT_POLL_MS).done;
    }
  }

  private async swapFailure(g: number, reason: string): Promise<void> {
    const host = this.host;
    const s = host.facts().stream;
    if (!s) return;
    const effect = host.planner.swapFailed(g, this.elapsed(s));
    host.log(`rotation swap failed (next: ${effect.kind}): ${reason}`);
    if (effect.kind === "mint") await this.preMint(effect.generation);
  }

  private elapsed(s: StreamRecord): number {
    return (this.host.timers.now() - s.startedAt) / 1000;
  }
}
