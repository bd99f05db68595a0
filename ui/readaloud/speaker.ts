// The read-aloud speaker: a short queue of utterances, one synthesis stream at a time (its own
// socket and key), audio to the sink as it arrives, and the next stream only after it played out.
import type { OpenTextSocket, RawFrame, TextSocketHandle } from "../engine/socket";
import { graphemeCount } from "../engine/text";
import { errorText } from "../host/host-error";
import { DEFAULT_VOICE } from "../state/state";
import type { TimerHandle, Timers } from "../state/timers";
import {
  cancelMessage,
  configMessage,
  decodeAudioField,
  escapeBrackets,
  FloatChunkDecoder,
  isErrorRecord,
  OUTPUT_SAMPLE_RATE,
  paceToSpeed,
  parseResponse,
  rejectedVoiceFrom,
  textMessage,
  WEDGE_MS,
} from "./synthesis";

export interface QueueItem {
  readonly text: string;
  readonly language: string;
  readonly voice: string;
  readonly speed: number | null;
}

export type SpeakerFailure =
  | { readonly kind: "credential"; readonly cause: unknown }
  | { readonly kind: "synthesis"; readonly code: string | null; readonly message: string | null };

export interface SinkPort {
  play(samples: Float32Array, sampleRate: number): void;
  drained(): Promise<void>;
  stop(): void;
}

export interface SpeakerDeps {
  /** The key text for one utterance; rejects when none can be had. */
  key(): Promise<string>;
  openSocket: OpenTextSocket;
  /** The synthesis endpoint address. */
  endpoint: string;
  sink: SinkPort;
  timers: Timers;
  log(line: string): void;
  onSpeaking(speaking: boolean): void;
  onError(failure: SpeakerFailure): void;
}

export type StreamPhase = "key" | "connecting" | "streaming" | "done";

interface UtteranceStream {
  readonly item: QueueItem;
  readonly streamId: string;
  readonly startedAt: number;
  wedge: TimerHandle | null;
  readonly decoder: FloatChunkDecoder;
  phase: StreamPhase;
  socket: TextSocketHandle | null;
  played: boolean;
}

export const QUEUE_LIMIT = 6;
export const QUEUE_MERGE_BELOW = 280;
export const OVERFLOW_MERGE_BELOW = 600;
export const LOG_PREFIX = "[read-aloud] ";

// Unicode White_Space and U+FEFF at both ends.
const EDGE = /^[\p{White_Space}\uFEFF]+|[\p{White_Space}\uFEFF]+$/gu;

const mergeable = (a: QueueItem, b: QueueItem, below: number) =>
  a.language === b.language && a.voice === b.voice && graphemeCount(a.text) + graphemeCount(b.text) < below;

const joined = (a: QueueItem, b: QueueItem): QueueItem => ({ ...b, text: `${a.text} ${b.text}` });

export class ReadAloudSpeaker {
  private queue: QueueItem[] = [];
  private active: UtteranceStream | null = null;
  private speaking = false;
  private itemCount = 0;
  private readonly rejectedVoices = new Set<string>();

  constructor(private readonly deps: SpeakerDeps) {}

  /** The items waiting (not the one being spoken). */
  waiting(): readonly QueueItem[] {
    return this.queue;
  }

  isSpeaking(): boolean {
    return this.speaking;
  }

  enqueue(text: string, language: string, voice: string, speed: number | null): void {
    const trimmed = text.replace(EDGE, "");
    if (trimmed === "") return;
    const item: QueueItem = { text: trimmed, language, voice, speed };
    const last = this.queue.at(-1);
    if (last && mergeable(last, item, QUEUE_MERGE_BELOW)) this.queue[this.queue.length - 1] = joined(last, item);
    else this.queue.push(item);
    while (this.queue.length > QUEUE_LIMIT) {
      if (this.mergeOldestPair()) continue;
      this.log(`tts queue overflow: dropping oldest of ${this.queue.length}`);
      this.queue.shift();
    }
    this.synthesizeNextIfNeeded();
  }

  stop(): void {
    const stream = this.active;
    this.active = null;
    this.queue = [];
    if (stream) {
      stream.wedge?.cancel();
      if (stream.phase === "streaming") this.trySend(stream, cancelMessage(stream.streamId));
      stream.phase = "done";
      this.closeSocket(stream);
    }
    this.deps.sink.stop();
    this.setSpeaking(false);
  }

  // ---- queue ---------------------------------------------------------------------------------

  private mergeOldestPair(): boolean {
    for (let i = 0; i + 1 < this.queue.length; i++) {
      const a = this.queue[i]!;
      const b = this.queue[i + 1]!;
      if (mergeable(a, b, OVERFLOW_MERGE_BELOW)) {
        this.queue.splice(i, 2, joined(a, b));
        return true;
      }
    }
    return false;
  }

  private synthesizeNextIfNeeded(): void {
    if (this.active || this.queue.length === 0) return;
    const item = this.queue.shift()!;
    this.itemCount += 1;
    const stream: UtteranceStream = {
      item,
      streamId: `utt-${this.itemCount}`,
      startedAt: this.deps.timers.now(),
      wedge: null,
      decoder: new FloatChunkDecoder(),
      phase: "key",
      socket: null,
      played: false,
    };
    this.active = stream;
    stream.wedge = this.deps.timers.after(WEDGE_MS, () => this.wedged(stream));
    this.log(`tts ${stream.streamId} start chars=${graphemeCount(item.text)} queued=${this.queue.length}`);
    this.begin(stream);
  }

