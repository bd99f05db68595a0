// What travels on a speech stream besides audio: strict decoding of incoming frames into typed
// responses and server errors, the control frames, end reasons and the service's error records.
import type { RawFrame, SocketFrame } from "./socket";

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

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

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
function readMembers(
  source: Record<string, unknown>,
  fields: ReadonlyArray<readonly [string, string, FieldType]>,
  where: string,
): Record<string, unknown> {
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

/** An error record of the speech service (domain "sonioxClient"). */
export type SpeechServiceError =
  | { readonly domain: "sonioxClient"; readonly kind: "notConnected" }
  | {
      readonly domain: "sonioxClient";
      readonly kind: "server";
      readonly code: number;
      readonly type: string;
      readonly message: string;
    };

export const NOT_CONNECTED: SpeechServiceError = Object.freeze({ domain: "sonioxClient", kind: "notConnected" });

export function serverErrorRecord(error: ServerErrorDetail): SpeechServiceError {
  return { domain: "sonioxClient", kind: "server", code: error.code, type: error.type, message: error.message };
}

export function serverEndReason(error: { code: number; type: string }): string {
  return `server ${error.code} ${error.type}`;
}

/** "closed {code} {reason}", trimmed so that an empty reason leaves no trailing space. */
export function closedEndReason(code: number, reason: string): string {
  return `closed ${code} ${reason}`.trim();
}

export const KEEPALIVE_FRAME: SocketFrame = Object.freeze({ kind: "text", text: '{"type":"keepalive"}' });
/** An empty text frame: no more audio follows; the service finalises and answers `finished`. */
export const END_OF_AUDIO_FRAME: SocketFrame = Object.freeze({ kind: "text", text: "" });
export const KEEPALIVE_INTERVAL_MS = 15000;
