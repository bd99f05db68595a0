// The devservice's key service: POST /v1/session-key, temporary keys with leases, scripted faults.
import { randomBytes, randomUUID } from "node:crypto";
import type { IncomingMessage, ServerResponse } from "node:http";
import { FaultList, HttpError, isRecord, readJson, sendJson, sendText, sleep } from "./http.js";

export interface KeyConfig {
  /** Lease of each key; null leaves `max_session_seconds` out of the answer. */
  maxSessionSeconds: number | null;
  /** How long a key may open new streams. */
  keyTtlSeconds: number;
  /** Builds below this get "client_outdated". */
  minBuild: number | null;
  updateUrl: string;
}

export const DEFAULT_KEY_CONFIG: KeyConfig = {
  maxSessionSeconds: 3600,
  keyTtlSeconds: 3600,
  minBuild: null,
  updateUrl: "https://ardeno.invalid/download",
};

export interface IssuedKey {
  sessionId: string;
  expiresAtMs: number;
  maxSessionSeconds: number | null;
  lane: string;
}

export interface KeyRequestRecord {
  at: string;
  body: unknown;
  headers: { accept: string | null; acceptLanguage: string | null; contentType: string | null };
  status: number;
  /** The session id issued, when a key was issued. */
  sessionId: string | null;
  lane: string | null;
  successorOf: string | null;
}

export interface KeyFault {
  status: number;
  /** JSON body of the answer; `rawBody` instead sends text as is. */
  body?: unknown;
  rawBody?: string;
  contentType?: string;
  delayMs?: number;
  /** Only requests of this lane ("caption", "tts"); every lane when absent. */
  lane?: string;
}

/** Ready-made answers of the key service's error kinds. */
export function keyFaultPreset(name: string, updateUrl: string): KeyFault | null {
  switch (name) {
    case "rate_limited":
      return { status: 429, body: { code: "rate_limited", message: "slow down" } };
    case "client_outdated":
      return {
        status: 426,
        body: { code: "client_outdated", message: "This version of Ardeno is too old.", update_url: updateUrl, min_build: 9999 },
      };
    case "upstream_error":
      return { status: 503, body: { code: "upstream_error", message: "speech service unavailable" } };
    case "internal_error":
      return { status: 500, body: { code: "internal_error" } };
    case "not_found":
      return { status: 404, rawBody: "<!doctype html><title>404</title><h1>Not Found</h1>", contentType: "text/html" };
    default:
      return null;
  }
}

/** Issued keys, by the key text itself (kept only in memory, never written out). */
export class KeyStore {
  private keys = new Map<string, IssuedKey>();

  issue(config: KeyConfig, lane: string): { apiKey: string; key: IssuedKey } {
    // Hex only: a subprotocol value must be a plain token.
    const apiKey = `dev${randomBytes(20).toString("hex")}`;
    const key: IssuedKey = {
      sessionId: `sess-${randomUUID()}`,
      expiresAtMs: Date.now() + config.keyTtlSeconds * 1000,
      maxSessionSeconds: config.maxSessionSeconds,
      lane,
    };
    this.keys.set(apiKey, key);
    return { apiKey, key };
  }

  /** The key if it was issued here and may still open a stream. */
  valid(apiKey: string): { key: IssuedKey | null; reason: "unknown" | "expired" | null } {
    const key = this.keys.get(apiKey);
    if (!key) return { key: null, reason: "unknown" };
    if (Date.now() >= key.expiresAtMs) return { key: null, reason: "expired" };
    return { key, reason: null };
  }

  expireAll(): number {
    for (const key of this.keys.values()) key.expiresAtMs = 0;
    return this.keys.size;
  }

  clear(): void {
    this.keys.clear();
  }
}

const LANES = new Set(["caption", "tts"]);
const EDITIONS = new Set(["windows", "linux"]);
const SCENES = new Set(["room", "other"]);

