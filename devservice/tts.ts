// The devservice's text-to-speech socket: configuration, synthesised audio chunks and faults.
import type { IncomingMessage } from "node:http";
import type { RawData, WebSocket } from "ws";
import { fliteSpeech, float32LeBytes, resample, toInt16, tone } from "./audio.js";
import { FaultList, isRecord } from "./http.js";
import type { KeyStore } from "./keys.js";
import { offeredKey } from "./stt.js";

export const TTS_MODELS = ["tts-rt-v1", "tts-rt-v1-preview", "tts-rt-v2"];
export const TTS_VOICES = [
  "Mina",
  "Daniel",
  "Nina",
  "Owen",
  "Emma",
  "Adrian",
  "Grace",
  "Kenji",
  "Brooke",
  "Harlan",
  "Hazel",
  "Logan",
  "Lucia",
  "Rafael",
  "Mateo",
  "Victoria",
  "Oliver",
  "Isla",
  "Arthur",
  "Ruby",
  "Mason",
  "Bonnie",
  "Cooper",
  "Priya",
  "Arjun",
  "Rohan",
  "Karan",
];
const SAMPLE_RATES = [8000, 16000, 24000, 44100, 48000];
const FORMATS = ["pcm_f32le", "pcm_s16le"];
const MAX_ACTIVE_STREAMS = 5;

export interface TtsFault {
  kind: "error" | "drop" | "close" | "stall";
  /** "error": the record sent instead of audio. */
  errorCode?: number;
  errorType?: string;
  errorMessage?: string;
  /** "close": the close code and reason. */
  code?: number;
  reason?: string;
  /** "drop" and "close": audio chunks sent first (default 1 for drop, 0 for close). */
  afterChunks?: number;
}

export interface TtsSettings {
  /** Audio per chunk. */
  chunkMs: number;
  /** Pause between chunks, so that the first one arrives well before the last. */
  chunkIntervalMs: number;
  /** Speak with flite when it is installed; a tone otherwise. */
  useFlite: boolean;
  idleTimeoutMs: number;
}

export const DEFAULT_TTS_SETTINGS: TtsSettings = { chunkMs: 100, chunkIntervalMs: 5, useFlite: true, idleTimeoutMs: 30000 };

export interface TtsStreamRecord {
  id: number;
  openedAt: string;
  sessionId: string | null;
  authFailure: string | null;
  subprotocol: string;
  configs: unknown[];
  texts: { streamId: string; text: string; textEnd: boolean }[];
  cancels: string[];
  keepalives: number;
  otherMessages: string[];
  audioChunks: number;
  audioBytes: number;
  /** Where the audio came from, per finished synthesis. */
  sources: ("flite" | "tone")[];
  /** Per synthesis that sent audio: when its text ended and its audio went out (epoch ms), and how much. */
  syntheses: SynthesisRecord[];
  errors: { streamId: string; code: number; type: string; message: string }[];
  faults: TtsFault[];
  closed: { code: number; reason: string; by: "server" | "client" | "drop" } | null;
}

export interface SynthesisRecord {
  streamId: string;
  textEndAt: number;
  firstAudioAt: number | null;
  lastAudioAt: number | null;
  /** When the chunk with `audio_end` went out. */
  endedAt: number | null;
  /** Samples of the whole synthesis (all of them are sent unless a fault cuts in). */
  samples: number;
  /** From the first to the last sample whose magnitude reaches `AUDIBLE_LEVEL`: what a recording finds. */
  audibleSamples: number;
  sampleRate: number;
}

export const AUDIBLE_LEVEL = 0.002;

export function audibleLength(samples: Float32Array, level = AUDIBLE_LEVEL): number {
  let first = -1;
  let last = -1;
  for (let i = 0; i < samples.length; i++) {
    if (Math.abs(samples[i]!) < level) continue;
    if (first < 0) first = i;
    last = i;
  }
  return first < 0 ? 0 : last - first + 1;
}

export interface TtsContext {
  keys: KeyStore;
  faults: FaultList<TtsFault>;
  streams: TtsStreamRecord[];
  settings: () => TtsSettings;
  log: (line: string) => void;
  nextId: () => number;
}

interface SynthesisStream {
  id: string;
  language: string;
  voice: string;
  format: string;
  sampleRate: number;
  speed: number;
  text: string;
  busy: boolean;
  cancelled: boolean;
}

