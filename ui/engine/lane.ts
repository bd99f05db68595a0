// One capture lane carried to the speech service for a whole session: start with the handshake
// hold, feeding, receiving, the keepalive and stall watchdog, stop with or without drain, and
// recovery (lease renewal, outage reconnection, giving up). Rotation (rotation-procedures.ts)
// works through the host record this engine hands it.
import type { TimerHandle, Timers } from "../shell/timers";
import { classifyFailure, isLeaseEnd, type UserMessage } from "./classify";
import type { SpeechKey } from "./keys";
import { describeError, type EngineError, type Outcome } from "./lane-types";
import { LaneAudio } from "./lane-audio";
import { WATCHDOG_INTERVAL_MS } from "./lane-audio";
import type { OpenSocket, RawFrame } from "./socket";
import { startMessage, type SessionRecipe } from "./start-message";
import { decodeFrame, KEEPALIVE_INTERVAL_MS, NOT_CONNECTED, serverErrorRecord } from "./wire";
import { RotationPlanner, type RotationConditions } from "./rotation";
import { RotationDriver, type RotationHost } from "./rotation-procedures";
import { StableRelease } from "./stable-release";
import { trimSpace } from "./text";
import { TranscriptAssembler, type CompletedPair, type TranscriptDraft } from "./transcript";
import { openStream, StreamRecord, type StreamOwner } from "./stream";

export { AudioHold } from "./audio-hold";

export type EngineStatus =
  | { readonly kind: "connecting" }
  | { readonly kind: "live" }
  | { readonly kind: "reconnecting"; readonly attempt: number; readonly maxAttempts: number }
  | { readonly kind: "reconnected" }
  | { readonly kind: "stopped" }
  | { readonly kind: "failed"; readonly advice: UserMessage | null };

export interface LaneEvents {
  rows(pairs: readonly CompletedPair[]): void;
  draft(draft: TranscriptDraft | null): void;
  status(status: EngineStatus): void;
  log(line: string): void;
}

export interface LaneEngineDeps {
  readonly recipe: SessionRecipe;
  readonly pace: string;
  readonly timers: Timers;
  readonly openSocket: OpenSocket;
  /** The speech-to-text WebSocket address; configuration, never a built-in. */
  readonly endpoint: string;
  /** Obtains a key; `successorOf` names the session a rotation key will succeed. */
  readonly mint: (successorOf: string | null) => Promise<Outcome<SpeechKey>>;
  readonly events: LaneEvents;
}


const STOP_DRAIN_MS = 1_500;
const RECONNECT_DELAYS_MS = [400, 1000, 2000, 4000] as const;

type ConnectResult = { readonly ok: true; readonly key: SpeechKey } | { readonly ok: false; readonly error: EngineError };

/** A pending wait the engine can cut short when it ends. */
export interface Wait {
  readonly done: Promise<void>;
  cancel(): void;
}

export class LaneEngine {
  private readonly deps: LaneEngineDeps;
  private readonly events: LaneEvents;
  private readonly timers: Timers;
  private readonly url: string;

  private generation = 0;
  private stream: StreamRecord | null = null;
  private running = false;
  private stopping = false;
  private feeding = false;
  private recovering = false;
  private draining: StreamRecord | null = null;
  private finished = false;
  private stopDone: Promise<void> | null = null;
  private lastStatus: EngineStatus = { kind: "stopped" };
  readonly rotation = new RotationPlanner<SpeechKey>();
  private readonly driver: RotationDriver;
  private readonly stable: StableRelease<CompletedPair>;
  private assembler = new TranscriptAssembler();
  private readonly audio: LaneAudio;

  private keepaliveTimer: TimerHandle | null = null;
  private watchdogTimer: TimerHandle | null = null;
  private readonly waits = new Set<{ cancel(): void }>();
  /** Successor streams opened by rotation and not yet installed or retired. */
  private readonly pending = new Set<StreamRecord>();

