// The speech stream's wire: opening an authenticated socket, the start message, strict decoding
// of incoming frames, 20 ms audio framing and the control frames. Stateless pieces; the stream
// record and the lane engine put them together.
import { errorText } from "../shell/host-error";
import { graphemeCount, lastGraphemes } from "./text";

// ---------------------------------------------------------------------------------------------
// Sockets

/** A frame handed to a socket. */
export type SocketFrame =
  | { readonly kind: "text"; readonly text: string }
  | { readonly kind: "binary"; readonly bytes: Uint8Array };

/** A frame as a socket delivers it: the text of a text frame or the bytes of a binary one. */
export type RawFrame = string | Uint8Array;

export interface SocketCallbacks {
  onOpen(): void;
  onMessage(data: RawFrame): void;
  /** Every failure of the socket arrives here too; there is no separate error callback. */
  onClose(event: { code: number; reason: string }): void;
}

export interface SocketHandle {
  /** Written only while the socket is open; dropped silently otherwise. */
  send(frame: SocketFrame): void;
  /** Close code 1000, unless already closing or closed. */
  close(): void;
}

export interface TextSocketHandle {
  send(text: string): void;
  close(): void;
}

export type OpenSocket = (url: string, apiKey: string, callbacks: SocketCallbacks) => SocketHandle;
export type OpenTextSocket = (url: string, apiKey: string, callbacks: SocketCallbacks) => TextSocketHandle;

/** The part of the webview's WebSocket this module uses. */
export interface WebSocketLike {
  readonly readyState: number;
  binaryType: string;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: { code: number; reason: string }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  send(data: string | Uint8Array): void;
  close(code?: number, reason?: string): void;
}

export type WebSocketFactory = new (url: string, protocols: string[]) => WebSocketLike;

/** The subprotocol that tells the service the next offered subprotocol is the key. */
export const KEY_SUBPROTOCOL = "soniox-api-key";

const OPEN = 1;
const CLOSING = 2;
const CLOSED = 3;

function asBytes(data: unknown): Uint8Array | null {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return null;
}

function connect(factory: WebSocketFactory, url: string, apiKey: string, callbacks: SocketCallbacks): WebSocketLike | null {
  let ws: WebSocketLike;
  try {
    // The key travels only as the second subprotocol: never in the URL or a message.
    ws = new factory(url, [KEY_SUBPROTOCOL, apiKey]);
  } catch (error) {
    // A socket that cannot even be created (a malformed address) still ends as a close, later,
    // as a real socket would.
    const reason = errorText(error);
    void Promise.resolve().then(() => callbacks.onClose({ code: 1006, reason }));
    return null;
  }
  ws.binaryType = "arraybuffer";
  ws.onopen = () => callbacks.onOpen();
  ws.onmessage = (event) => {
    if (typeof event.data === "string") callbacks.onMessage(event.data);
    else {
      const bytes = asBytes(event.data);
      if (bytes) callbacks.onMessage(bytes);
    }
  };
  ws.onclose = (event) => callbacks.onClose({ code: event.code, reason: event.reason });
  ws.onerror = () => {}; // the close that follows carries the failure
  return ws;
}

function closer(ws: WebSocketLike | null): () => void {
  return () => {
    if (!ws || ws.readyState === CLOSING || ws.readyState === CLOSED) return;
    ws.close(1000);
  };
}

export function openSocket(
  factory: WebSocketFactory,
  url: string,
  apiKey: string,
  callbacks: SocketCallbacks,
): SocketHandle {
  const ws = connect(factory, url, apiKey, callbacks);
  return {
    send(frame) {
      if (!ws || ws.readyState !== OPEN) return;
      ws.send(frame.kind === "text" ? frame.text : frame.bytes);
    },
    close: closer(ws),
  };
}

/** The text-only form, for read-aloud's synthesis sockets. */
export function openTextSocket(
  factory: WebSocketFactory,
  url: string,
  apiKey: string,
  callbacks: SocketCallbacks,
): TextSocketHandle {
  const ws = connect(factory, url, apiKey, callbacks);
  return {
    send(text) {
      if (ws && ws.readyState === OPEN) ws.send(text);
    },
    close: closer(ws),
  };
}

