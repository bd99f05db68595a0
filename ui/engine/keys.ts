// The key service client: one POST "/v1/session-key" per temporary speech key, strict decoding
// of the answer, and the retry wrapper of the caption lanes. The client never throws; every
// outcome is a key result. The key itself is a secret and never goes to the log.
import { errorText } from "../host/host-error";
import type { HttpRequest, HttpResponse } from "../host/http";
import type { CloudError } from "./cloud-error";
import type { Err, Ok, Result } from "./result";

export type KeyLane = "caption" | "tts";
export type KeyScene = "room" | "other";

/** A decoded key answer. */
export interface KeyGrant {
  readonly apiKey: string;
  /** Milliseconds since the Unix epoch. */
  readonly expiresAt: number;
  readonly sessionId: string | null;
  readonly maxSessionSeconds: number | null;
}

/** A key answer; a failure also carries the HTTP status (null without one) and the error code. */
export type KeyResult = Ok<KeyGrant> | (Err<CloudError> & { readonly status: number | null; readonly code: string });

/** The key record the caption engine works with. */
export interface SpeechKey {
  readonly apiKey: string;
  readonly expiresAtMs: number | null;
  readonly leaseSeconds: number | null;
  readonly sessionID: string | null;
}

export interface MintRequest {
  readonly lane?: KeyLane;
  readonly scene: KeyScene;
  readonly successorOf?: string | null;
}

export interface KeyServiceDeps {
  /** The host's HTTP fetch: rejects on transport failure, resolves for every status. */
  readonly http: (request: HttpRequest) => Promise<HttpResponse>;
  /** Base address of the key service. */
  readonly baseUrl: string;
  /** The program's version text, major.minor.patch. */
  readonly version: string;
  readonly os: { readonly family: string; readonly version: string | null };
  /** Interface locale, sent as Accept-Language. */
  readonly locale: string;
}

const VERSION = /^(\d{1,3})\.(\d{1,2})\.(\d{1,2})(?:[-+].*)?$/s;

/** The version as one number (major × 10000 + minor × 100 + patch), or null when malformed. */
export function clientBuild(version: string): number | null {
  const m = VERSION.exec(version);
  if (!m) return null;
  return Number(m[1]) * 10000 + Number(m[2]) * 100 + Number(m[3]);
}

export function speechKeyFrom(grant: KeyGrant): SpeechKey {
  return {
    apiKey: grant.apiKey,
    expiresAtMs: grant.expiresAt,
    leaseSeconds: grant.maxSessionSeconds,
    sessionID: grant.sessionId,
  };
}

const DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:Z|([+-])(\d{2}):(\d{2}))$/;

/** Milliseconds since the epoch of an RFC 3339 date-time ("Z" or ±hh:mm), or null. */
export function parseDateTime(text: string): number | null {
  const m = DATE_TIME.exec(text);
  if (!m) return null;
  const [year, month, day, hour, minute, second] = [m[1], m[2], m[3], m[4], m[5], m[6]].map(Number) as [
    number,
    number,
    number,
    number,
    number,
    number,
  ];
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 60) return null;
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  const daysInMonth = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1] ?? 0;
  if (day < 1 || day > daysInMonth) return null;
  const millis = m[7] ? Number(m[7].slice(0, 3).padEnd(3, "0")) : 0;
  let offsetMinutes = 0;
  if (m[8]) {
    const oh = Number(m[9]);
    const om = Number(m[10]);
    if (oh > 23 || om > 59) return null;
    offsetMinutes = (m[8] === "-" ? -1 : 1) * (oh * 60 + om);
  }
  return Date.UTC(year, month - 1, day, hour, minute, second, millis) - offsetMinutes * 60000;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The grant of a key answer, or the text of what is wrong with it. */
