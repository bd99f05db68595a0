// One capture lane carried to the speech service for a whole session: start with the handshake
// hold, feeding, receiving, the keepalive and stall watchdog, stop with or without drain, and
// recovery (lease renewal, outage reconnection, giving up). Rotation (rotation-procedures.ts)
// reads a snapshot of the lane's facts and acts through the effects of lane-rotation.ts.
import type { Timers } from "../state/timers";
import { classifyFailure, isLeaseEnd, type UserMessage } from "./classify";
import type { SpeechKey } from "./keys";
import { LaneAudio } from "./lane-audio";
import type { AudioSpan, EngineStatus, LaneEngineDeps, LaneEvents, LanePhase } from "./lane-types";
import { describeError } from "./result";
import { asEngineError, type EngineError, type Result } from "./result";
import { rotationHostOf, type RotatingLane } from "./lane-rotation";
import { RotationPlanner } from "./rotation";
import { RotationDriver } from "./rotation-procedures";
import { PairTimes } from "./pair-times";
import { StableRelease } from "./stable-release";
import { startMessage } from "./start-message";
import { openStream, type StreamOwner, type StreamRecord } from "./stream";
import { StreamTimers } from "./stream-timers";
import { trimSpace } from "./text";
import { TranscriptAssembler, type CompletedPair, type TranscriptDraft } from "./transcript";
import { Waits } from "./waits";
import { NOT_CONNECTED, serverErrorRecord, type DecodedFrame } from "./wire";

export { AudioHold } from "./audio-hold";
export type { AudioSpan, EngineStatus, LaneEngineDeps, LaneEvents, LanePhase } from "./lane-types";
export type { Wait } from "./waits";

const STOP_DRAIN_MS = 1_500;
const RECONNECT_DELAYS_MS = [400, 1000, 2000, 4000] as const;
const IDLE: LanePhase = { kind: "idle" };
const CONNECTING: LanePhase = { kind: "connecting" };
const LIVE: LanePhase = { kind: "live" };
const RECOVERING: LanePhase = { kind: "recovering" };
const STOPPING: LanePhase = { kind: "stopping" };
const ENDED: LanePhase = { kind: "ended" };

export class LaneEngine {
  private readonly events: LaneEvents;
  private readonly timers: Timers;

  private phase: LanePhase = IDLE;
  private generation = 0;
  private stream: StreamRecord | null = null;
  private stopDone: Promise<void> | null = null;
  private lastStatus: EngineStatus = { kind: "stopped" };
  readonly rotation = new RotationPlanner<SpeechKey>();
  private readonly driver: RotationDriver;
  private readonly stable: StableRelease<CompletedPair>;
  private assembler = new TranscriptAssembler();
  private pairTimes = new PairTimes();
  private readonly audio: LaneAudio;
  private readonly waits: Waits;

  private readonly streamTimers: StreamTimers;
  /** Successor streams opened by rotation and not yet installed or retired. */
  private readonly pending = new Set<StreamRecord>();

  constructor(private readonly deps: LaneEngineDeps) {
    this.events = deps.events;
    this.timers = deps.timers;
    this.audio = new LaneAudio(deps.timers);
    this.waits = new Waits(deps.timers);
    this.streamTimers = new StreamTimers({
      timers: deps.timers,
      current: () => this.stream,
      isRunning: () => this.isRunning(),
      stalled: () => this.audio.stalled() && this.canTurn(),
      onStall: (g) => {
        this.log(`stream ${g} stalled`);
        this.startRecovery(NOT_CONNECTED);
      },
    });
    this.stable = new StableRelease<CompletedPair>({
      timers: this.timers,
      isCurrent: (g) => this.isRunning() && this.stream !== null && this.stream.generation === g,
      tryRelease: (force) => this.assembler.releaseStablePair({ force }),
      emit: (pair) => {
        this.emitRows([pair]);
        this.events.draft(null);
        this.driver.nudge();
      },
      quietFacts: () => this.audio,
    });
    this.driver = new RotationDriver(rotationHostOf(this.rotatingLane()));
  }