/** `openSocket` bound to the webview's WebSocket constructor, as the engine receives it. */
export function socketOpener(factory: WebSocketFactory): OpenSocket {
  return (url, apiKey, callbacks) => openSocket(factory, url, apiKey, callbacks);
}

export function textSocketOpener(factory: WebSocketFactory): OpenTextSocket {
  return (url, apiKey, callbacks) => openTextSocket(factory, url, apiKey, callbacks);
}

// ---------------------------------------------------------------------------------------------
// The start message

export interface SessionRecipe {
  readonly translation: { readonly type: "one_way"; readonly targetLanguage: string };
  readonly languageHints: readonly string[];
  readonly profile: "listening";
  readonly pace: "balanced";
  readonly diarization: boolean;
  readonly context: null;
}

export const STT_MODEL = "stt-rt-v5";
export const CONTEXT_SIZE_LIMIT = 9000;
const CONTEXT_MIN_KEEP = 20;

const utf8 = new TextEncoder();

/** The service's own measure of a context: graphemes or half the UTF-8 bytes, whichever is more. */
function contextSize(context: { text: string }): number {
  const json = JSON.stringify(context).replaceAll("/", "\\/");
  return Math.max(graphemeCount(json), Math.floor(utf8.encode(json).length / 2));
}

/** The context to send for a prior transcript, shortened from the front to fit; null when none fits. */
export function fitContext(transcript: string): { text: string } | null {
  const candidate = { text: transcript };
  const size = contextSize(candidate);
  if (size <= CONTEXT_SIZE_LIMIT) return candidate;
  const keep = graphemeCount(transcript) - (size - CONTEXT_SIZE_LIMIT);
  if (keep < CONTEXT_MIN_KEEP) return null;
  const shorter = { text: lastGraphemes(transcript, keep) };
  return contextSize(shorter) <= CONTEXT_SIZE_LIMIT ? shorter : null;
}

/** The JSON text of the first frame of every stream. */
export function startMessage(recipe: SessionRecipe, priorTranscript: string | null): string {
  const message: Record<string, unknown> = {
    model: STT_MODEL,
    audio_format: "pcm_s16le",
    sample_rate: 16000,
    num_channels: 1,
  };
  if (recipe.languageHints.length > 0) message.language_hints = [...recipe.languageHints];
  message.enable_language_identification = true;
  if (recipe.diarization) message.enable_speaker_diarization = true;
  // "listening": the engine decides utterance ends itself.
  message.enable_endpoint_detection = false;
  if (priorTranscript !== null) {
    const context = fitContext(priorTranscript);
    if (context) message.context = context;
  }
  message.translation = { type: recipe.translation.type, target_language: recipe.translation.targetLanguage };
  return JSON.stringify(message);
}

// ---------------------------------------------------------------------------------------------
// Decoding frames

export interface Token {
  readonly text: string;
  readonly isFinal: boolean;
  readonly startMs?: number;
  readonly endMs?: number;
  readonly confidence?: number;
  readonly speaker?: string;
  readonly translationStatus?: string;
  readonly language?: string;
  readonly sourceLanguage?: string;
}

export interface SpeechResponse {
  readonly tokens: readonly Token[];
  readonly finalAudioProcMs?: number;
  readonly totalAudioProcMs?: number;
  readonly finished?: boolean;
  readonly errorCode?: number;
  readonly errorType?: string;
  readonly errorMessage?: string;
}

export interface ServerErrorDetail {
  readonly code: number;
  readonly type: string;
  readonly message: string;
}

export type DecodedFrame =
  | { readonly kind: "serverError"; readonly error: ServerErrorDetail; readonly receiveEndReason: string }
  | { readonly kind: "response"; readonly response: SpeechResponse; readonly finished: boolean }
  | { readonly kind: "undecodable"; readonly reason: string };

type FieldType = "string" | "boolean" | "integer" | "number";

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

