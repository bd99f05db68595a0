// The one listening session: lanes by source, a capture and a lane engine per lane, frames and
// capture events, the session view, switching while listening, the idle stop and the endings
// with exactly one notice. Every callback that can outlive a moment checks the generation or
// whether its run is still part of the session.
import type { CaptureEvent, StartOptions } from "../shell/capture";
import { addNotice, dismissNotices, type Notice } from "../shell/notices";
import type { AppState, AppStore, CaptionRow, Lane } from "../shell/state";
import type { TimerHandle, Timers } from "../shell/timers";
import { adviceNotice } from "./classify";
import { mintWithRetry, speechKeyFrom, type KeyResult, type MintRequest, type SpeechKey } from "./keys";
import { rms, SPEECH_RMS_THRESHOLD } from "./audio-blocks";
import type { OpenSocket } from "./socket";
import { appendRows, applyDraft, worthARow } from "./rows";
import type { CompletedPair, TranscriptDraft } from "./transcript";
import { LaneEngine, type AudioSpan, type EngineStatus } from "./lane";
import { LaneCapture, type StartCapture } from "./lane-capture";
import { captureEndNotice, NOTICES, sameView, sessionViewOf } from "./session-view";
import { describeError } from "./lane-types";
import type { Result } from "./result";
import {
  audioPathChanged,
  captureOptionsFor,
  configText,
  lanesFor,
  readConfig,
  recipeFor,
  sameConfig,
  sceneFor,
  type Scene,
  type SessionConfig,
} from "./session-config";

export type { StartCapture };

export interface SessionControllerDeps {
  readonly store: AppStore;
  readonly cloud: { mintKey(request: MintRequest): Promise<KeyResult> };
  readonly startCapture: StartCapture;
  readonly openSocket: OpenSocket;
  readonly timers: Timers;
  readonly log: (line: string) => void;
  readonly onRows?: (rows: readonly CaptionRow[]) => void;
  /** Keeps the whole session's rows with the capture time of their speech. */
  readonly transcript?: SessionTranscriptSink;
  readonly echoGate?: () => boolean;
  readonly onEnded: () => void;
  readonly displayTranslation?: (text: string) => string;
  readonly endpoint: string;
}

export interface SessionTranscriptSink {
  /** A session starts (timer clock); the last one's rows are forgotten. */
  begin(startedAt: number): void;
  add(row: CaptionRow, span: AudioSpan | null, now: number): void;
}

export type ChoosePatch = Partial<Pick<AppState, "source" | "target" | "spoken" | "forceEndpointLoopback" | "microphoneId">>;

const TICK_MS = 1000;
const IDLE_STOP_MS = 900_000;
const DEAD_MIC_MS = 8000;
const NOTICE_DISMISS_MS = 6000;
/** Capture reopenings after a device change or a device (or the sound server) going away, per minute. */
const MAX_REOPENS = 3;
const REOPEN_WINDOW_MS = 60_000;

/** One lane of the running session. */
class LaneRun {
  status: EngineStatus = { kind: "connecting" };
  backend: string | null = null;
  /** When the capture was reopened, within the last minute. */
  reopenedAt: number[] = [];
  zerosSince: number | null = null;
  engine!: LaneEngine;
  capture!: LaneCapture;

  constructor(
    readonly lane: Lane,
    readonly options: StartOptions,
    readonly generation: number,
  ) {}
}

export class SessionController {
  private generation = 0;
  private runs: readonly LaneRun[] = [];
  private active = false;
  private startedAt = 0;
  private lastTextAt = 0;
  private heardAudio = false;
  private rowSeq = 0;
  private readonly micFallbackNoticed = new Set<string>();
  private config: SessionConfig | null = null;
  private switching: Promise<void> = Promise.resolve();
  private ticker: TimerHandle | null = null;
  private reconnectedTimer: TimerHandle | null = null;
  private switchedTimer: TimerHandle | null = null;
  /** The teardown in progress, so a new start waits for the old session to settle. */
  private ending: Promise<void> | null = null;

