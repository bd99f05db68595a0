// A stand-in for the speech service behind FakeSocketServer: opens sockets after a handshake,
// recognises the words encoded in the audio (speech-audio.ts), answers every 100 ms of audio
// with final and provisional tokens and translations, finishes on end of audio, enforces key
// leases, and lets a test inject faults. It records what it sent as final for the assertions.
import type { Timers } from "../../state/timers";
import type { SocketFrame } from "../socket";
import type { FakeSocket, FakeSocketServer } from "./fake-socket";
import { readMark, translationText, wordText } from "./speech-audio";

export interface FakeSpeechOptions {
  /** Handshake time, or a function of the connection's number (1 for the first). */
  readonly handshakeMs?: number | ((connection: number) => number);
  readonly latencyMs?: number;
  /** A word becomes final once this much audio followed its end. */
  readonly finalizeLagMs?: number;
  /** Lease of a key in seconds (null: none); the service ends the stream when it runs out. */
  readonly leaseOf?: (apiKey: string) => number | null;
  /** How the service ends a stream whose lease ran out. */
  readonly leaseEndError?: { code: number; type: string; message: string };
}

interface HeardWord {
  readonly id: number;
  readonly endsSentence: boolean;
  readonly startMs: number;
  endMs: number;
  complete: boolean;
}

export type StreamFate = "open" | "finished" | "clientClosed" | "fault";

export class ServiceStream {
  start: Record<string, unknown> | null = null;
  blocks = 0;
  readonly heard: HeardWord[] = [];
  /** Ids sent as final originals, in order. */
  readonly finalIds: number[] = [];
  /** Ids whose translation went out as final. */
  readonly translatedIds: number[] = [];
  private finalCount = 0;
  private untranslated: number[] = [];
  stalled = false;
  fate: StreamFate = "open";
  faultAtMs: number | null = null;
  /** Time (clock) each final id was sent. */
  readonly finalSentAt = new Map<number, number>();

  constructor(
    readonly socket: FakeSocket,
    readonly openedAt: number,
  ) {}

  get context(): string | null {
    const c = this.start?.context as { text?: string } | undefined;
    return c?.text ?? null;
  }

  /** Ids heard on this stream whose first block arrived here, in order. */
  heardIds(): number[] {
    return this.heard.map((w) => w.id);
  }

  takeFinal(upToMs: number, all: boolean): HeardWord[] {
    const out: HeardWord[] = [];
    while (this.finalCount < this.heard.length) {
      const w = this.heard[this.finalCount];
      if (!w) break;
      // A word cut short is finished once another word follows it.
      const ended = w.complete || this.finalCount + 1 < this.heard.length;
      if (!all && !(ended && w.endMs <= upToMs)) break;
      out.push(w);
      this.finalCount += 1;
    }
    return out;
  }

  provisional(): HeardWord[] {
    return this.heard.slice(this.finalCount);
  }

  noteFinal(w: HeardWord, now: number): void {
    this.finalIds.push(w.id);
    this.finalSentAt.set(w.id, now);
    this.untranslated.push(w.id);
  }

  takeUntranslated(): number[] {
    const ids = this.untranslated;
    this.untranslated = [];
    return ids;
  }
}

export class FakeSpeechService {
  readonly streams: ServiceStream[] = [];
  private readonly bySocket = new Map<FakeSocket, ServiceStream>();
  private refusals = 0;
  private readonly handshakeMs: (connection: number) => number;
  private connections = 0;
  private readonly latencyMs: number;
  private readonly finalizeLagMs: number;

  constructor(
    private readonly timers: Timers,
    server: FakeSocketServer,
    private readonly options: FakeSpeechOptions = {},
  ) {
    const handshake = options.handshakeMs ?? 150;
    this.handshakeMs = typeof handshake === "number" ? () => handshake : handshake;
    this.latencyMs = options.latencyMs ?? 40;
    this.finalizeLagMs = options.finalizeLagMs ?? 300;
    server.onConnect = (socket) => this.connected(socket);
    server.onClientFrame = (socket, frame) => this.frame(socket, frame);
    server.onClosed = (socket) => {
      const s = this.bySocket.get(socket);
      if (s && s.fate === "open") s.fate = socket.closedBy === "client" ? "clientClosed" : "fault";
    };
  }

  /** The next `n` connections fail before opening. */
  refuseNext(n = 1): void {
    this.refusals += n;
  }

  streamOf(socket: FakeSocket): ServiceStream | undefined {
    return this.bySocket.get(socket);
  }

  live(): ServiceStream[] {
    return this.streams.filter((s) => s.socket.state === "open");
  }

  // ---- faults --------------------------------------------------------------------------------

  /** The network drops the connection. */
  drop(s: ServiceStream, code = 1006): void {
    this.markFault(s);
    s.socket.serverClose(code, "");
  }