function hasType(value: unknown, type: FieldType): boolean {
  switch (type) {
    case "string":
      return typeof value === "string";
    case "boolean":
      return typeof value === "boolean";
    case "integer":
      return typeof value === "number" && Number.isInteger(value);
    case "number":
      return typeof value === "number" && Number.isFinite(value);
  }
}

class WrongType extends Error {}

/** Copies the listed members that are present and not null; a wrong type rejects the frame. */
function readMembers(source: Record<string, unknown>, fields: ReadonlyArray<readonly [string, string, FieldType]>, where: string): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [wire, field, type] of fields) {
    const value = source[wire];
    if (value === undefined || value === null) continue;
    if (!hasType(value, type)) throw new WrongType(`${where}${wire}: expected ${type}`);
    out[field] = value;
  }
  return out;
}

const TOKEN_FIELDS = [
  ["text", "text", "string"],
  ["is_final", "isFinal", "boolean"],
  ["start_ms", "startMs", "integer"],
  ["end_ms", "endMs", "integer"],
  ["confidence", "confidence", "number"],
  ["speaker", "speaker", "string"],
  ["translation_status", "translationStatus", "string"],
  ["language", "language", "string"],
  ["source_language", "sourceLanguage", "string"],
] as const;

const RESPONSE_FIELDS = [
  ["final_audio_proc_ms", "finalAudioProcMs", "integer"],
  ["total_audio_proc_ms", "totalAudioProcMs", "integer"],
  ["finished", "finished", "boolean"],
  ["error_code", "errorCode", "integer"],
  ["error_type", "errorType", "string"],
  ["error_message", "errorMessage", "string"],
] as const;

function readToken(value: unknown, index: number): Token {
  const where = `tokens[${index}].`;
  if (!isObject(value)) throw new WrongType(`${where.slice(0, -1)}: expected an object`);
  const token = readMembers(value, TOKEN_FIELDS, where);
  if (token.text === undefined || token.isFinal === undefined) {
    throw new WrongType(`${where}text and is_final are required`);
  }
  return token as unknown as Token;
}

const strictUtf8 = new TextDecoder("utf-8", { fatal: true });

export const UNKNOWN_ERROR_TYPE = "unknown";
export const UNKNOWN_ERROR_MESSAGE = "Unknown Soniox error";

/** Decodes one incoming frame, strictly; anything malformed is undecodable as a whole. */
export function decodeFrame(data: RawFrame): DecodedFrame {
  let text: string;
  if (typeof data === "string") text = data;
  else {
    try {
      text = strictUtf8.decode(data);
    } catch {
      return { kind: "undecodable", reason: "invalid UTF-8" };
    }
  }
  let json: unknown;
  try {
    json = JSON.parse(text);
  } catch {
    return { kind: "undecodable", reason: "not JSON" };
  }
  if (!isObject(json)) return { kind: "undecodable", reason: "not a JSON object" };
  let members: Record<string, unknown>;
  let tokens: Token[] = [];
  try {
    members = readMembers(json, RESPONSE_FIELDS, "");
    const rawTokens = json.tokens;
    if (rawTokens !== undefined && rawTokens !== null) {
      if (!Array.isArray(rawTokens)) throw new WrongType("tokens: expected an array");
      tokens = rawTokens.map(readToken);
    }
  } catch (error) {
    if (error instanceof WrongType) return { kind: "undecodable", reason: error.message };
    throw error;
  }
  const response = { tokens, ...members } as SpeechResponse;
  if (response.errorCode !== undefined) {
    const error: ServerErrorDetail = {
      code: response.errorCode,
      type: response.errorType ?? UNKNOWN_ERROR_TYPE,
      message: response.errorMessage ?? UNKNOWN_ERROR_MESSAGE,
    };
    return { kind: "serverError", error, receiveEndReason: serverEndReason(error) };
  }
  return { kind: "response", response, finished: response.finished === true };
}

// ---------------------------------------------------------------------------------------------
// End reasons and error records

export const NOT_CONNECTED = Object.freeze({ domain: "sonioxClient", kind: "notConnected" } as const);