  constructor(private readonly deps: SessionControllerDeps) {}

  isActive(): boolean {
    return this.active;
  }

  async start(): Promise<void> {
    if (this.active) return;
    if (this.ending) await this.ending;
    if (this.active) return;
    const { store, timers } = this.deps;
    const config = readConfig(store.get());
    if (!config) {
      addNotice(store, NOTICES.chooseFirst);
      return;
    }
    this.active = true;
    const g = ++this.generation;
    dismissNotices(store, "session", "reconnected", "deadMic", "idle", "switched");
    store.update({ session: { kind: "starting" }, drafts: [] });
    this.config = config;
    this.startedAt = this.lastTextAt = timers.now();
    this.deps.transcript?.begin(this.startedAt);
    this.heardAudio = false;
    this.runs = this.buildRuns(config, g);
    this.startTicker(g);
    await Promise.all(this.runs.map((run) => this.launch(run, g)));
  }

  async stop(): Promise<void> {
    if (!this.active) {
      if (this.ending) await this.ending;
      return;
    }
    await this.teardown();
    this.deps.onEnded();
  }

  /** Writes the choice at once; while listening, queues a switch behind any running one. */
  choose(patch: ChoosePatch): Promise<void> {
    this.deps.store.update(patch);
    if (!this.active) return Promise.resolve();
    const next = this.switching.then(() => this.switchNow()).catch((err: unknown) => this.deps.log(`switch failed: ${describeError(err)}`));
    this.switching = next;
    return next;
  }

  // ---- runs ----------------------------------------------------------------------------------

  private buildRuns(config: SessionConfig, g: number): LaneRun[] {
    const recipe = recipeFor(config);
    const scene = sceneFor(config.source);
    return lanesFor(config.source).map((lane) => {
      const run = new LaneRun(lane, captureOptionsFor(lane, config), g);
      run.capture = new LaneCapture(lane, run.options, this.deps.startCapture, {
        frame: (samples) => this.frameArrived(run, samples),
        event: (event) => this.captureEvent(run, g, event),
      });
      run.engine = new LaneEngine({
        recipe,
        pace: recipe.pace,
        timers: this.deps.timers,
        openSocket: this.deps.openSocket,
        endpoint: this.deps.endpoint,
        mint: this.mintFor(g, scene),
        events: {
          rows: (pairs, spans) => this.rowsArrived(lane, pairs, spans),
          draft: (draft) => this.draftArrived(lane, draft),
          status: (status) => this.statusChanged(run, status),
          log: (line) => this.deps.log(`[${lane}] ${line}`),
        },
      });
      return run;
    });
  }

  private mintFor(g: number, scene: Scene) {
    return async (successorOf: string | null): Promise<Result<SpeechKey>> => {
      const request: MintRequest = successorOf ? { scene, successorOf } : { scene };
      const result = await mintWithRetry(
        () => this.deps.cloud.mintKey(request),
        (ms: number) => new Promise<void>((resolve) => this.deps.timers.after(ms, resolve)),
        () => this.active && this.generation === g,
      );
      return result.ok ? { ok: true, value: speechKeyFrom(result.value) } : { ok: false, error: result.error };
    };
  }

  private isPart(run: LaneRun): boolean {
    return this.runs.includes(run);
  }

  private async launch(run: LaneRun, g: number): Promise<void> {
    await Promise.all([this.openCapture(run, g), run.engine.start()]);
  }

  private async openCapture(run: LaneRun, g: number): Promise<void> {
    try {
      await run.capture.open(() => this.generation === g && this.isPart(run));
    } catch (err) {
      if (this.generation === g) {
        this.deps.log(`[${run.lane}] capture failed to start: ${describeError(err)}`);
        await this.failWith(NOTICES.audioFailed);
      }
    }
  }

  // ---- frames and capture events -------------------------------------------------------------