export function decodeKeyGrant(json: unknown): Result<KeyGrant, string> {
  const fail = (error: string): Result<KeyGrant, string> => ({ ok: false, error });
  if (!isRecord(json)) return fail("session-key: expected an object");
  const { api_key, expires_at, session_id, max_session_seconds } = json;
  if (typeof api_key !== "string") return fail("session-key.api_key: expected a string");
  if (typeof expires_at !== "string") return fail("session-key.expires_at: expected a string");
  const expiresAt = parseDateTime(expires_at);
  if (expiresAt === null) return fail("session-key.expires_at: expected an RFC 3339 date-time");
  if (session_id != null && typeof session_id !== "string") {
    return fail("session-key.session_id: expected a string or null");
  }
  if (max_session_seconds != null && (typeof max_session_seconds !== "number" || !Number.isInteger(max_session_seconds))) {
    return fail("session-key.max_session_seconds: expected an integer or null");
  }
  return {
    ok: true,
    value: {
      apiKey: api_key,
      expiresAt,
      sessionId: session_id ?? null,
      maxSessionSeconds: max_session_seconds ?? null,
    },
  };
}

function errorFromBody(status: number, json: unknown): KeyResult {
  const code = isRecord(json) && typeof json.code === "string" ? json.code : null;
  if (code === null || !isRecord(json)) {
    const httpCode = `http_${status}`;
    return { ok: false, status, code: httpCode, error: { domain: "vessaCloud", kind: "server", code: httpCode, detail: null } };
  }
  const detail = typeof json.message === "string" ? json.message : null;
  let error: CloudError;
  if (code === "rate_limited") error = { domain: "vessaCloud", kind: "rateLimited", detail };
  else if (code === "client_outdated") {
    const updateUrl = typeof json.update_url === "string" ? json.update_url : null;
    error = { domain: "vessaCloud", kind: "clientOutdated", detail, updateUrl };
  } else error = { domain: "vessaCloud", kind: "server", code, detail };
  return { ok: false, status, code, error };
}

export class KeyServiceClient {
  private readonly build: number;
  private readonly url: string;

  constructor(private readonly deps: KeyServiceDeps) {
    const build = clientBuild(deps.version);
    if (build === null) {
      throw new Error(`version must be major.minor.patch with minor/patch < 100, got "${deps.version}"`);
    }
    this.build = build;
    this.url = `${deps.baseUrl.replace(/\/+$/, "")}/v1/session-key`;
  }

  /** One request, no retry of its own. */
  async mintKey(request: MintRequest): Promise<KeyResult> {
    const osVersion = this.deps.os.version?.trim() ?? "";
    const body: Record<string, string | number> = {
      lane: request.lane ?? "caption",
      client_build: this.build,
      edition: this.deps.os.family === "linux" ? "linux" : "windows",
      scene: request.scene,
    };
    if (osVersion !== "" && osVersion.toLowerCase() !== "unknown") body.client_os = osVersion;
    if (request.successorOf) body.successor_of = request.successorOf;
    body.client_version = this.deps.version;

    let response: HttpResponse;
    try {
      response = await this.deps.http({
        method: "POST",
        url: this.url,
        headers: {
          Accept: "application/json",
          "Accept-Language": this.deps.locale,
          "Content-Type": "application/json",
        },
        body: JSON.stringify(body),
      });
    } catch (error) {
      return {
        ok: false,
        status: null,
        code: "network",
        error: { domain: "vessaCloud", kind: "network", detail: errorText(error) },
      };
    }
    const { status, json } = response;
    if (status < 200 || status > 299) return errorFromBody(status, json);
    const decoded = decodeKeyGrant(json);
    if (decoded.ok) return { ok: true, value: decoded.value };
    return {
      ok: false,
      status,
      code: "bad_payload",
      error: { domain: "vessaCloud", kind: "server", code: "bad_payload", detail: decoded.error },
    };
  }
}

export const MINT_RETRY_DELAY_MS = 2500;
export const MINT_MAX_ATTEMPTS = 3;
const RETRIED_CODES = new Set(["upstream_error", "internal_error"]);

/**
 * Repeats a key request while the service reports a passing fault: at most three attempts,
 * 2500 ms apart, and none once the caller no longer owns the request.
 */
export async function mintWithRetry(
  attempt: () => Promise<KeyResult>,
  sleep: (ms: number) => Promise<void>,
  stillOurs: () => boolean,
): Promise<KeyResult> {
  for (let n = 1; ; n++) {
    const result = await attempt();
    if (result.ok || n >= MINT_MAX_ATTEMPTS) return result;
    const { error } = result;
    if (error.kind !== "server" || !RETRIED_CODES.has(error.code)) return result;
    await sleep(MINT_RETRY_DELAY_MS);
    if (!stillOurs()) return result;
  }
}
