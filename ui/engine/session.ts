// The one listening session: its lane runs (lane-run.ts) fed with frames and capture events
// (capture-events.ts), the session view, switching while listening, the idle stop
// (session-watch.ts) and the endings with exactly one notice. Every callback that can outlive a
// moment checks the generation or whether its run is still part of the session.
import type { CaptureEvent } from "../host/capture";
import { addNotice, dismissNotices, type Notice } from "../state/notices";
import type { AppState, AppStore, CaptionRow } from "../state/state";
import type { TimerHandle, Timers } from "../state/timers";
import { rms, SPEECH_RMS_THRESHOLD } from "./audio-blocks";
import { APP_GONE, captureEventOutcome } from "./capture-events";
import { adviceNotice } from "./classify";
import type { KeyResult, MintRequest } from "./keys";
import type { StartCapture } from "./lane-capture";
import { buildLaneRuns, LaneRun } from "./lane-run";
import type { AudioSpan, EngineStatus } from "./lane-types";
import { describeError } from "./result";
import { appendRows, applyDraft, worthARow } from "./rows";
import { audioPathChanged, configText, readConfig, sameConfig, type SessionConfig } from "./session-config";
import { NOTICES, sameView, sessionViewOf } from "./session-view";
import { SessionWatch } from "./session-watch";
import type { OpenSocket } from "./socket";
import type { CompletedPair, TranscriptDraft } from "./transcript";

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
  /** Converts a translation into `target` for display. */
  readonly displayTranslation?: (text: string, target: string) => string;
  readonly endpoint: string;
  /** The engine recognises English only (see `readConfig`). */
  readonly englishOnly?: boolean;
}

export interface SessionTranscriptSink {
  /** A session starts (timer clock); the last one's rows are forgotten. */
  begin(startedAt: number, conversation: boolean): void;
  add(row: CaptionRow, span: AudioSpan | null, now: number): void;
}

export type ChoosePatch = Partial<
  Pick<
    AppState,
    "source" | "target" | "spoken" | "forceEndpointLoopback" | "microphoneId" | "conversation" | "theirLanguage" | "captureApp"
  >
>;

const NOTICE_DISMISS_MS = 6000;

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
  private readonly watch: SessionWatch;
  private reconnectedTimer: TimerHandle | null = null;
  private switchedTimer: TimerHandle | null = null;
  /** The teardown in progress, so a new start waits for the old session to settle. */
  private ending: Promise<void> | null = null;

  constructor(private readonly deps: SessionControllerDeps) {
    this.watch = new SessionWatch(deps.timers);
  }

  private readConfig(): SessionConfig | null {
    return readConfig(this.deps.store.get(), { englishOnly: this.deps.englishOnly === true });
  }

  isActive(): boolean {
    return this.active;
  }

  async start(): Promise<void> {
    if (this.active) return;
    if (this.ending) await this.ending;
    if (this.active) return;
    const { store, timers } = this.deps;
    const config = this.readConfig();
    if (!config) {
      addNotice(store, NOTICES.chooseFirst);
      return;
    }
    this.active = true;
    const g = ++this.generation;
    dismissNotices(store, "session", "reconnected", "deadMic", "idle", "switched", APP_GONE);
    store.update({ session: { kind: "starting" }, drafts: [] });
    this.config = config;
    this.startedAt = this.lastTextAt = timers.now();
    this.deps.transcript?.begin(this.startedAt, config.conversation !== null);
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
    return buildLaneRuns(config, g, this.deps, () => this.active && this.generation === g, {
      capture: (run) => ({
        frame: (samples) => this.frameArrived(run, samples),
        event: (event) => this.captureEvent(run, g, event),
      }),
      engine: (run) => ({
        rows: (pairs, spans) => this.rowsArrived(run, pairs, spans),
        draft: (draft) => this.draftArrived(run, draft),
        status: (status) => this.statusChanged(run, status),
        log: (line) => this.deps.log(`[${run.lane}] ${line}`),
      }),
    });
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
    if (run.feed(samples, this.deps.echoGate?.() === true, this.deps.timers.now())) dismissNotices(this.deps.store, "deadMic");
    if (!this.heardAudio && rms(samples) >= SPEECH_RMS_THRESHOLD) {
      this.heardAudio = true;
      this.refreshView();
    }
  }

  private captureEvent(run: LaneRun, g: number, event: CaptureEvent): void {
    if (g !== this.generation || run.generation !== g || !this.isPart(run)) return;
    const outcome = captureEventOutcome(run, event, this.micFallbackNoticed, this.deps.log, this.deps.timers.now());
    if (outcome.kind === "running") {
      if (outcome.notice) addNotice(this.deps.store, outcome.notice);
      if (outcome.dismiss) dismissNotices(this.deps.store, outcome.dismiss);
    } else if (outcome.kind === "reopen") {
      void this.openCapture(run, g);
    } else {
      void this.failWith(outcome.notice);
    }
  }

  // ---- engine output -------------------------------------------------------------------------

  private rowsArrived(run: LaneRun, pairs: readonly CompletedPair[], spans: readonly (AudioSpan | null)[]): void {
    const added = appendRows(this.deps.store, run.lane, run.target, pairs, () => `r${++this.rowSeq}`, this.displayFor(run.target));
    if (added.length === 0) return;
    this.lastTextAt = this.deps.timers.now();
    const kept = pairs.flatMap((pair, i) => (worthARow(pair) ? [spans[i] ?? null] : []));
    added.forEach((row, i) => this.deps.transcript?.add(row, kept[i] ?? null, this.lastTextAt));
    this.deps.onRows?.(added);
  }

  private draftArrived(run: LaneRun, draft: TranscriptDraft | null): void {
    if (draft) this.lastTextAt = this.deps.timers.now();
    applyDraft(this.deps.store, run.lane, draft, this.displayFor(run.target));
  }

  private displayFor(target: string): (text: string) => string {
    const convert = this.deps.displayTranslation;
    return convert ? (text) => convert(text, target) : (text) => text;
  }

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
    const next = this.readConfig();
    if (!this.active || !old || !next || sameConfig(old, next)) return;
    const pathChanged = audioPathChanged(old, next);
    log(`switch while listening: ${configText(old)} \u21D2 ${configText(next)}`);
    const g = ++this.generation;
    this.watch.cancel();
    const oldRuns = this.runs;
    this.runs = [];
    this.config = next;
    dismissNotices(store, "deadMic", "switched", "reconnected", APP_GONE);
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

  // ---- idle stop and silent microphone ------------------------------------------------------

  private startTicker(g: number): void {
    const { store, log } = this.deps;
    this.watch.start(
      {
        lastTextAt: () => this.lastTextAt,
        micZerosSince: () => this.runs.find((r) => r.lane === "microphone")?.zerosSince ?? null,
        idle: (idleMs) => {
          log(`idle for ${Math.round(idleMs / 60_000)} min; stopping`);
          void this.stop().then(() => addNotice(store, NOTICES.idle));
        },
        deadMic: () => {
          if (store.get().notices.some((n) => n.id === "deadMic")) return;
          log("[microphone] only digital silence");
          addNotice(store, NOTICES.deadMic);
        },
      },
      () => this.active && this.generation === g,
    );
  }

  // ---- ending --------------------------------------------------------------------------------

  private teardown(): Promise<void> {
    const { store } = this.deps;
    this.active = false;
    const g = ++this.generation;
    this.watch.cancel();
    const oldRuns = this.runs;
    this.runs = [];
    store.update({ session: { kind: "stopping" } });
    dismissNotices(store, "deadMic", APP_GONE);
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