  constructor(deps: LaneEngineDeps) {
    this.deps = deps;
    this.events = deps.events;
    this.timers = deps.timers;
    this.url = deps.endpoint;
    this.audio = new LaneAudio(deps.timers);
    this.stable = new StableRelease<CompletedPair>({
      timers: this.timers,
      isCurrent: (g) => this.running && this.stream !== null && this.stream.generation === g,
      tryRelease: (force) => this.assembler.releaseStablePair({ force }),
      emit: (pair) => {
        this.events.rows([pair]);
        this.events.draft(null);
        this.driver.nudge();
      },
      quietFacts: () => this.audio,
    });
    this.driver = new RotationDriver(this.rotationHost());
  }

  isRunning(): boolean {
    return this.running;
  }

  /** The latest status reported. */
  get status(): EngineStatus {
    return this.lastStatus;
  }

  /** Completes when the first stream is live, or when a failed start has finished recovering. */
  async start(): Promise<void> {
    if (this.running || this.finished) return;
    this.running = true;
    this.stopping = false;
    this.report({ kind: "connecting" });
    this.audio.startHold();
    const result = await this.connect(null, null);
    if (result.ok) {
      if (!this.isActive()) return;
      const replayedMs = this.audio.replay(this.stream);
      this.feeding = true;
      this.report({ kind: "live" });
      if (replayedMs > 0) this.log(`replayed ${replayedMs} ms from the handshake`);
      return;
    }
    this.audio.dropHold();
    if (this.isActive()) await this.recover(result.error);
  }

  feed(samples: Int16Array): void {
    if (!this.running) return;
    for (const block of this.audio.blocks(samples)) {
      if (this.audio.hold) this.audio.hold.append(block);
      else if (this.feeding) this.audio.send(this.stream, block);
    }
  }

  stop(options: { drain?: boolean } = {}): Promise<void> {
    if (this.stopDone) return this.stopDone;
    if (!this.running) return Promise.resolve();
    this.stopDone = this.runStop(options.drain !== false);
    return this.stopDone;
  }

  private async runStop(drain: boolean): Promise<void> {
    this.stopping = true;
    this.feeding = false;
    this.audio.dropHold();
    this.rotation.stopped();
    this.cancelTimers();
    this.cancelWaits();
    const s = this.stream;
    if (s && s.open && drain) {
      s.sendEndOfAudio();
      await this.waitFor(s.ended, STOP_DRAIN_MS);
    }
    this.flushOut(false);
    this.end();
    this.report({ kind: "stopped" });
  }

  // ---- connecting and installing -------------------------------------------------------------

  private async connect(predecessor: string | null, prior: string | null): Promise<ConnectResult> {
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
    this.startStreamTimers();
    this.rotation.streamStarted(this.generation, key.leaseSeconds);
    this.driver.start();
    return { ok: true, key };
  }

  private async mintKey(predecessor: string | null): Promise<Outcome<SpeechKey>> {
    try {
      return await this.deps.mint(predecessor);
    } catch (err) {
      // The controller's mint reports failures as outcomes; anything thrown is unexpected.
      this.log(`key request failed: ${describeError(err)}`);
      return { ok: false, error: isEngineError(err) ? err : { domain: "engine", kind: "unexpected" } };
    }
  }

  private open(key: SpeechKey, prior: string | null, withBacklog: boolean): StreamRecord {
    return openStream({
      openSocket: this.deps.openSocket,
      url: this.url,
      key,
      prior,
      startedAt: this.timers.now(),
      withBacklog,
      owner: this.streamOwner,
    });
  }

  private install(s: StreamRecord): void {
    this.generation += 1;
    s.generation = this.generation;
    this.assembler = new TranscriptAssembler();
    this.stable.reset();
    this.audio.resetCounters();
    this.pending.delete(s);
    this.stream = s;
    for (const frame of s.takeBacklog()) {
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
      if (this.draining !== s && hadOpened && this.isActive()) this.startRecovery(NOT_CONNECTED);
    },
    log: (line) => this.log(line),
  };

  // ---- receiving -----------------------------------------------------------------------------

