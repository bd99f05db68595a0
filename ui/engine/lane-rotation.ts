// The lane engine's side of lease rotation: the snapshot of facts that rotation-procedures.ts
// reads, and the effects it asks for (open or retire a successor, cut at a sentence, drain the old
// stream, switch over), carried out on the lane through the few operations it lends.
import type { Timers } from "../state/timers";
import type { SpeechKey } from "./keys";
import type { LaneAudio } from "./lane-audio";
import type { Result } from "./result";
import { ENGINE_TUNING, type RotationConditions, type RotationPlanner } from "./rotation";
import type { LaneFacts, RotationHost } from "./rotation-procedures";
import type { StreamRecord } from "./stream";
import type { Waits } from "./waits";

const ROTATION_DRAIN_MS = Math.round(ENGINE_TUNING.drainBoundSeconds * 1000);

/** What the lane engine lends its rotation. */
export interface RotatingLane {
  readonly planner: RotationPlanner<SpeechKey>;
  readonly timers: Timers;
  readonly waits: Waits;
  readonly audio: LaneAudio;
  /** Successor streams opened by rotation and not yet installed or retired. */
  readonly pending: Set<StreamRecord>;
  stream(): StreamRecord | null;
  generation(): number;
  isActive(): boolean;
  canTurn(): boolean;
  /** Where the transcript's last finished sentence ends, in ms of stream audio; null without one. */
  sentenceCutReplayFromMs(): number | null;
  hasOpenText(): boolean;
  /** The transcript so far, as a successor's start message carries it. */
  priorTranscript(): string | null;
  log(line: string): void;
  mintKey(successorOf: string | null): Promise<Result<SpeechKey>>;
  open(key: SpeechKey, prior: string | null, withBacklog: boolean): StreamRecord;
  /** Releases the finished text; with `includingProvisional` the open text too. */
  releaseText(includingProvisional: boolean): void;
  /** The lane drains `old` for rotation; live again (or left as it became) when `drained` is called. */
  startDraining(old: StreamRecord): void;
  drained(old: StreamRecord): void;
  /** Retires the current stream and installs the successor with its timers; answers the held time replayed. */
  takeOver(successor: StreamRecord, leaseSeconds: number | null): number;
}

/** The snapshot rotation decides on. */
function factsOf(lane: RotatingLane): LaneFacts {
  const audio = lane.audio;
  const replayPoint = lane.sentenceCutReplayFromMs();
  const cutPoint = audio.hold ? null : replayPoint;
  const conditions: RotationConditions = {
    secondsSinceLocalSpeech: audio.secondsSinceLocalSpeech(),
    hasOpenText: lane.hasOpenText(),
    sentAudioMs: audio.sentAudioMs,
    processedAudioMs: audio.processedAudioMs,
    sentenceCutReplayMs: cutPoint === null ? null : audio.sentAudioMs - cutPoint,
  };
  return {
    stream: lane.stream(),
    generation: lane.generation(),
    active: lane.isActive(),
    canTurn: lane.canTurn(),
    conditions,
    sentAudioMs: audio.sentAudioMs,
    replayPoint,
  };
}

export function rotationHostOf(lane: RotatingLane): RotationHost {
  return {
    planner: lane.planner,
    timers: lane.timers,
    waits: lane.waits,
    log: (line) => lane.log(line),
    facts: () => factsOf(lane),
    mint: (successorOf) => lane.mintKey(successorOf),
    openSuccessor: (key) => {
      const s = lane.open(key, lane.priorTranscript(), true);
      if (!s.retired) lane.pending.add(s);
      return s;
    },
    retireSuccessor: (s) => {
      lane.pending.delete(s);
      s.retire();
    },
    cutAtSentence: (pointMs) => {
      if (!lane.audio.holdFrom(pointMs)) return false;
      lane.releaseText(false);
      return true;
    },
    drain: async (old) => {
      lane.startDraining(old);
      if (!lane.audio.hold) lane.audio.startHold();
      let drainMs = 0;
      if (old.open) {
        const startedAt = lane.timers.now();
        old.sendEndOfAudio();
        await lane.waits.bounded(old.ended, ROTATION_DRAIN_MS);
        drainMs = lane.timers.now() - startedAt;
      }
      lane.drained(old);
      return drainMs;
    },
    switchTo: (successor, key, after) => {
      if (after === "drain") lane.releaseText(true);
      return lane.takeOver(successor, key.leaseSeconds);
    },
  };
}