  /** Started and not yet stopped or failed. */
  isRunning(): boolean {
    return this.phase.kind !== "idle" && this.phase.kind !== "ended";
  }

  /** The latest status reported. */
  get status(): EngineStatus {
    return this.lastStatus;
  }

  /** Completes when the first stream is live, or when a failed start has finished recovering. */
  async start(): Promise<void> {
    if (this.phase.kind !== "idle") return;
    this.phase = CONNECTING;
    this.report({ kind: "connecting" });
    this.audio.startHold();
    const result = await this.connect(null, null);
    if (result.ok) {
      if (!this.isActive()) return;
      const replayedMs = this.audio.replay(this.stream);
      // A recovery that began during the handshake keeps its phase.
      if (this.phase.kind === "connecting") this.phase = LIVE;
      this.report({ kind: "live" });
      if (replayedMs > 0) this.log(`replayed ${replayedMs} ms from the handshake`);
      return;
    }
    this.audio.dropHold();
    if (this.isActive()) await this.recover(result.error);
  }

  feed(samples: Int16Array): void {
    if (!this.isRunning()) return;
    const sending = this.phase.kind === "live" || this.phase.kind === "draining";
    for (const { block, seq } of this.audio.blocks(samples)) {
      if (this.audio.hold) this.audio.hold.append(block);
      else if (sending) this.audio.send(this.stream, block, seq);
    }
  }

  stop(options: { drain?: boolean } = {}): Promise<void> {
    if (this.stopDone) return this.stopDone;
    if (!this.isRunning()) return Promise.resolve();
    this.stopDone = this.runStop(options.drain !== false);
    return this.stopDone;
  }

  private async runStop(drain: boolean): Promise<void> {
    this.phase = STOPPING;
    this.audio.dropHold();
    this.rotation.stopped();
    this.cancelTimers();
    this.waits.cancelAll();
    const s = this.stream;
    if (s && s.open && drain) {
      s.sendEndOfAudio();
      await this.waits.bounded(s.ended, STOP_DRAIN_MS);
    }
    this.flushOut(false);
    this.end();
    this.report({ kind: "stopped" });
  }

  // ---- connecting and installing -------------------------------------------------------------

  private async connect(predecessor: string | null, prior: string | null): Promise<Result<SpeechKey>> {
    const minted = await this.mintKey(predecessor);
    if (!this.isActive()) return { ok: false, error: minted.ok ? NOT_CONNECTED : minted.error };
    if (!minted.ok) return minted;
    const key = minted.value;
    this.retireCurrent();
    const s = this.open(key, prior, false);
    this.install(s);
    const opened = await s.opened;
    if (!opened.ok) return opened;
    // A stop or a newer stream may have come in during the handshake.
    if (this.stream !== s || !this.isActive()) return { ok: false, error: NOT_CONNECTED };
    this.streamTimers.start(this.generation);
    this.rotation.streamStarted(this.generation, key.leaseSeconds);
    this.driver.start();
    return { ok: true, value: key };
  }

  private async mintKey(predecessor: string | null): Promise<Result<SpeechKey>> {
    try {
      return await this.deps.mint(predecessor);
    } catch (err) {
      // The controller's mint reports failures as outcomes; anything thrown is unexpected.
      this.log(`key request failed: ${describeError(err)}`);
      return { ok: false, error: asEngineError(err) };
    }
  }

  private open(key: SpeechKey, prior: string | null, withBacklog: boolean): StreamRecord {
    return openStream({
      openSocket: this.deps.openSocket,
      url: this.deps.endpoint,
      key,
      prior,
      startedAt: this.timers.now(),
      withBacklog,
      owner: this.streamOwner,
    });
  }

  private install(s: StreamRecord): void {
    this.generation += 1;
    this.assembler = new TranscriptAssembler();
    this.pairTimes = new PairTimes();
    this.stable.reset();
    this.audio.resetCounters();
    this.pending.delete(s);
    this.stream = s;
    for (const frame of s.becomeCurrent(this.generation)) {
      if (this.stream !== s) break;
      this.receive(s, frame);
    }
  }

  private retireCurrent(): void {
    const s = this.stream;
    this.stream = null;
    s?.retire();
  }

