// One lane of the running session: its host capture and its lane engine, built together with the
// session generation they belong to, and what the session watches per lane (status, capture
// backend, device reopenings, digital silence on the microphone).
import type { StartOptions } from "../host/capture";
import type { Lane } from "../state/state";
import type { Timers } from "../state/timers";
import { mintWithRetry, speechKeyFrom, type KeyResult, type MintRequest, type SpeechKey } from "./keys";
import { LaneEngine } from "./lane";
import type { EngineStatus, LaneEvents } from "./lane-types";
import { LaneCapture, type LaneCaptureCallbacks, type StartCapture } from "./lane-capture";
import type { Result } from "./result";
import { captureOptionsFor, lanesFor, recipeFor, sceneFor, targetFor, type Scene, type SessionConfig } from "./session-config";
import type { OpenSocket } from "./socket";

export class LaneRun {
  status: EngineStatus = { kind: "connecting" };
  /** The capture's backend while it runs ("microphone", "endpoint_loopback"...). */
  backend: string | null = null;
  /** When the capture was reopened, within the last minute. */
  reopenedAt: number[] = [];
  /** Since when the microphone has delivered nothing but zeros; null while it delivers sound. */
  zerosSince: number | null = null;
  engine!: LaneEngine;
  capture!: LaneCapture;

  constructor(
    readonly lane: Lane,
    readonly options: StartOptions,
    readonly generation: number,
    /** The language this lane's translations are in. */
    readonly target: string,
  ) {}

  /**
   * One captured frame into the engine: silence instead while the echo gate is closed and the
   * capture could hear the speakers. Answers whether the microphone came back from digital silence.
   */
  feed(samples: Int16Array, echoGate: boolean, now: number): boolean {
    const gated = (this.backend === "microphone" || this.backend === "endpoint_loopback") && echoGate;
    this.engine.feed(gated ? new Int16Array(samples.length) : samples);
    if (this.lane !== "microphone") return false;
    if (samples.every((s) => s === 0)) {
      this.zerosSince ??= now;
      return false;
    }
    const cameBack = this.zerosSince !== null;
    this.zerosSince = null;
    return cameBack;
  }
}

export interface LaneRunDeps {
  readonly cloud: { mintKey(request: MintRequest): Promise<KeyResult> };
  readonly startCapture: StartCapture;
  readonly openSocket: OpenSocket;
  readonly timers: Timers;
  readonly endpoint: string;
}

/** What a run reports to the session: its capture's frames and events, and its engine's output. */
export interface LaneRunEvents {
  capture(run: LaneRun): LaneCaptureCallbacks;
  engine(run: LaneRun): LaneEvents;
}

/** The runs of one session generation, one per lane of the source. */
export function buildLaneRuns(
  config: SessionConfig,
  generation: number,
  deps: LaneRunDeps,
  stillOurs: () => boolean,
  events: LaneRunEvents,
): LaneRun[] {
  const mint = keyMinter(deps, sceneFor(config.source), stillOurs);
  return lanesFor(config.source).map((lane) => {
    const recipe = recipeFor(config, lane);
    const run = new LaneRun(lane, captureOptionsFor(lane, config), generation, targetFor(lane, config));
    run.capture = new LaneCapture(lane, run.options, deps.startCapture, events.capture(run));
    run.engine = new LaneEngine({
      recipe,
      pace: recipe.pace,
      timers: deps.timers,
      openSocket: deps.openSocket,
      endpoint: deps.endpoint,
      mint,
      events: events.engine(run),
    });
    return run;
  });
}

/** Caption keys for one generation: retried while the generation is still the session's. */
function keyMinter(deps: LaneRunDeps, scene: Scene, stillOurs: () => boolean) {
  return async (successorOf: string | null): Promise<Result<SpeechKey>> => {
    const request: MintRequest = successorOf ? { scene, successorOf } : { scene };
    const result = await mintWithRetry(
      () => deps.cloud.mintKey(request),
      (ms: number) => new Promise<void>((resolve) => deps.timers.after(ms, resolve)),
      stillOurs,
    );
    return result.ok ? { ok: true, value: speechKeyFrom(result.value) } : { ok: false, error: result.error };
  };
}
