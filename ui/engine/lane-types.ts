// Small shapes shared by the stream record, the lane engine, rotation and the session controller.
import type { Timers } from "../state/timers";
import type { UserMessage } from "./classify";
import type { SpeechKey } from "./keys";
import type { Result } from "./result";
import type { OpenSocket } from "./socket";
import type { SessionRecipe } from "./start-message";
import type { StreamRecord } from "./stream";
import type { CompletedPair, TranscriptDraft } from "./transcript";

export type { EngineError } from "./result";
/** The name lane code used before the one result type. */
export type Outcome<T> = Result<T>;

export type EngineStatus =
  | { readonly kind: "connecting" }
  | { readonly kind: "live" }
  | { readonly kind: "reconnecting"; readonly attempt: number; readonly maxAttempts: number }
  | { readonly kind: "reconnected" }
  | { readonly kind: "stopped" }
  | { readonly kind: "failed"; readonly advice: UserMessage | null };

/** When the audio of a released pair was captured, on the timer clock. */
export interface AudioSpan {
  readonly startAt: number;
  readonly endAt: number;
}

export interface LaneEvents {
  /** `spans[i]` is the audio of `pairs[i]`; null when the pair carries no audio time. */
  rows(pairs: readonly CompletedPair[], spans: readonly (AudioSpan | null)[]): void;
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
  readonly mint: (successorOf: string | null) => Promise<Result<SpeechKey>>;
  readonly events: LaneEvents;
}

/**
 * Where the lane is in its life. Audio goes to the current stream only while "live" (or into
 * the hold, whenever one exists); "draining" is a rotation waiting for the old stream's last
 * words; "recovering" is a lease renewal or a reconnection.
 */
export type LanePhase =
  | { readonly kind: "idle" }
  | { readonly kind: "connecting" }
  | { readonly kind: "live" }
  | { readonly kind: "draining"; readonly stream: StreamRecord }
  | { readonly kind: "recovering" }
  | { readonly kind: "stopping" }
  | { readonly kind: "ended" };
