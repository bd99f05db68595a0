// One lane engine wired to the fake key service and the fake speech service, with a talker that
// feeds it 100 ms frames, for lane and rotation tests.
import { ManualClock } from "../../testing/manual-clock";
import { BLOCK_SAMPLES } from "../audio-blocks";
import { speechKeyFrom, type MintRequest } from "../keys";
import { LaneEngine, type EngineStatus } from "../lane";
import type { SessionRecipe } from "../start-message";
import type { CompletedPair, TranscriptDraft } from "../transcript";
import { FakeKeyService } from "./fake-keys";
import { FakeSocketServer, TEST_ENDPOINT } from "./fake-socket";
import { FakeSpeechService, type FakeSpeechOptions } from "./fake-speech";
import { readMark, Speaker, type SpeakerOptions } from "./speech-audio";

export const TEST_RECIPE: SessionRecipe = {
  translation: { type: "one_way", targetLanguage: "zh" },
  languageHints: ["zh", "en"],
  profile: "listening",
  pace: "balanced",
  diarization: true,
  context: null,
};

export interface LaneHarnessOptions {
  readonly lease?: number | null;
  readonly speech?: FakeSpeechOptions;
  readonly speaker?: SpeakerOptions;
}

export function laneHarness(options: LaneHarnessOptions = {}) {
  const clock = new ManualClock();
  const server = new FakeSocketServer();
  const keys = new FakeKeyService(clock);
  keys.leaseSeconds = options.lease === undefined ? 300 : options.lease;
  const service = new FakeSpeechService(clock, server, { leaseOf: (k) => keys.leaseOf(k), ...options.speech });
  const speaker = new Speaker(options.speaker);
  const rows: CompletedPair[] = [];
  const drafts: (TranscriptDraft | null)[] = [];
  const draftAt: number[] = [];
  const statuses: EngineStatus[] = [];
  const log: string[] = [];
  const mintRequests: MintRequest[] = keys.requests;

  const engine = new LaneEngine({
    recipe: TEST_RECIPE,
    pace: "balanced",
    timers: clock,
    openSocket: server.openSocket,
    endpoint: TEST_ENDPOINT,
    mint: async (successorOf) => {
      const result = await keys.mintKey(successorOf ? { scene: "room", successorOf } : { scene: "room" });
      return result.ok ? { ok: true, value: speechKeyFrom(result.value) } : { ok: false, error: result.error };
    },
    events: {
      rows: (pairs) => rows.push(...pairs),
      draft: (draft) => {
        drafts.push(draft);
        draftAt.push(clock.now());
      },
      status: (status) => statuses.push(status),
      log: (line) => log.push(line),
    },
  });

  let audio: { cancel(): void } | null = null;
  let frameSource: () => Int16Array = () => speaker.nextFrame();
  /** Ids of the words whose first block was fed to the engine, in order. */
  const fedIds: number[] = [];
  const talk = () => {
    audio?.cancel();
    const tick = () => {
      audio = clock.after(100, () => {
        const frame = frameSource();
        fedIds.push(...wordStarts(frame));
        engine.feed(frame);
        tick();
      });
    };
    tick();
  };
  const quiet = () => {
    audio?.cancel();
    audio = null;
  };

  /** Word ids in the released rows, in order of release. */
  const rowIds = (): number[] => rows.flatMap((r) => [...r.original.matchAll(/w(\d+)/g)].map((m) => Number(m[1])));

  return {
    clock,
    server,
    keys,
    service,
    speaker,
    engine,
    rows,
    drafts,
    draftAt,
    statuses,
    log,
    mintRequests,
    talk,
    quiet,
    rowIds,
    fedIds,
    setFrameSource: (source: () => Int16Array) => (frameSource = source),
    statusKinds: () => statuses.map((s) => (s.kind === "reconnecting" ? `reconnecting ${s.attempt}/${s.maxAttempts}` : s.kind)),
  };
}

/** Ids of the words that start in this frame. */
export function wordStarts(frame: Int16Array): number[] {
  const ids: number[] = [];
  for (let at = 0; at + BLOCK_SAMPLES <= frame.length; at += BLOCK_SAMPLES) {
    const block = frame.subarray(at, at + BLOCK_SAMPLES);
    const mark = readMark(new Uint8Array(block.buffer, block.byteOffset, block.byteLength));
    if (mark && mark.index === 0) ids.push(mark.id);
  }
  return ids;
}
