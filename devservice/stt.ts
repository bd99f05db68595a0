// The devservice's speech-to-text socket: the start message, audio-driven responses, leases and faults.
import type { IncomingMessage } from "node:http";
import type { RawData, WebSocket } from "ws";
import { FaultList, isRecord } from "./http.js";
import type { KeyStore } from "./keys.js";
import {
  baseLanguage,
  DEFAULT_TIMING,
  ScenarioDeck,
  ScenarioPlayer,
  type RecognitionOptions,
  type TimingOptions,
  type TranslationConfig,
  type WireResponse,
} from "./script.js";
import { SERVICE_SPEECH_THRESHOLD, SpeechDetector } from "./vad.js";

export const STT_MODELS = ["stt-rt-v4", "stt-rt-v5", "stt-rt-v6"];
const KNOWN_START_MEMBERS = new Set([
  "model",
  "audio_format",
  "sample_rate",
  "num_channels",
  "language_hints",
  "language_hints_strict",
  "enable_language_identification",
  "enable_speaker_diarization",
  "enable_endpoint_detection",
  "max_endpoint_delay_ms",
  "context",
  "translation",
  "client_reference_id",
]);
const MAX_CONTEXT_CHARACTERS = 10000;

export interface SttFault {
  kind: "drop" | "close" | "stall" | "error" | "lease" | "refuse";
  /** Fires once the stream has received this much audio (default: right after the start message). */
  afterAudioMs?: number;
  /** Fires once this much speech has been heard on the stream. */
  afterSpeechMs?: number;
  /** "close": the close code and reason. */
  code?: number;
  reason?: string;
  /** "error": the record sent. */
  errorCode?: number;
  errorType?: string;
  errorMessage?: string;
  /** "error": leave the socket open after the record. */
  keepOpen?: boolean;
  /** "lease": the stream's lease instead of the key's. */
  leaseSeconds?: number;
  /** "refuse": the HTTP status that answers the upgrade request instead of opening the socket. */
  status?: number;
}

export interface SttStreamRecord {
  id: number;
  openedAt: string;
  sessionId: string | null;
  keyLane: string | null;
  authFailure: string | null;
  /** Set when a "refuse" fault answered the upgrade with this HTTP status. */
  refusedWithStatus: number | null;
  subprotocol: string;
  startMessage: unknown;
  startError: string | null;
  unknownStartMembers: string[];
  keyInStartMessage: boolean;
  audioMs: number;
  audioFrames: number;
  /** Received audio frames in runs of all-zero and other frames, with arrival times (epoch ms). */
  audioRuns: AudioRun[];
  speechMs: number;
  keepalives: number;
  keepalivesBeforeStart: number;
  finalizes: number;
  endOfAudio: boolean;
  otherMessages: string[];
  responses: number;
  leaseSeconds: number | null;
  faults: SttFault[];
  firedFaults: string[];
  error: { code: number; type: string } | null;
  closed: { code: number; reason: string; by: "server" | "client" | "drop" } | null;
}

export interface AudioRun {
  zero: boolean;
  firstAt: number;
  lastAt: number;
  frames: number;
}

/** Adds one received frame to the run-length record of zero and non-zero audio. */
export function noteAudioRun(runs: AudioRun[], bytes: Uint8Array, at: number): void {
  const zero = bytes.every((b) => b === 0);
  const last = runs.at(-1);
  if (last && last.zero === zero) {
    last.lastAt = at;
    last.frames += 1;
  } else {
    runs.push({ zero, firstAt: at, lastAt: at, frames: 1 });
  }
}

export interface SttSettings {
  idleTimeoutMs: number;
  /** Audio between responses while there is news. */
  responseEveryMs: number;
  /** Audio between progress-only responses while there is none. */
  quietResponseEveryMs: number;
  speechThreshold: number;
  timing: TimingOptions;
}

export const DEFAULT_STT_SETTINGS: SttSettings = {
  idleTimeoutMs: 20000,
  responseEveryMs: 120,
  quietResponseEveryMs: 1000,
  speechThreshold: SERVICE_SPEECH_THRESHOLD,
  timing: DEFAULT_TIMING,
};

export interface SttContext {
  keys: KeyStore;
  deck: () => ScenarioDeck;
  faults: FaultList<SttFault>;
  streams: SttStreamRecord[];
  settings: () => SttSettings;
  log: (line: string) => void;
  nextId: () => number;
}

/** The key offered as the pair "soniox-api-key", key; null when the offer has another shape. */
export function offeredKey(req: IncomingMessage): string | null {
  const header = req.headers["sec-websocket-protocol"];
  if (typeof header !== "string") return null;
  const list = header.split(",").map((p) => p.trim());
  if (list.length !== 2 || list[0] !== "soniox-api-key" || !list[1]) return null;
  return list[1];
}