  private receive(s: StreamRecord, frame: RawFrame): void {
    const decoded = decodeFrame(frame);
    if (decoded.kind === "undecodable") {
      this.log("undecodable frame ignored");
      return;
    }
    if (decoded.kind === "serverError") {
      this.log(`server error ${decoded.error.code} ${decoded.error.type}`);
      if (s.endReason === null) s.endReason = decoded.receiveEndReason;
      s.markEnded();
      if (this.draining === s) return;
      if (this.isActive()) this.startRecovery(serverErrorRecord(decoded.error));
      return;
    }
    const response = decoded.response;
    this.audio.responseArrived(response.totalAudioProcMs);
    const { completed, draft } = this.assembler.process(response);
    if (completed.length > 0) this.events.rows(completed);
    const open = openTextOf(draft);
    this.events.draft(open.original === "" && open.translation === "" ? null : draft);
    this.stable.afterResponse(this.generation, open, completed.length > 0);
    if (decoded.finished) s.markEnded();
    if (completed.length > 0) this.driver.nudge();
  }

  /** Closes the open utterance and sends it out, then clears the lane's draft. */
  private flushOut(includingProvisional: boolean): void {
    const pair = this.assembler.flush({ includingProvisional });
    if (pair) this.events.rows([pair]);
    this.events.draft(null);
  }

  // ---- timers --------------------------------------------------------------------------------

  private startStreamTimers(): void {
    this.cancelTimers();
    const g = this.generation;
    this.armKeepalive(g);
    this.armWatchdog(g);
  }

  private cancelTimers(): void {
    this.keepaliveTimer?.cancel();
    this.keepaliveTimer = null;
    this.cancelWatchdog();
    this.stable.reset();
    this.driver.cancel();
  }

  private cancelWatchdog(): void {
    this.watchdogTimer?.cancel();
    this.watchdogTimer = null;
  }

  private armKeepalive(g: number): void {
    this.keepaliveTimer = this.timers.after(KEEPALIVE_INTERVAL_MS, () => {
      this.keepaliveTimer = null;
      const s = this.stream;
      if (!s || s.generation !== g || !s.open) return;
      s.sendKeepalive();
      this.armKeepalive(g);
    });
  }

  private armWatchdog(g: number): void {
    this.watchdogTimer = this.timers.after(WATCHDOG_INTERVAL_MS, () => {
      this.watchdogTimer = null;
      const s = this.stream;
      if (!s || s.generation !== g || !this.running) return;
      if (this.audio.stalled() && !this.stopping && !this.recovering) {
        this.log(`stream ${g} stalled`);
        this.startRecovery(NOT_CONNECTED);
        return;
      }
      this.armWatchdog(g);
    });
  }

  /** A wait that ends early (resolved) when the engine ends. */
  private wait(ms: number): Wait {
    let resolveDone: () => void = () => {};
    const done = new Promise<void>((resolve) => (resolveDone = resolve));
    const entry = {
      cancel: () => {
        handle.cancel();
        this.waits.delete(entry);
        resolveDone();
      },
    };
    const handle = this.timers.after(ms, () => entry.cancel());
    this.waits.add(entry);
    return { done, cancel: entry.cancel };
  }

  private async waitFor(promise: Promise<unknown>, boundMs: number): Promise<void> {
    const bound = this.wait(boundMs);
    await Promise.race([promise, bound.done]);
    bound.cancel();
  }

  private cancelWaits(): void {
    for (const w of [...this.waits]) w.cancel();
  }

  // ---- recovery ------------------------------------------------------------------------------

  private startRecovery(error: EngineError): void {
    this.recover(error).catch((err: unknown) => this.log(`recovery failed: ${describeError(err)}`));
  }

  private async recover(error: EngineError): Promise<void> {
    if (this.recovering || !this.isActive()) return;
    this.recovering = true;
    try {
      const advice = classifyFailure(error);
      if (advice.kind === "giveUp") {
        this.fail(advice.message);
        return;
      }
      if (isLeaseEnd(error) && (await this.renewLease())) return;
      await this.reconnect();
    } finally {
      this.recovering = false;
    }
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
    this.feeding = true;
    this.log(`lease renewed; replayed ${heldMs} ms`);
    return true;
  }