  private readonly streamOwner: StreamOwner = {
    isCurrent: (s) => this.stream === s,
    startMessage: (prior) => startMessage(this.deps.recipe, prior),
    receive: (s, frame) => this.receive(s, frame),
    currentClosed: (s, hadOpened) => {
      if (!this.isDraining(s) && hadOpened && this.isActive()) this.startRecovery(NOT_CONNECTED);
    },
    log: (line) => this.log(line),
  };

  // ---- receiving -----------------------------------------------------------------------------

  private receive(s: StreamRecord, frame: DecodedFrame): void {
    if (frame.kind === "undecodable") {
      this.log("undecodable frame ignored");
      return;
    }
    if (frame.kind === "serverError") {
      this.log(`server error ${frame.error.code} ${frame.error.type}`);
      if (!this.isDraining(s) && this.isActive()) this.startRecovery(serverErrorRecord(frame.error));
      return;
    }
    const response = frame.response;
    this.audio.responseArrived(response.totalAudioProcMs);
    this.pairTimes.noteResponse(response);
    const { completed, draft } = this.assembler.process(response);
    if (completed.length > 0) this.emitRows(completed);
    const open = openTextOf(draft);
    this.events.draft(open.original === "" && open.translation === "" ? null : draft);
    this.stable.afterResponse(this.generation, open, completed.length > 0);
    if (completed.length > 0) this.driver.nudge();
  }

  /** Closes the open utterance and sends it out, then clears the lane's draft. */
  private flushOut(includingProvisional: boolean): void {
    if (includingProvisional) this.pairTimes.promoteProvisional();
    const pair = this.assembler.flush({ includingProvisional });
    if (pair) this.emitRows([pair]);
    this.events.draft(null);
  }

  /** Rows with the capture time of their audio, while the stream they came from is current. */
  private emitRows(pairs: readonly CompletedPair[]): void {
    const spans = pairs.map((pair): AudioSpan | null => {
      const span = this.pairTimes.spanOf(pair);
      const startAt = span && this.audio.streamTimeAt(span.startMs);
      const endAt = span && this.audio.streamTimeAt(span.endMs);
      return startAt == null || endAt == null ? null : { startAt, endAt };
    });
    this.events.rows(pairs, spans);
  }

  // ---- recovery ------------------------------------------------------------------------------

  private startRecovery(error: EngineError): void {
    this.recover(error).catch((err: unknown) => this.log(`recovery failed: ${describeError(err)}`));
  }

  private async recover(error: EngineError): Promise<void> {
    if (!this.canTurn()) return;
    this.phase = RECOVERING;
    const advice = classifyFailure(error);
    if (advice.kind === "giveUp") {
      this.fail(advice.message);
      return;
    }
    if (isLeaseEnd(error) && (await this.renewLease())) return;
    await this.reconnect();
  }

  /** True when renewal worked or ended the engine; false sends recovery down the outage path. */
  private async renewLease(): Promise<boolean> {
    this.log("lease ended; renewing");
    this.cancelTimers();
    this.flushOut(true);
    const prior = this.assembler.priorTranscript();
    this.audio.startHold();
    const result = await this.connect(null, prior);
    if (!this.isActive()) return true;
    if (!result.ok) {
      this.audio.dropHold();
      const advice = classifyFailure(result.error);
      if (advice.kind === "giveUp") {
        this.fail(advice.message);
        return true;
      }
      this.log("lease renewal failed; outage path");
      return false;
    }
    const heldMs = this.audio.replay(this.stream);
    this.phase = LIVE;
    this.log(`lease renewed; replayed ${heldMs} ms`);
    return true;
  }