type StartCheck = { ok: true; options: RecognitionOptions; unknown: string[]; keyInMessage: boolean } | { ok: false; message: string };

export function checkStartMessage(msg: unknown): StartCheck {
  const fail = (message: string): StartCheck => ({ ok: false, message });
  if (!isRecord(msg)) return fail("Start message must be a JSON object.");
  const bool = (name: string) => msg[name] === undefined || typeof msg[name] === "boolean";
  if (typeof msg.model !== "string") return fail("Missing required field: model");
  if (!STT_MODELS.includes(msg.model)) return fail("Invalid model specified.");
  if (typeof msg.audio_format !== "string") return fail("Missing required field: audio_format");
  if (msg.audio_format !== "pcm_s16le") return fail(`audio_format "${msg.audio_format}" is not supported here (pcm_s16le only).`);
  if (!Number.isInteger(msg.sample_rate)) return fail("sample_rate is required for raw audio formats.");
  if (!Number.isInteger(msg.num_channels)) return fail("num_channels is required for raw audio formats.");
  if (msg.sample_rate !== 16000 || msg.num_channels !== 1) return fail("Only 16000 Hz mono audio is supported here.");
  if (msg.language_hints !== undefined) {
    if (!Array.isArray(msg.language_hints) || !msg.language_hints.every((h) => typeof h === "string" && h !== "")) {
      return fail("language_hints must be a list of language codes.");
    }
  }
  for (const name of [
    "language_hints_strict",
    "enable_language_identification",
    "enable_speaker_diarization",
    "enable_endpoint_detection",
  ]) {
    if (!bool(name)) return fail(`${name} must be a boolean.`);
  }
  if (msg.max_endpoint_delay_ms !== undefined) {
    const v = msg.max_endpoint_delay_ms;
    if (!Number.isInteger(v) || (v as number) < 500 || (v as number) > 3000)
      return fail("max_endpoint_delay_ms must be an integer from 500 to 3000.");
  }
  if (msg.client_reference_id !== undefined && (typeof msg.client_reference_id !== "string" || msg.client_reference_id.length > 256)) {
    return fail("client_reference_id must be a string of at most 256 characters.");
  }
  if (msg.context !== undefined) {
    const problem = checkContext(msg.context);
    if (problem) return fail(problem);
  }
  let translation: TranslationConfig | null = null;
  if (msg.translation !== undefined) {
    const t = msg.translation;
    if (!isRecord(t)) return fail("translation must be an object.");
    if (t.type === "one_way") {
      if (typeof t.target_language !== "string" || t.target_language === "") return fail("translation.target_language is required.");
      translation = { type: "one_way", target: baseLanguage(t.target_language) };
    } else if (t.type === "two_way") {
      if (typeof t.language_a !== "string" || typeof t.language_b !== "string" || !t.language_a || !t.language_b) {
        return fail("translation.language_a and translation.language_b are required.");
      }
      translation = { type: "two_way", a: baseLanguage(t.language_a), b: baseLanguage(t.language_b) };
    } else {
      return fail('translation.type must be "one_way" or "two_way".');
    }
  }
  const keyInMessage = msg.api_key !== undefined;
  const unknown = Object.keys(msg).filter((k) => !KNOWN_START_MEMBERS.has(k) && k !== "api_key");
  return {
    ok: true,
    keyInMessage,
    unknown,
    options: {
      translation,
      languageIdentification: msg.enable_language_identification === true,
      diarization: msg.enable_speaker_diarization === true,
      endpointDetection: msg.enable_endpoint_detection === true,
    },
  };
}

function checkContext(context: unknown): string | null {
  if (typeof context === "string") {
    return context.length > MAX_CONTEXT_CHARACTERS ? "context is too long." : null;
  }
  if (!isRecord(context)) return "context must be an object.";
  const c = context;
  if (c.text !== undefined && typeof c.text !== "string") return "context.text must be a string.";
  if (c.terms !== undefined && !(Array.isArray(c.terms) && c.terms.every((t) => typeof t === "string")))
    return "context.terms must be a list of strings.";
  const pairs = (v: unknown, a: string, b: string) =>
    Array.isArray(v) && v.every((e) => isRecord(e) && typeof e[a] === "string" && typeof e[b] === "string");
  if (c.general !== undefined && !pairs(c.general, "key", "value")) return "context.general must be a list of {key, value}.";
  if (c.translation_terms !== undefined && !pairs(c.translation_terms, "source", "target")) {
    return "context.translation_terms must be a list of {source, target}.";
  }
  for (const k of Object.keys(c))
    if (!["text", "terms", "general", "translation_terms"].includes(k)) return `context.${k} is not a context section.`;
  if (JSON.stringify(c).length > MAX_CONTEXT_CHARACTERS) return "context is too long.";
  return null;
}