/** Checks a key request body; the message of the first fault found, or null. */
export function validateKeyRequest(body: unknown): string | null {
  if (!isRecord(body)) return "body must be a JSON object";
  const optionalString = (name: string) => body[name] === undefined || typeof body[name] === "string";
  if (body.lane !== undefined && !(typeof body.lane === "string" && LANES.has(body.lane))) return 'lane must be "caption" or "tts"';
  if (!Number.isInteger(body.client_build) || (body.client_build as number) < 0) return "client_build must be a non-negative integer";
  if (typeof body.edition !== "string" || !EDITIONS.has(body.edition)) return 'edition must be "windows" or "linux"';
  if (typeof body.scene !== "string" || !SCENES.has(body.scene)) return 'scene must be "room" or "other"';
  if (!optionalString("client_os") || body.client_os === "") return "client_os must be a non-empty string when present";
  if (!optionalString("successor_of") || body.successor_of === "") return "successor_of must be a non-empty string when present";
  if (typeof body.client_version !== "string" || !/^\d{1,3}\.\d{1,2}\.\d{1,2}([-+].*)?$/.test(body.client_version)) {
    return "client_version must be major.minor.patch";
  }
  return null;
}

export interface KeyServiceState {
  keys: KeyStore;
  config: KeyConfig;
  faults: FaultList<KeyFault>;
  requests: KeyRequestRecord[];
  log: (line: string) => void;
}

export async function handleKeyRequest(req: IncomingMessage, res: ServerResponse, state: KeyServiceState): Promise<void> {
  const header = (name: string) => {
    const v = req.headers[name];
    return typeof v === "string" ? v : null;
  };
  const record: KeyRequestRecord = {
    at: new Date().toISOString(),
    body: null,
    headers: { accept: header("accept"), acceptLanguage: header("accept-language"), contentType: header("content-type") },
    status: 0,
    sessionId: null,
    lane: null,
    successorOf: null,
  };
  state.requests.push(record);
  const answer = (status: number, value: unknown) => {
    record.status = status;
    sendJson(res, status, value);
  };
  let body: unknown;
  try {
    body = await readJson(req);
  } catch (e) {
    return answer(400, { code: "invalid_request", message: e instanceof HttpError ? e.message : String(e) });
  }
  record.body = body ?? null;
  if (isRecord(body)) {
    record.lane = typeof body.lane === "string" ? body.lane : "caption";
    record.successorOf = typeof body.successor_of === "string" ? body.successor_of : null;
  }
  const lane = record.lane ?? "caption";
  const [fault] = state.faults.take((f) => f.lane === undefined || f.lane === lane);
  if (fault) {
    if (fault.delayMs) await sleep(fault.delayMs);
    if (fault.status !== 0) {
      record.status = fault.status;
      state.log(`key request (${lane}) answered ${fault.status} by fault`);
      if (fault.rawBody !== undefined) return sendText(res, fault.status, fault.rawBody, fault.contentType ?? "text/plain");
      if (fault.body === undefined) {
        res.writeHead(fault.status);
        return void res.end();
      }
      return answer(fault.status, fault.body);
    }
  }
  const problem = validateKeyRequest(body);
  if (problem) return answer(400, { code: "invalid_request", message: problem });
  const b = body as Record<string, unknown>;
  if (state.config.minBuild !== null && (b.client_build as number) < state.config.minBuild) {
    return answer(426, {
      code: "client_outdated",
      message: "This version of Ardeno is too old.",
      update_url: state.config.updateUrl,
      min_build: state.config.minBuild,
    });
  }
  const { apiKey, key } = state.keys.issue(state.config, lane);
  record.sessionId = key.sessionId;
  state.log(`key issued (${lane}) ${key.sessionId}, lease ${key.maxSessionSeconds ?? "none"}`);
  const out: Record<string, unknown> = {
    api_key: apiKey,
    expires_at: new Date(key.expiresAtMs).toISOString(),
    session_id: key.sessionId,
  };
  if (key.maxSessionSeconds !== null) out.max_session_seconds = key.maxSessionSeconds;
  answer(200, out);
}