  private frameArrived(run: LaneRun, samples: Int16Array): void {
    if (!this.isPart(run)) return;
    const gated = (run.backend === "microphone" || run.backend === "endpoint_loopback") && this.deps.echoGate?.() === true;
    run.engine.feed(gated ? new Int16Array(samples.length) : samples);
    if (run.lane === "microphone") {
      if (samples.every((s) => s === 0)) {
        run.zerosSince ??= this.deps.timers.now();
      } else if (run.zerosSince !== null) {
        run.zerosSince = null;
        dismissNotices(this.deps.store, "deadMic");
      }
    }
    if (!this.heardAudio && rms(samples) >= SPEECH_RMS_THRESHOLD) {
      this.heardAudio = true;
      this.refreshView();
    }
  }

  private captureEvent(run: LaneRun, g: number, event: CaptureEvent): void {
    if (g !== this.generation || run.generation !== g || !this.isPart(run)) return;
    const { store, log } = this.deps;
    if (event.kind === "started") {
      run.backend = event.backend;
      let line = `[${run.lane}] capture ${event.backend}`;
      if (event.device) line += ` "${event.device}"`;
      if (event.fallback_reason) line += ` (fallback: ${event.fallback_reason})`;
      log(line);
      const id = run.options.microphoneId;
      if (id && event.fallback_reason?.startsWith("chosen microphone unavailable") && !this.micFallbackNoticed.has(id)) {
        this.micFallbackNoticed.add(id);
        addNotice(store, {
          id: "micFallback",
          level: "info",
          key: "notice.micFallback",
          params: { device: event.device ?? "" },
        });
      }
      return;
    }
    log(`[${run.lane}] capture ended: ${event.reason}${event.detail ? ` (${event.detail})` : ""}`);
    run.backend = null;
    switch (event.reason) {
      case "default_device_changed":
      case "device_invalidated": {
        const now = this.deps.timers.now();
        run.reopenedAt = run.reopenedAt.filter((at) => now - at < REOPEN_WINDOW_MS);
        if (run.reopenedAt.length < MAX_REOPENS) {
          run.reopenedAt.push(now);
          run.zerosSince = null;
          void this.openCapture(run, g);
        } else {
          void this.failWith(NOTICES.audioFailed);
        }
        return;
      }
      default:
        void this.failWith(captureEndNotice(run.lane, event.reason));
    }
  }

  // ---- engine output -------------------------------------------------------------------------

  private rowsArrived(lane: Lane, pairs: readonly CompletedPair[], spans: readonly (AudioSpan | null)[]): void {
    const added = appendRows(this.deps.store, lane, pairs, () => `r${++this.rowSeq}`, this.display);
    if (added.length === 0) return;
    this.lastTextAt = this.deps.timers.now();
    const kept = pairs.flatMap((pair, i) => (worthARow(pair) ? [spans[i] ?? null] : []));
    added.forEach((row, i) => this.deps.transcript?.add(row, kept[i] ?? null, this.lastTextAt));
    this.deps.onRows?.(added);
  }

  private draftArrived(lane: Lane, draft: TranscriptDraft | null): void {
    if (draft) this.lastTextAt = this.deps.timers.now();
    applyDraft(this.deps.store, lane, draft, this.display);
  }

  private readonly display = (text: string): string => this.deps.displayTranslation?.(text) ?? text;

  private statusChanged(run: LaneRun, status: EngineStatus): void {
    if (!this.isPart(run)) return;
    run.status = status;
    const { store, timers } = this.deps;
    switch (status.kind) {
      case "failed":
        void this.failWith(adviceNotice("session", status.advice));
        return;
      case "reconnecting":
        dismissNotices(store, "reconnected");
        break;
      case "reconnected":
        addNotice(store, NOTICES.reconnected);
        this.reconnectedTimer?.cancel();
        this.reconnectedTimer = timers.after(NOTICE_DISMISS_MS, () => {
          this.reconnectedTimer = null;
          dismissNotices(store, "reconnected");
        });
        break;
    }
    this.refreshView();
  }

  private refreshView(): void {
    if (!this.active || this.runs.length === 0) return;
    const view = sessionViewOf(
      this.runs.map((r) => r.status),
      this.startedAt,
      this.heardAudio,
    );
    // An unchanged view keeps its identity, so views selecting it do not re-render.
    if (sameView(this.deps.store.get().session, view)) return;
    this.deps.store.update({ session: view });
  }