export function serverErrorRecord(error: ServerErrorDetail) {
  return { domain: "sonioxClient", kind: "server", code: error.code, type: error.type, message: error.message } as const;
}

export function serverEndReason(error: { code: number; type: string }): string {
  return `server ${error.code} ${error.type}`;
}

/** "closed {code} {reason}", trimmed so that an empty reason leaves no trailing space. */
export function closedEndReason(code: number, reason: string): string {
  return `closed ${code} ${reason}`.trim();
}

// ---------------------------------------------------------------------------------------------
// Audio framing and control frames

export const SAMPLE_RATE = 16000;
export const BLOCK_SAMPLES = 320;
export const BLOCK_MS = 20;
export const BLOCK_BYTES = BLOCK_SAMPLES * 2;
/** RMS (samples / 32768) at or above which a block counts as local speech. */
export const SPEECH_RMS_THRESHOLD = 0.002;

export const KEEPALIVE_FRAME: SocketFrame = Object.freeze({ kind: "text", text: '{"type":"keepalive"}' });
/** An empty text frame: no more audio follows; the service finalises and answers `finished`. */
export const END_OF_AUDIO_FRAME: SocketFrame = Object.freeze({ kind: "text", text: "" });
export const KEEPALIVE_INTERVAL_MS = 15000;

/** Root mean square of the samples, each divided by 32768. */
export function rms(samples: ArrayLike<number>): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let i = 0; i < samples.length; i++) {
    const v = (samples[i] ?? 0) / 32768;
    sum += v * v;
  }
  return Math.sqrt(sum / samples.length);
}

export function isSpeechBlock(block: ArrayLike<number>): boolean {
  return rms(block) >= SPEECH_RMS_THRESHOLD;
}

/**
 * Cuts runs of samples of any length into 320-sample blocks (20 ms at 16 kHz). Samples short of
 * a block wait for the next run; they are never padded or flushed.
 */
export class BlockFramer {
  private readonly pending = new Int16Array(BLOCK_SAMPLES);
  private pendingCount = 0;

  /** The complete blocks, each a fresh copy, in order. */
  push(samples: ArrayLike<number>): Int16Array[] {
    const blocks: Int16Array[] = [];
    for (let i = 0; i < samples.length; ) {
      const take = Math.min(BLOCK_SAMPLES - this.pendingCount, samples.length - i);
      for (let k = 0; k < take; k++) this.pending[this.pendingCount + k] = samples[i + k] ?? 0;
      this.pendingCount += take;
      i += take;
      if (this.pendingCount === BLOCK_SAMPLES) {
        blocks.push(this.pending.slice());
        this.pendingCount = 0;
      }
    }
    return blocks;
  }

  /** Samples waiting for the next run. */
  get leftover(): number {
    return this.pendingCount;
  }

  reset(): void {
    this.pendingCount = 0;
  }
}

/** One binary frame of 640 bytes: the samples as 16-bit little-endian integers, in order. */
export function audioFrame(block: Int16Array): SocketFrame {
  const bytes = new Uint8Array(block.length * 2);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < block.length; i++) view.setInt16(i * 2, block[i] ?? 0, true);
  return { kind: "binary", bytes };
}

// ---------------------------------------------------------------------------------------------
// Stall watchdog

export const WATCHDOG_INTERVAL_MS = 2500;
const STALL_UNACKED_MS = 5000;
const STALL_NO_RESPONSE_UNACKED_MS = 10000;
const STALL_RESPONSE_AGE_MS = 10000;

/** Audio keeps going out but the service has stopped answering. */
export function streamStalled(facts: {
  now: number;
  sentAudioMs: number;
  sentAudioMsAtLatestResponse: number;
  latestResponseAt: number | null;
}): boolean {
  const unacked = Math.max(0, facts.sentAudioMs - facts.sentAudioMsAtLatestResponse);
  if (unacked < STALL_UNACKED_MS) return false;
  if (facts.latestResponseAt === null) return unacked >= STALL_NO_RESPONSE_UNACKED_MS;
  return facts.now - facts.latestResponseAt > STALL_RESPONSE_AGE_MS;
}
