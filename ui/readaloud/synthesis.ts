// The synthesis socket's wire: the voice catalogue, pace mapping, the three messages, strict
// parsing of what comes back and the float decoder. Pure functions; the speaker runs the streams.
import type { RawFrame } from "../engine/socket";
import { DEFAULT_VOICE, type SpeechPace } from "../state/state";

export const SYNTHESIS_PATH = "/tts-websocket";
export const OUTPUT_SAMPLE_RATE = 48000;
export const SYNTHESIS_MODEL = "tts-rt-v2";
export const AUDIO_FORMAT = "pcm_f32le";
/** From the start of an utterance, before its key is taken. */
export const WEDGE_MS = 30000;

export interface Voice {
  readonly name: string;
  readonly gender: "female" | "male";
  readonly accent: string;
}

const voice = (name: string, gender: "female" | "male", accent: string): Voice => ({ name, gender, accent });

/** In the order of the voice picker. */
export const VOICES: readonly Voice[] = [
  voice("Mina", "female", "American"),
  voice("Daniel", "male", "American"),
  voice("Nina", "female", "American"),
  voice("Owen", "male", "American"),
  voice("Emma", "female", "American"),
  voice("Adrian", "male", "American"),
  voice("Grace", "female", "American"),
  voice("Kenji", "male", "American"),
  voice("Brooke", "female", "American"),
  voice("Harlan", "male", "American"),
  voice("Hazel", "female", "American"),
  voice("Logan", "male", "American"),
  voice("Lucia", "female", "Spanish-accented"),
  voice("Rafael", "male", "Spanish-accented"),
  voice("Mateo", "male", "Spanish-accented"),
  voice("Victoria", "female", "British"),
  voice("Oliver", "male", "British"),
  voice("Isla", "female", "British"),
  voice("Arthur", "male", "British"),
  voice("Ruby", "female", "Australian"),
  voice("Mason", "male", "Australian"),
  voice("Bonnie", "female", "Australian"),
  voice("Cooper", "male", "Australian"),
  voice("Priya", "female", "Indian"),
  voice("Arjun", "male", "Indian"),
  voice("Rohan", "male", "Indian"),
  voice("Karan", "male", "Indian"),
];

export const VOICE_NAMES: readonly string[] = VOICES.map((v) => v.name);

export const PACE_SPEED: Readonly<Record<SpeechPace, number>> = { natural: 1, faster: 1.15, fastest: 1.3 };

/** The catalogue name when it matches exactly, else the default voice. */
export function resolveVoice(name: string | null | undefined): string {
  return typeof name === "string" && VOICE_NAMES.includes(name) ? name : DEFAULT_VOICE;
}

const REJECTION_WORDS = "invalid voice '";

/** The voice an error message says the service rejected, or null. */
export function rejectedVoiceFrom(message: string | null | undefined): string | null {
  if (typeof message !== "string") return null;
  // Lower-casing can change lengths outside ASCII, so search a per-character fold instead.
  const at = foldedIndexOf(message, REJECTION_WORDS);
  if (at < 0) return null;
  const start = at + REJECTION_WORDS.length;
  const end = message.indexOf("'", start);
  if (end < 0) return null;
  const name = message.slice(start, end);
  return name === "" ? null : name;
}

function foldedIndexOf(text: string, needle: string): number {
  outer: for (let i = 0; i + needle.length <= text.length; i++) {
    for (let j = 0; j < needle.length; j++) {
      const c = text.charCodeAt(i + j);
      const lower = c >= 65 && c <= 90 ? c + 32 : c;
      if (lower !== needle.charCodeAt(j)) continue outer;
    }
    return i;
  }
  return -1;
}

/** The `speed` to send, or null for none (close enough to 1, or not a number). */
export function paceToSpeed(value: number | null | undefined): number | null {
  if (typeof value !== "number" || !Number.isFinite(value) || Math.abs(value - 1) <= 0.01) return null;
  return Math.min(1.3, Math.max(0.7, value));
}

/** The service reads square brackets as markup; fullwidth ones are read as text. */
export function escapeBrackets(text: string): string {
  if (!text.includes("[") && !text.includes("]")) return text;
  return text.replaceAll("[", "\uFF3B").replaceAll("]", "\uFF3D");
}