  private async reconnect(): Promise<void> {
    this.audio.dropHold();
    this.cancelTimers();
    this.retireCurrent();
    this.events.draft(null);
    const max = RECONNECT_DELAYS_MS.length;
    for (let n = 1; n <= max; n++) {
      if (!this.isActive()) return;
      this.report({ kind: "reconnecting", attempt: n, maxAttempts: max });
      await this.waits.wait(RECONNECT_DELAYS_MS[n - 1] ?? 0).done;
      if (!this.isActive()) return;
      const result = await this.connect(null, null);
      if (result.ok) {
        if (!this.isActive()) return;
        this.phase = LIVE;
        this.report({ kind: "reconnected" });
        return;
      }
      if (!this.isActive()) return;
      const advice = classifyFailure(result.error);
      if (advice.kind === "giveUp") {
        this.fail(advice.message);
        return;
      }
      this.log(`reconnect ${n}/${max} failed`);
    }
    this.fail(null);
  }

  private fail(advice: UserMessage | null): void {
    if (!this.isRunning()) return;
    this.audio.dropHold();
    this.rotation.stopped();
    this.cancelTimers();
    this.waits.cancelAll();
    this.flushOut(false);
    this.end();
    this.report({ kind: "failed", advice });
  }

  private cancelTimers(): void {
    this.streamTimers.cancel();
    this.stable.reset();
    this.driver.cancel();
  }

  /** Common end of stop and failure: nothing of the engine stays armed or open. */
  private end(): void {
    this.cancelTimers();
    this.waits.cancelAll();
    this.phase = ENDED;
    this.retireCurrent();
    for (const s of [...this.pending]) s.retire();
    this.pending.clear();
  }

  /** Running and not stopping. */
  private isActive(): boolean {
    return this.isRunning() && this.phase.kind !== "stopping";
  }

  /** Active and not recovering: the watchdog, recovery and rotation turns may act. */
  private canTurn(): boolean {
    return this.isActive() && this.phase.kind !== "recovering";
  }

  private isDraining(s: StreamRecord): boolean {
    return this.phase.kind === "draining" && this.phase.stream === s;
  }

  private report(status: EngineStatus): void {
    this.lastStatus = status;
    this.events.status(status);
  }

  private log(line: string): void {
    this.events.log(line);
  }

  // ---- rotation (lane-rotation.ts) ----------------------------------------------------------

  private rotatingLane(): RotatingLane {
    return {
      planner: this.rotation,
      timers: this.timers,
      waits: this.waits,
      audio: this.audio,
      pending: this.pending,
      stream: () => this.stream,
      generation: () => this.generation,
      isActive: () => this.isActive(),
      canTurn: () => this.canTurn(),
      sentenceCutReplayFromMs: () => this.assembler.sentenceCutReplayFromMs(),
      hasOpenText: () => this.assembler.hasOpenText(),
      priorTranscript: () => this.assembler.priorTranscript(),
      log: (line) => this.log(line),
      mintKey: (successorOf) => this.mintKey(successorOf),
      open: (key, prior, withBacklog) => this.open(key, prior, withBacklog),
      releaseText: (includingProvisional) => {
        this.stable.reset();
        this.flushOut(includingProvisional);
      },
      startDraining: (old) => {
        this.phase = { kind: "draining", stream: old };
        this.streamTimers.cancelWatchdog();
      },
      drained: (old) => {
        if (this.isDraining(old)) this.phase = LIVE;
      },
      takeOver: (successor, leaseSeconds) => this.takeOver(successor, leaseSeconds),
    };
  }

  /** Retires the old stream, installs the successor and replays the hold; answers the held time. */
  private takeOver(successor: StreamRecord, leaseSeconds: number | null): number {
    const retiredGeneration = this.generation;
    this.cancelTimers();
    this.retireCurrent();
    this.install(successor);
    const heldMs = this.audio.replay(this.stream);
    this.phase = LIVE;
    this.streamTimers.start(this.generation);
    this.rotation.swapCompleted(retiredGeneration, this.generation, leaseSeconds);
    this.driver.start();
    // A successor that died during the drain cannot report its close any more.
    if (!successor.open && this.stream === successor) this.startRecovery(NOT_CONNECTED);
    return heldMs;
  }
}

function openTextOf(draft: TranscriptDraft): { original: string; translation: string } {
  return {
    original: trimSpace(draft.finalizedOriginal + draft.provisionalOriginal),
    translation: trimSpace(draft.finalizedTranslation + draft.provisionalTranslation),
  };
}