  /** The service keeps the socket open but answers nothing more. */
  stall(s: ServiceStream): void {
    this.markFault(s);
    s.stalled = true;
  }

  /** One error frame, then the service closes. */
  sendError(s: ServiceStream, code: number, type: string, message: string): void {
    this.markFault(s);
    // Nothing follows an error frame but the close.
    s.stalled = true;
    this.later(() => {
      s.socket.pushJson({ error_code: code, error_type: type, error_message: message });
      this.later(() => s.socket.serverClose(1000, ""));
    });
  }

  private markFault(s: ServiceStream): void {
    if (s.fate === "open") {
      s.fate = "fault";
      s.faultAtMs = this.timers.now();
    }
  }

  // ---- the service ---------------------------------------------------------------------------

  private later(run: () => void): void {
    this.timers.after(this.latencyMs, run);
  }

  private connected(socket: FakeSocket): void {
    this.connections += 1;
    const handshakeMs = this.handshakeMs(this.connections);
    if (this.refusals > 0) {
      this.refusals -= 1;
      this.timers.after(handshakeMs, () => socket.serverClose(1006, ""));
      return;
    }
    this.timers.after(handshakeMs, () => {
      if (socket.state !== "connecting") return;
      const s = new ServiceStream(socket, this.timers.now());
      this.streams.push(s);
      this.bySocket.set(socket, s);
      socket.acceptOpen();
      const lease = this.options.leaseOf?.(socket.apiKey) ?? null;
      if (lease !== null) this.timers.after(lease * 1000, () => this.leaseEnded(s));
    });
  }

  private leaseEnded(s: ServiceStream): void {
    if (s.socket.state !== "open" || s.fate !== "open") return;
    const e = this.options.leaseEndError ?? { code: 413, type: "max_duration_reached", message: "lease over" };
    this.sendError(s, e.code, e.type, e.message);
  }

  private frame(socket: FakeSocket, frame: SocketFrame): void {
    const s = this.bySocket.get(socket);
    if (!s || s.stalled) return;
    if (frame.kind === "text") {
      if (s.start === null) {
        s.start = JSON.parse(frame.text) as Record<string, unknown>;
        return;
      }
      if (frame.text === "") this.finish(s);
      return;
    }
    const atMs = s.blocks * 20;
    s.blocks += 1;
    const mark = readMark(frame.bytes);
    if (mark) {
      const last = s.heard[s.heard.length - 1];
      if (mark.index === 0) {
        s.heard.push({ id: mark.id, endsSentence: mark.endsSentence, startMs: atMs, endMs: atMs + 20, complete: mark.length === 1 });
      } else if (last && last.id === mark.id) {
        last.endMs = atMs + 20;
        if (mark.index === mark.length - 1) last.complete = true;
      }
    }
    if (s.blocks % 5 === 0) this.respond(s, false);
  }

  private respond(s: ServiceStream, finishing: boolean): void {
    const audioMs = s.blocks * 20;
    const now = this.timers.now();
    const tokens: Record<string, unknown>[] = [];
    for (const w of s.takeFinal(audioMs - this.finalizeLagMs, finishing)) {
      s.noteFinal(w, now);
      tokens.push(this.originalToken(w, true));
      if (w.endsSentence) tokens.push(...this.translations(s));
    }
    const pending = s.provisional();
    // An unfinished utterance is translated once the speaker pauses after it.
    if (finishing || pending.length === 0) tokens.push(...this.translations(s));
    if (!finishing) for (const w of pending) tokens.push(this.originalToken(w, false));
    const response: Record<string, unknown> = { tokens, total_audio_proc_ms: audioMs };
    if (finishing) response.finished = true;
    this.later(() => s.socket.pushJson(response));
  }

  private originalToken(w: HeardWord, isFinal: boolean): Record<string, unknown> {
    return {
      text: ` ${wordText(w.id, w.endsSentence)}`,
      is_final: isFinal,
      start_ms: w.startMs,
      end_ms: w.endMs,
      translation_status: "original",
      language: "en",
      speaker: "1",
    };
  }

  private translations(s: ServiceStream): Record<string, unknown>[] {
    const target = (s.start?.translation as { target_language?: string } | undefined)?.target_language ?? "zh";
    const ids = s.takeUntranslated();
    s.translatedIds.push(...ids);
    const last = ids.length - 1;
    return ids.map((id, i) => ({
      text: ` ${translationText(id, i === last && this.endsSentence(s, id))}`,
      is_final: true,
      translation_status: "translation",
      language: target,
    }));
  }

  private endsSentence(s: ServiceStream, id: number): boolean {
    return s.heard.find((w) => w.id === id)?.endsSentence ?? false;
  }

  private finish(s: ServiceStream): void {
    this.respond(s, true);
    if (s.fate === "open") s.fate = "finished";
    this.timers.after(this.latencyMs * 2, () => s.socket.serverClose(1000, ""));
  }
}