/** Serves one text-to-speech socket, which may carry several streams by stream id. */
export function serveTtsSocket(ws: WebSocket, req: IncomingMessage, ctx: TtsContext): TtsStreamRecord {
  const settings = ctx.settings();
  const record: TtsStreamRecord = {
    id: ctx.nextId(),
    openedAt: new Date().toISOString(),
    sessionId: null,
    authFailure: null,
    subprotocol: ws.protocol,
    configs: [],
    texts: [],
    cancels: [],
    keepalives: 0,
    otherMessages: [],
    audioChunks: 0,
    audioBytes: 0,
    sources: [],
    syntheses: [],
    errors: [],
    faults: [],
    closed: null,
  };
  ctx.streams.push(record);
  const tag = `tts#${record.id}`;
  const streams = new Map<string, SynthesisStream>();
  let ended = false;
  let idleTimer: NodeJS.Timeout | null = null;

  const send = (value: unknown) => {
    if (!ended) ws.send(JSON.stringify(value));
  };
  const close = (code: number, reason = "") => {
    if (ended) return;
    ended = true;
    if (idleTimer) clearTimeout(idleTimer);
    record.closed = { code, reason, by: "server" };
    ws.close(code, reason);
  };
  const streamError = (streamId: string, code: number, type: string, message: string) => {
    record.errors.push({ streamId, code, type, message });
    ctx.log(`${tag} error ${code} ${type} on "${streamId}"`);
    send({ stream_id: streamId, error_code: code, error_type: type, error_message: message });
    if (streamId !== "") send({ stream_id: streamId, terminated: true });
    streams.delete(streamId);
  };
  const armIdle = () => {
    if (idleTimer) clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      streamError("", 408, "request_timeout", "No message received in time.");
      close(1000);
    }, settings.idleTimeoutMs);
  };

  ws.on("close", (code, reason) => {
    if (idleTimer) clearTimeout(idleTimer);
    if (!record.closed) record.closed = { code, reason: reason.toString("utf8"), by: code === 1006 ? "drop" : "client" };
    ended = true;
    for (const s of streams.values()) s.cancelled = true;
  });
  ws.on("error", () => {});

  const key = offeredKey(req);
  const found = key === null ? { key: null, reason: "missing" as const } : ctx.keys.valid(key);
  if (!found.key) {
    record.authFailure = found.reason;
    ctx.log(`${tag} refused: key ${found.reason}`);
    streamError("", 401, "unauthenticated", found.reason === "expired" ? "Temporary API key has expired." : "Invalid or missing API key.");
    close(1000);
    return record;
  }
  record.sessionId = found.key.sessionId;
  armIdle();

  const configure = (msg: Record<string, unknown>) => {
    record.configs.push(msg);
    const id = msg.stream_id as string;
    const bad = (message: string) => streamError(id, 400, "invalid_request", message);
    if (streams.has(id)) return bad(`Stream '${id}' is already active.`);
    if (streams.size >= MAX_ACTIVE_STREAMS) return bad("Too many active streams on this connection.");
    if (typeof msg.model !== "string") return bad("Missing required field: model");
    if (!TTS_MODELS.includes(msg.model)) return bad("Invalid model specified.");
    if (typeof msg.language !== "string" || msg.language === "") return bad("Missing required field: language");
    if (typeof msg.voice !== "string" || msg.voice === "") return bad("Missing required field: voice");
    if (!TTS_VOICES.includes(msg.voice)) return bad(`Invalid voice '${msg.voice}'.`);
    if (typeof msg.audio_format !== "string" || !FORMATS.includes(msg.audio_format))
      return bad("audio_format must be pcm_f32le or pcm_s16le.");
    if (!Number.isInteger(msg.sample_rate) || !SAMPLE_RATES.includes(msg.sample_rate as number)) return bad("Unsupported sample_rate.");
    if (msg.speed !== undefined && (typeof msg.speed !== "number" || msg.speed < 0.7 || msg.speed > 1.3))
      return bad("speed must be from 0.7 to 1.3.");
    streams.set(id, {
      id,
      language: msg.language,
      voice: msg.voice,
      format: msg.audio_format,
      sampleRate: msg.sample_rate as number,
      speed: (msg.speed as number | undefined) ?? 1,
      text: "",
      busy: false,
      cancelled: false,
    });
  };

  const synthesize = async (s: SynthesisStream) => {
    s.busy = true;
    const textEndAt = Date.now();
    const faults = ctx.faults.take();
    record.faults.push(...faults);
    const fault = faults[0];
    if (fault?.kind === "error") {
      streamError(s.id, fault.errorCode ?? 500, fault.errorType ?? "internal_error", fault.errorMessage ?? "Injected error.");
      return;
    }
    if (fault?.kind === "stall") return;
    let samples: Float32Array;
    const speech = settings.useFlite && /\p{Script=Latin}/u.test(s.text) ? await fliteSpeech(s.text) : null;
    if (speech) {
      samples = resample(speech.samples, speech.sampleRate * s.speed, s.sampleRate);
      record.sources.push("flite");
    } else {
      samples = tone(Math.max(300, (60 * [...s.text].length) / s.speed), s.sampleRate);
      record.sources.push("tone");
    }
    const bytes = s.format === "pcm_f32le" ? float32LeBytes(samples) : Buffer.from(toInt16(samples).buffer);
    const width = s.format === "pcm_f32le" ? 4 : 2;
    const chunkBytes = Math.max(width, Math.round((s.sampleRate * settings.chunkMs) / 1000) * width);
    const stopAfter = fault?.kind === "drop" ? (fault.afterChunks ?? 1) : fault?.kind === "close" ? (fault.afterChunks ?? 0) : Infinity;
    let sent = 0;
    const timing: SynthesisRecord = {
      streamId: s.id,
      textEndAt,
      firstAudioAt: null,
      lastAudioAt: null,
      endedAt: null,
      samples: samples.length,
      audibleSamples: audibleLength(samples),
      sampleRate: s.sampleRate,
    };
    record.syntheses.push(timing);
    for (let at = 0; at < bytes.length || sent === 0; at += chunkBytes) {
      if (ended || s.cancelled) return;
      if (sent >= stopAfter) {
        ctx.log(`${tag} fault ${fault!.kind} after ${sent} chunks`);
        if (fault!.kind === "drop") {
          ended = true;
          record.closed = { code: 1006, reason: "", by: "drop" };
          ws.terminate();
        } else {
          close(fault!.code ?? 1011, fault!.reason ?? "");
        }
        return;
      }
      const chunk = bytes.subarray(at, at + chunkBytes);
      const last = at + chunkBytes >= bytes.length;
      record.audioChunks += 1;
      record.audioBytes += chunk.length;
      sent += 1;
      timing.firstAudioAt ??= Date.now();
      timing.lastAudioAt = Date.now();
      if (last) timing.endedAt = timing.lastAudioAt;
      send(
        last ? { stream_id: s.id, audio: chunk.toString("base64"), audio_end: true } : { stream_id: s.id, audio: chunk.toString("base64") },
      );
      if (!last) await new Promise((r) => setTimeout(r, settings.chunkIntervalMs));
    }
    if (ended || s.cancelled) return;
    send({ stream_id: s.id, terminated: true });
    streams.delete(s.id);
  };

  ws.on("message", (data: RawData, isBinary: boolean) => {
    if (ended) return;
    armIdle();
    const text = (Buffer.isBuffer(data) ? data : Buffer.from(data as ArrayBuffer)).toString("utf8");
    let msg: unknown;
    try {
      msg = JSON.parse(text);
    } catch {
      msg = undefined;
    }
    if (isBinary || !isRecord(msg)) {
      record.otherMessages.push(text.slice(0, 200));
      streamError("", 400, "invalid_request", "Messages must be JSON objects.");
      return;
    }
    if (msg.keep_alive === true) {
      record.keepalives += 1;
      return;
    }
    if (typeof msg.stream_id !== "string" || msg.stream_id === "") {
      record.otherMessages.push(text.slice(0, 200));
      streamError("", 400, "invalid_request", "Missing required field: stream_id");
      return;
    }
    const id = msg.stream_id;
    if (msg.cancel === true) {
      record.cancels.push(id);
      const s = streams.get(id);
      if (s) s.cancelled = true;
      streams.delete(id);
      send({ stream_id: id, terminated: true });
      return;
    }
    if (msg.text !== undefined || msg.text_end !== undefined) {
      if (typeof msg.text !== "string" || (msg.text_end !== undefined && typeof msg.text_end !== "boolean")) {
        return streamError(id, 400, "invalid_request", "text must be a string and text_end a boolean.");
      }
      record.texts.push({ streamId: id, text: msg.text, textEnd: msg.text_end === true });
      const s = streams.get(id);
      if (!s) return streamError(id, 400, "invalid_request", `Stream '${id}' has no configuration.`);
      if (s.busy) return streamError(id, 400, "invalid_request", `Stream '${id}' already ended its text.`);
      s.text += msg.text;
      if (msg.text_end === true) void synthesize(s);
      return;
    }
    configure(msg);
  });
  return record;
}