  private afterItem(stream: UtteranceStream): void {
    if (this.active !== stream) return;
    if (!stream.played) return this.advance(stream);
    this.deps.sink.drained().then(
      () => this.advance(stream),
      () => this.advance(stream),
    );
  }

  private advance(stream: UtteranceStream): void {
    if (this.active !== stream) return;
    this.active = null;
    if (this.queue.length === 0) this.setSpeaking(false);
    else this.synthesizeNextIfNeeded();
  }

  private setSpeaking(on: boolean): void {
    if (this.speaking === on) return;
    this.speaking = on;
    this.deps.onSpeaking(on);
  }

  // ---- one utterance -------------------------------------------------------------------------

  private isCurrent(stream: UtteranceStream, phase?: StreamPhase): boolean {
    return this.active === stream && (phase === undefined ? stream.phase !== "done" : stream.phase === phase);
  }

  private begin(stream: UtteranceStream): void {
    this.deps.key().then(
      (key) => this.keyArrived(stream, key),
      (cause: unknown) => {
        if (!this.isCurrent(stream, "key")) return;
        this.log(`tts ${stream.streamId} key failed; read-aloud stopped`);
        this.stop();
        this.deps.onError({ kind: "credential", cause });
      },
    );
  }

  private keyArrived(stream: UtteranceStream, key: string): void {
    if (!this.isCurrent(stream, "key")) return;
    stream.phase = "connecting";
    const id = stream.streamId;
    const voice = this.rejectedVoices.has(stream.item.voice) ? DEFAULT_VOICE : stream.item.voice;
    const config = configMessage(stream.item.language, voice, id, paceToSpeed(stream.item.speed));
    const text = textMessage(escapeBrackets(stream.item.text), true, id);
    try {
      stream.socket = this.deps.openSocket(this.deps.endpoint, key, {
        onOpen: () => {
          if (!this.isCurrent(stream, "connecting")) return;
          stream.phase = "streaming";
          if (this.trySend(stream, config)) this.trySend(stream, text);
        },
        onMessage: (frame) => this.received(stream, frame),
        onClose: (event) => this.closed(stream, event.code, event.reason),
      });
    } catch (error) {
      this.failed(stream, { kind: "synthesis", code: null, message: `open failed: ${errorText(error)}` });
    }
  }

  private trySend(stream: UtteranceStream, text: string): boolean {
    try {
      stream.socket?.send(text);
      return stream.socket !== null;
    } catch (error) {
      this.log(`tts ${stream.streamId} send failed: ${errorText(error)}`);
      return false;
    }
  }

  private received(stream: UtteranceStream, frame: RawFrame): void {
    if (!this.isCurrent(stream, "streaming")) return;
    const record = parseResponse(frame);
    if (!record || (record.streamId !== undefined && record.streamId !== stream.streamId)) return;
    if (isErrorRecord(record)) {
      const rejected = rejectedVoiceFrom(record.errorMessage);
      if (rejected !== null && !this.rejectedVoices.has(rejected)) {
        this.rejectedVoices.add(rejected);
        this.log(`tts voice ${rejected} rejected; using ${DEFAULT_VOICE} from now on`);
      }
      const code = record.errorType ?? (record.errorCode === undefined ? null : String(record.errorCode));
      this.failed(stream, { kind: "synthesis", code, message: record.errorMessage ?? null });
      return;
    }
    const bytes = decodeAudioField(record);
    if (bytes && bytes.length > 0) {
      const samples = stream.decoder.decode(bytes);
      if (samples.length > 0) this.playChunk(stream, samples);
    }
    if (record.audioEnd === true || record.terminated === true) {
      stream.wedge?.cancel();
      stream.phase = "done";
      this.closeSocket(stream);
      this.log(`tts ${stream.streamId} audio_end ${this.deps.timers.now() - stream.startedAt}ms`);
      this.afterItem(stream);
    }
  }

  private playChunk(stream: UtteranceStream, samples: Float32Array): void {
    if (!stream.played) {
      stream.played = true;
      this.log(`tts ${stream.streamId} first-chunk ${this.deps.timers.now() - stream.startedAt}ms`);
    }
    this.deps.sink.play(samples, OUTPUT_SAMPLE_RATE);
    this.setSpeaking(true);
  }

  private closed(stream: UtteranceStream, code: number, reason: string): void {
    stream.socket = null;
    if (!this.isCurrent(stream)) return;
    const message = reason === "" ? `socket closed ${code}` : `socket closed ${code} ${reason}`;
    this.failed(stream, { kind: "synthesis", code: null, message });
  }

  private wedged(stream: UtteranceStream): void {
    if (!this.isCurrent(stream)) return;
    this.log(`tts ${stream.streamId} wedged: no audio_end in 30 s; skipped`);
    if (stream.phase === "streaming") this.trySend(stream, cancelMessage(stream.streamId));
    this.failed(stream, { kind: "synthesis", code: "timeout", message: "no audio_end within 30 s" });
  }

  private failed(stream: UtteranceStream, failure: SpeakerFailure): void {
    if (!this.isCurrent(stream)) return;
    stream.wedge?.cancel();
    stream.phase = "done";
    this.closeSocket(stream);
    const detail = failure.kind === "credential" ? "credential" : `${failure.code ?? "-"} ${failure.message ?? ""}`.trim();
    this.log(`tts ${stream.streamId} failed: ${detail}`);
    this.deps.onError(failure);
    this.afterItem(stream);
  }

  private closeSocket(stream: UtteranceStream): void {
    const socket = stream.socket;
    if (!socket) return;
    try {
      socket.close();
    } catch {
      // a socket that cannot close is gone anyway
    }
  }

  private log(line: string): void {
    this.deps.log(LOG_PREFIX + line);
  }
}