function rawToBuffer(data: RawData): Buffer {
  if (Buffer.isBuffer(data)) return data;
  if (Array.isArray(data)) return Buffer.concat(data);
  return Buffer.from(data as ArrayBuffer);
}

function newRecord(ctx: SttContext, subprotocol: string): SttStreamRecord {
  const record: SttStreamRecord = {
    id: ctx.nextId(),
    openedAt: new Date().toISOString(),
    sessionId: null,
    keyLane: null,
    authFailure: null,
    refusedWithStatus: null,
    subprotocol,
    startMessage: null,
    startError: null,
    unknownStartMembers: [],
    keyInStartMessage: false,
    audioMs: 0,
    audioFrames: 0,
    audioRuns: [],
    speechMs: 0,
    keepalives: 0,
    keepalivesBeforeStart: 0,
    finalizes: 0,
    endOfAudio: false,
    otherMessages: [],
    responses: 0,
    leaseSeconds: null,
    faults: [],
    firedFaults: [],
    error: null,
    closed: null,
  };
  ctx.streams.push(record);
  return record;
}

/**
 * The faults for a stream whose upgrade request carries a valid key (none are used up by
 * requests that will be refused anyway), and the status to refuse the upgrade with, if any.
 */
export function faultsForUpgrade(req: IncomingMessage, ctx: SttContext): { faults: SttFault[]; refuse: number | null } {
  const key = offeredKey(req);
  if (key === null || !ctx.keys.valid(key).key) return { faults: [], refuse: null };
  const faults = ctx.faults.take();
  const refuse = faults.find((f) => f.kind === "refuse");
  if (refuse) {
    const record = newRecord(ctx, "");
    record.sessionId = ctx.keys.valid(key).key!.sessionId;
    record.faults = faults;
    record.firedFaults.push("refuse");
    record.refusedWithStatus = refuse.status ?? 503;
    record.closed = { code: 1006, reason: "", by: "server" };
    ctx.log(`stt#${record.id} upgrade refused with ${record.refusedWithStatus} by fault`);
    return { faults, refuse: record.refusedWithStatus };
  }
  return { faults, refuse: null };
}

