// A session controller wired to a store, the fake key service, the fake speech service and a
// fake capture host, recording what the user would see.
import type { CaptureBackend } from "../../host/capture";
import { createAppStore, type AppState, type CaptionRow, type Lane, type SessionView } from "../../state/state";
import type { TimerHandle, Timers } from "../../state/timers";
import { ManualClock } from "../../testing/manual-clock";
import { SessionTranscript } from "../../transcript/session-transcript";
import { SessionController } from "../session";
import { FakeCaptureHost, type FrameSource } from "../../testing/fake-capture";
import { FakeKeyService } from "./fake-keys";
import { FakeSocketServer, TEST_ENDPOINT } from "./fake-socket";
import { FakeSpeechService, type FakeSpeechOptions } from "./fake-speech";
import { Speaker } from "./speech-audio";

export interface SessionHarnessOptions {
  readonly state?: Partial<AppState>;
  readonly lease?: number | null;
  readonly speech?: FakeSpeechOptions;
  readonly backend?: (lane: Lane) => CaptureBackend;
  /** Frames each lane's capture plays; default: a talker per lane. */
  readonly source?: (lane: Lane) => FrameSource | null;
  readonly echoGate?: () => boolean;
  readonly displayTranslation?: (text: string, target: string) => string;
  /** The engine recognises English only, as the local one does. */
  readonly englishOnly?: boolean;
  /** Random source of the talkers (seeded, so a run reproduces). */
  readonly random?: () => number;
}

export function sessionHarness(options: SessionHarnessOptions = {}) {
  const clock = new ManualClock();
  const store = createAppStore();
  store.update({ source: "room", target: "zh-Hans", ...options.state });
  const server = new FakeSocketServer();
  const keys = new FakeKeyService(clock);
  keys.leaseSeconds = options.lease === undefined ? null : options.lease;
  const service = new FakeSpeechService(clock, server, { leaseOf: (k) => keys.leaseOf(k), ...options.speech });
  const speakers: Record<Lane, Speaker> = {
    microphone: new Speaker({ firstId: 1, ...(options.random ? { random: options.random } : {}) }),
    system: new Speaker({ firstId: 100_000, ...(options.random ? { random: options.random } : {}) }),
  };
  const host = new FakeCaptureHost(clock, {
    ...(options.backend ? { backend: options.backend } : {}),
    source: options.source ?? ((lane) => () => speakers[lane].nextFrame()),
  });
  const log: string[] = [];
  const views: SessionView[] = [];
  const rowBatches: (readonly CaptionRow[])[] = [];
  let ended = 0;
  store.subscribe((state) => {
    if (views[views.length - 1] !== state.session) views.push(state.session);
  });

  const transcript = new SessionTranscript();
  const ownTimers = countingTimers(clock);
  const controller = new SessionController({
    store,
    cloud: keys,
    startCapture: host.startCapture,
    openSocket: server.openSocket,
    endpoint: TEST_ENDPOINT,
    timers: ownTimers,
    log: (line) => log.push(line),
    onRows: (rows) => rowBatches.push(rows),
    transcript,
    ...(options.echoGate ? { echoGate: options.echoGate } : {}),
    ...(options.displayTranslation ? { displayTranslation: options.displayTranslation } : {}),
    ...(options.englishOnly ? { englishOnly: true } : {}),
    onEnded: () => (ended += 1),
  });

  return {
    clock,
    store,
    server,
    keys,
    service,
    host,
    speakers,
    controller,
    log,
    views,
    rowBatches,
    transcript,
    ended: () => ended,
    /** Timers set by the controller and its engines that have neither run nor been cancelled. */
    ownTimersPending: () => ownTimers.pending,
    state: () => store.get(),
    viewKinds: () => views.map((v) => (v.kind === "reconnecting" ? `reconnecting ${v.attempt}/${v.maxAttempts}` : v.kind)),
    notices: (id?: string) => store.get().notices.filter((n) => id === undefined || n.id === id),
  };
}

/** The clock as the controller sees it, counting the timers it has armed and not yet settled. */
function countingTimers(clock: ManualClock): Timers & { readonly pending: number } {
  let pending = 0;
  return {
    get pending() {
      return pending;
    },
    now: () => clock.now(),
    after(delayMs: number, callback: () => void): TimerHandle {
      let live = true;
      pending += 1;
      const settle = () => {
        if (live) pending -= 1;
        live = false;
      };
      const handle = clock.after(delayMs, () => {
        settle();
        callback();
      });
      return {
        cancel: () => {
          settle();
          handle.cancel();
        },
      };
    },
  };
}