export function configMessage(language: string, voiceName: string, streamId: string, speed: number | null): string {
  return JSON.stringify({
    model: SYNTHESIS_MODEL,
    language,
    voice: voiceName,
    audio_format: AUDIO_FORMAT,
    sample_rate: OUTPUT_SAMPLE_RATE,
    ...(speed === null ? {} : { speed }),
    stream_id: streamId,
  });
}

export function textMessage(text: string, textEnd: boolean, streamId: string): string {
  return JSON.stringify({ text, text_end: textEnd, stream_id: streamId });
}

export function cancelMessage(streamId: string): string {
  return JSON.stringify({ stream_id: streamId, cancel: true });
}

export interface SynthesisResponse {
  readonly streamId?: string;
  readonly audio?: string;
  readonly audioEnd?: boolean;
  readonly terminated?: boolean;
  readonly errorCode?: number;
  readonly errorType?: string;
  readonly errorMessage?: string;
}

type FieldType = "string" | "boolean" | "integer";

const FIELDS: readonly [wire: string, field: keyof SynthesisResponse, type: FieldType][] = [
  ["stream_id", "streamId", "string"],
  ["audio", "audio", "string"],
  ["audio_end", "audioEnd", "boolean"],
  ["terminated", "terminated", "boolean"],
  ["error_code", "errorCode", "integer"],
  ["error_type", "errorType", "string"],
  ["error_message", "errorMessage", "string"],
];

const utf8 = new TextDecoder("utf-8");

/** The record of one frame, or null when the frame is not an object of the exact field types. */
export function parseResponse(frame: RawFrame): SynthesisResponse | null {
  const text = typeof frame === "string" ? frame : utf8.decode(frame);
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const source = value as Record<string, unknown>;
  const record: Record<string, unknown> = {};
  for (const [wire, field, type] of FIELDS) {
    const v = source[wire];
    if (v === undefined || v === null) continue;
    const fits = type === "integer" ? typeof v === "number" && Number.isInteger(v) : typeof v === type;
    if (!fits) return null;
    record[field] = v;
  }
  return record as SynthesisResponse;
}

export function isErrorRecord(r: SynthesisResponse): boolean {
  return r.errorType !== undefined || r.errorCode !== undefined;
}

const BASE64_VALUE = new Int16Array(128).fill(-1);
"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/".split("").forEach((c, i) => (BASE64_VALUE[c.charCodeAt(0)] = i));

/** The forgiving base64 decode of the web platform: ASCII white space skipped, padding optional. */
export function forgivingBase64(input: string): Uint8Array | null {
  let data = input.replace(/[\t\n\f\r ]/g, "");
  if (data.length % 4 === 0 && data.endsWith("==")) data = data.slice(0, -2);
  else if (data.length % 4 === 0 && data.endsWith("=")) data = data.slice(0, -1);
  if (data.length % 4 === 1) return null;
  const out = new Uint8Array(Math.floor((data.length * 3) / 4));
  let bits = 0;
  let acc = 0;
  let n = 0;
  for (let i = 0; i < data.length; i++) {
    const c = data.charCodeAt(i);
    const v = c < 128 ? BASE64_VALUE[c]! : -1;
    if (v < 0) return null;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[n++] = (acc >> bits) & 0xff;
    }
  }
  return out.subarray(0, n);
}

/** The bytes of the record's `audio`, or null when it has none or it is not base64. */
export function decodeAudioField(r: SynthesisResponse): Uint8Array | null {
  return r.audio === undefined ? null : forgivingBase64(r.audio);
}

/** Little-endian float32 samples from byte chunks that may split a sample between them. */
export class FloatChunkDecoder {
  private remainder = new Uint8Array(0);

  decode(bytes: Uint8Array): Float32Array {
    const all = new Uint8Array(this.remainder.length + bytes.length);
    all.set(this.remainder, 0);
    all.set(bytes, this.remainder.length);
    const whole = all.length - (all.length % 4);
    this.remainder = all.slice(whole);
    const view = new DataView(all.buffer, 0, whole);
    const samples = new Float32Array(whole / 4);
    for (let i = 0; i < samples.length; i++) samples[i] = view.getFloat32(i * 4, true);
    return samples;
  }
}