  private async reconnect(): Promise<void> {
    this.feeding = false;
    this.audio.dropHold();
    this.cancelTimers();
    this.retireCurrent();
    this.events.draft(null);
    const max = RECONNECT_DELAYS_MS.length;
    for (let n = 1; n <= max; n++) {
      if (!this.isActive()) return;
      this.report({ kind: "reconnecting", attempt: n, maxAttempts: max });
      await this.wait(RECONNECT_DELAYS_MS[n - 1] ?? 0).done;
      if (!this.isActive()) return;
      const result = await this.connect(null, null);
      if (result.ok) {
        if (!this.isActive()) return;
        this.feeding = true;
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
    if (!this.running) return;
    this.feeding = false;
    this.audio.dropHold();
    this.rotation.stopped();
    this.cancelTimers();
    this.cancelWaits();
    this.flushOut(false);
    this.end();
    this.report({ kind: "failed", advice });
  }

  /** Common end of stop and failure: nothing of the engine stays armed or open. */
  private end(): void {
    this.cancelTimers();
    this.cancelWaits();
    this.running = false;
    this.finished = true;
    this.retireCurrent();
    for (const s of [...this.pending]) s.retire();
    this.pending.clear();
  }

  private isActive(): boolean {
    return this.running && !this.stopping;
  }

  private report(status: EngineStatus): void {
    this.lastStatus = status;
    this.events.status(status);
  }

  private log(line: string): void {
    this.events.log(line);
  }

  // ---- rotation ------------------------------------------------------------------------------

  private conditions(): RotationConditions {
    const audio = this.audio;
    const point = audio.hold ? null : this.assembler.sentenceCutReplayFromMs();
    return {
      secondsSinceLocalSpeech: audio.secondsSinceLocalSpeech(),
      hasOpenText: this.assembler.hasOpenText(),
      sentAudioMs: audio.sentAudioMs,
      processedAudioMs: audio.processedAudioMs,
      sentenceCutReplayMs: point === null ? null : audio.sentAudioMs - point,
    };
  }

  private rotationHost(): RotationHost {
    return {
      planner: this.rotation,
      timers: this.timers,
      log: (line) => this.log(line),
      current: () => this.stream,
      generation: () => this.generation,
      isRunning: () => this.isActive(),
      canTurn: () => this.isActive() && !this.recovering,
      conditions: () => this.conditions(),
      mint: (successorOf) => this.mintKey(successorOf),
      givesUp: (error) => classifyFailure(error).kind === "giveUp",
      openSuccessor: (key) => {
        const s = this.open(key, this.assembler.priorTranscript(), true);
        if (!s.retired) this.pending.add(s);
        return s;
      },
      retireSuccessor: (s) => {
        this.pending.delete(s);
        s.retire();
      },
      wait: (ms) => this.wait(ms),
      sentAudioMs: () => this.audio.sentAudioMs,
      replayPoint: () => this.assembler.sentenceCutReplayFromMs(),
      cutAtSentence: (pointMs) => {
        if (!this.audio.holdFrom(pointMs)) return false;
        this.stable.reset();
        this.flushOut(false);
        return true;
      },
      beginDrain: (old) => {
        this.draining = old;
        this.cancelWatchdog();
        if (!this.audio.hold) this.audio.startHold();
      },
      endDrain: () => {
        this.draining = null;
      },
      flushAfterDrain: () => {
        this.stable.reset();
        this.flushOut(true);
      },
      switchTo: (successor, key) => {
        const retiredGeneration = this.generation;
        this.cancelTimers();
        this.retireCurrent();
        this.install(successor);
        const heldMs = this.audio.replay(this.stream);
        this.feeding = true;
        this.startStreamTimers();
        this.rotation.swapCompleted(retiredGeneration, this.generation, key.leaseSeconds);
        this.driver.start();
        // A successor that died during the drain cannot report its close any more.
        if (!successor.open && this.stream === successor) this.startRecovery(NOT_CONNECTED);
        return heldMs;
      },
    };
  }
}

function openTextOf(draft: TranscriptDraft): { original: string; translation: string } {
  return {
    original: trimSpace(draft.finalizedOriginal + draft.provisionalOriginal),
    translation: trimSpace(draft.finalizedTranslation + draft.provisionalTranslation),
  };
}

function isEngineError(value: unknown): value is EngineError {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as { domain?: unknown }).domain === "string" &&
    typeof (value as { kind?: unknown }).kind === "string"
  );
}