  // ---- switching -----------------------------------------------------------------------------

  private async switchNow(): Promise<void> {
    const { store, timers, log } = this.deps;
    const old = this.config;
    const next = readConfig(store.get());
    if (!this.active || !old || !next || sameConfig(old, next)) return;
    const pathChanged = audioPathChanged(old, next);
    log(`switch while listening: ${configText(old)} \u21D2 ${configText(next)}`);
    const g = ++this.generation;
    this.cancelTicker();
    const oldRuns = this.runs;
    this.runs = [];
    this.config = next;
    dismissNotices(store, "deadMic", "switched", "reconnected");
    store.update({ session: { kind: "starting" } });
    await Promise.all(oldRuns.map((run) => run.capture.stop()));
    await Promise.all(oldRuns.map((run) => run.engine.stop({ drain: false })));
    if (!this.active || this.generation !== g) return;
    if (pathChanged) this.heardAudio = false;
    this.lastTextAt = timers.now();
    this.runs = this.buildRuns(next, g);
    this.startTicker(g);
    await Promise.all(this.runs.map((run) => this.launch(run, g)));
    if (!this.active || this.generation !== g) return;
    if (this.runs.length === 0 || !this.runs.every((r) => r.status.kind === "live")) return;
    addNotice(store, pathChanged ? { id: "switched", level: "info", key: `notice.switchedTo.${next.source}` } : NOTICES.switchedLanguage);
    this.switchedTimer?.cancel();
    this.switchedTimer = timers.after(NOTICE_DISMISS_MS, () => {
      this.switchedTimer = null;
      dismissNotices(store, "switched");
    });
  }

  // ---- ticker --------------------------------------------------------------------------------

  private startTicker(g: number): void {
    this.cancelTicker();
    this.ticker = this.deps.timers.after(TICK_MS, () => this.tick(g));
  }

  private cancelTicker(): void {
    this.ticker?.cancel();
    this.ticker = null;
  }

  private tick(g: number): void {
    this.ticker = null;
    if (!this.active || this.generation !== g) return;
    const { store, timers, log } = this.deps;
    const now = timers.now();
    const idleMs = now - this.lastTextAt;
    if (idleMs >= IDLE_STOP_MS) {
      log(`idle for ${Math.round(idleMs / 60_000)} min; stopping`);
      void this.stop().then(() => addNotice(store, NOTICES.idle));
      return;
    }
    const mic = this.runs.find((r) => r.lane === "microphone");
    if (mic?.zerosSince != null && now - mic.zerosSince >= DEAD_MIC_MS && !store.get().notices.some((n) => n.id === "deadMic")) {
      log("[microphone] only digital silence");
      addNotice(store, NOTICES.deadMic);
    }
    this.ticker = timers.after(TICK_MS, () => this.tick(g));
  }

  // ---- ending --------------------------------------------------------------------------------

  private teardown(): Promise<void> {
    const { store } = this.deps;
    this.active = false;
    const g = ++this.generation;
    this.cancelTicker();
    const oldRuns = this.runs;
    this.runs = [];
    store.update({ session: { kind: "stopping" } });
    dismissNotices(store, "deadMic");
    const done = (async () => {
      await Promise.all(oldRuns.map((run) => run.capture.stop()));
      await Promise.all(oldRuns.map((run) => run.engine.stop({ drain: true })));
      if (this.generation === g) {
        this.config = null;
        store.update({ session: { kind: "idle" }, drafts: [] });
      }
    })();
    this.ending = done;
    void done.finally(() => {
      if (this.ending === done) this.ending = null;
    });
    return done;
  }

  /** Ends the session with one notice; a session that already ended drops it. */
  private async failWith(notice: Notice): Promise<void> {
    if (!this.active) return;
    await this.teardown();
    addNotice(this.deps.store, notice);
    this.deps.onEnded();
  }
}