/** Serves one speech-to-text socket from its upgrade to its close. */
export function serveSttStream(ws: WebSocket, req: IncomingMessage, ctx: SttContext, faults: SttFault[]): SttStreamRecord {
  const settings = ctx.settings();
  const record = newRecord(ctx, ws.protocol);
  const tag = `stt#${record.id}`;
  let ended = false;
  let stalled = false;
  let player: ScenarioPlayer | null = null;
  const detector = new SpeechDetector(settings.speechThreshold);
  let lastResponseMs = 0;
  let idleTimer: NodeJS.Timeout | null = null;
  let pendingFaults: SttFault[] = [];

  const send = (value: unknown) => {
    if (ended || stalled) return;
    ws.send(JSON.stringify(value));
  };
  const close = (code: number, reason = "") => {
    if (ended) return;
    ended = true;
    stopIdle();
    record.closed = { code, reason, by: "server" };
    ws.close(code, reason);
  };
  const fail = (code: number, type: string, message: string, keepOpen = false) => {
    if (ended) return;
    if (!stalled) {
      record.error = { code, type };
      ctx.log(`${tag} error ${code} ${type}`);
    }
    send({ error_code: code, error_type: type, error_message: message });
    if (!keepOpen) close(1000);
  };
  const stopIdle = () => {
    if (idleTimer) clearTimeout(idleTimer);
    idleTimer = null;
  };
  const armIdle = () => {
    stopIdle();
    idleTimer = setTimeout(() => {
      fail(408, "request_timeout", `No audio or keepalive received for ${Math.round(settings.idleTimeoutMs / 1000)} seconds.`);
      if (stalled) close(1000);
    }, settings.idleTimeoutMs);
  };
  const respond = (response: WireResponse) => {
    if (ended || stalled) return;
    record.responses += 1;
    send(response);
  };

  ws.on("close", (code, reason) => {
    stopIdle();
    if (!record.closed) record.closed = { code, reason: reason.toString("utf8"), by: code === 1006 ? "drop" : "client" };
    ended = true;
    ctx.log(`${tag} closed ${record.closed.code} (${record.closed.by})`);
  });
  ws.on("error", () => {
    // A broken client connection ends in "close" as well.
  });

  // Authentication: only the subprotocol pair with a key issued here that has not expired.
  const key = offeredKey(req);
  const found = key === null ? { key: null, reason: "missing" as const } : ctx.keys.valid(key);
  if (!found.key) {
    record.authFailure = found.reason;
    ctx.log(`${tag} refused: key ${found.reason}`);
    fail(401, "unauthenticated", found.reason === "expired" ? "Temporary API key has expired." : "Invalid or missing API key.");
    return record;
  }
  record.sessionId = found.key.sessionId;
  record.keyLane = found.key.lane;
  record.faults = faults;
  const leaseFault = record.faults.find((f) => f.kind === "lease");
  record.leaseSeconds = leaseFault?.leaseSeconds ?? found.key.maxSessionSeconds;
  pendingFaults = record.faults.filter((f) => f.kind !== "lease" && f.kind !== "refuse");
  ctx.log(`${tag} open ${record.sessionId}${record.faults.length ? ` with faults ${record.faults.map((f) => f.kind).join(",")}` : ""}`);
  armIdle();

  const fireDueFaults = () => {
    const due = pendingFaults.filter((f) => record.audioMs >= (f.afterAudioMs ?? 0) && record.speechMs >= (f.afterSpeechMs ?? 0));
    if (due.length === 0) return;
    pendingFaults = pendingFaults.filter((f) => !due.includes(f));
    for (const f of due) {
      if (ended) return;
      record.firedFaults.push(f.kind);
      ctx.log(`${tag} fault ${f.kind} at ${record.audioMs} ms`);
      switch (f.kind) {
        case "drop":
          ended = true;
          stopIdle();
          record.closed = { code: 1006, reason: "", by: "drop" };
          ws.terminate();
          return;
        case "close":
          close(f.code ?? 1011, f.reason ?? "");
          return;
        case "stall":
          stalled = true;
          break;
        case "error":
          fail(f.errorCode ?? 500, f.errorType ?? "internal_error", f.errorMessage ?? "Injected error.", f.keepOpen === true);
          break;
        case "lease":
          break;
      }
    }
  };

  const finish = () => {
    record.endOfAudio = true;
    if (!player) {
      fail(400, "invalid_request", "End of audio before the start message.");
      return;
    }
    player.flushAll();
    const response = player.takeResponse(detector.receivedMs, true);
    respond({ ...response, final_audio_proc_ms: detector.receivedMs, total_audio_proc_ms: detector.receivedMs, finished: true });
    if (!stalled) close(1000);
  };

  const onAudio = (bytes: Buffer) => {
    if (!player) {
      fail(400, "invalid_request", "Audio before the start message.");
      return;
    }
    record.audioFrames += 1;
    noteAudioRun(record.audioRuns, bytes, Date.now());
    armIdle();
    for (const block of detector.push(bytes)) {
      player.onBlock(block);
      record.audioMs = block.endMs;
      record.speechMs = player.speechMs;
      fireDueFaults();
      if (ended) return;
      const leaseMs = record.leaseSeconds === null ? null : record.leaseSeconds * 1000;
      if (!stalled && leaseMs !== null && block.endMs > leaseMs) {
        fail(403, "temp_api_key_session_expired", "Temporary API key session has expired.");
        return;
      }
      const since = block.endMs - lastResponseMs;
      if (since >= settings.responseEveryMs && (player.hasPendingOutput || since >= settings.quietResponseEveryMs)) {
        lastResponseMs = block.endMs;
        respond(player.takeResponse(block.endMs));
      }
    }
    record.audioMs = detector.receivedMs;
  };

  const onText = (text: string) => {
    if (text === "") return finish();
    let msg: unknown;
    try {
      msg = JSON.parse(text);
    } catch {
      msg = undefined;
    }
    if (isRecord(msg) && msg.type === "keepalive") {
      armIdle();
      if (!player) {
        record.keepalivesBeforeStart += 1;
        return;
      }
      record.keepalives += 1;
      // Lets a translation still owed go out while no audio flows.
      if (player.hasPendingOutput) respond(player.takeResponse(detector.receivedMs));
      return;
    }
    if (!player) {
      record.startMessage = redactKey(msg ?? text);
      const check = checkStartMessage(msg);
      if (!check.ok) {
        record.startError = check.message;
        fail(400, "invalid_request", check.message);
        return;
      }
      record.unknownStartMembers = check.unknown;
      record.keyInStartMessage = check.keyInMessage;
      player = new ScenarioPlayer(ctx.deck(), check.options, settings.timing);
      fireDueFaults();
      return;
    }
    if (isRecord(msg) && msg.type === "finalize") {
      record.finalizes += 1;
      player.flushAll();
      lastResponseMs = detector.receivedMs;
      respond(player.takeResponse(detector.receivedMs, true, "<fin>"));
      return;
    }
    record.otherMessages.push(text.slice(0, 200));
  };

  ws.on("message", (data: RawData, isBinary: boolean) => {
    if (ended) return;
    const bytes = rawToBuffer(data);
    if (isBinary) {
      if (bytes.length === 0) return finish();
      onAudio(bytes);
    } else {
      onText(bytes.toString("utf8"));
    }
  });
  return record;
}

function redactKey(msg: unknown): unknown {
  if (!isRecord(msg) || msg.api_key === undefined) return msg;
  return { ...msg, api_key: "[redacted]" };
}
