// The devservice's control API: faults, key settings, scenarios and read-back of what it served.
import type { IncomingMessage, ServerResponse } from "node:http";
import { HttpError, isRecord, readJson, sendJson } from "./http.js";
import { keyFaultPreset, type KeyFault } from "./keys.js";
import type { DevState } from "./state.js";
import type { SttFault } from "./stt.js";
import type { TtsFault } from "./tts.js";
import type { UpdateSettings } from "./updates.js";

type Json = Record<string, unknown>;

function bad(message: string): never {
  throw new HttpError(400, message);
}

function optionalNumber(body: Json, name: string, min = 0): number | undefined {
  const v = body[name];
  if (v === undefined) return undefined;
  if (typeof v !== "number" || !Number.isFinite(v) || v < min) bad(`${name} must be a number of at least ${min}`);
  return v;
}

function optionalString(body: Json, name: string): string | undefined {
  const v = body[name];
  if (v === undefined) return undefined;
  if (typeof v !== "string") bad(`${name} must be a string`);
  return v;
}

function scopeOf(body: Json): { scope: "next" | "all"; count: number } {
  const scope = body.scope ?? "next";
  if (scope !== "next" && scope !== "all") bad('scope must be "next" or "all"');
  const count = optionalNumber(body, "count", 1) ?? 1;
  if (!Number.isInteger(count)) bad("count must be an integer");
  return { scope, count };
}

/** Close codes a server may put on the wire. */
function validCloseCode(code: number): boolean {
  return Number.isInteger(code) && ((code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999));
}

function sttFaultFrom(body: Json): SttFault {
  const kind = body.kind;
  if (kind !== "drop" && kind !== "close" && kind !== "stall" && kind !== "error" && kind !== "lease" && kind !== "refuse") {
    bad('kind must be "drop", "close", "stall", "error", "lease" or "refuse"');
  }
  const fault: SttFault = { kind };
  const afterAudioMs = optionalNumber(body, "afterAudioMs");
  const afterSpeechMs = optionalNumber(body, "afterSpeechMs");
  if (afterAudioMs !== undefined) fault.afterAudioMs = afterAudioMs;
  if (afterSpeechMs !== undefined) fault.afterSpeechMs = afterSpeechMs;
  if (kind === "close") {
    fault.code = optionalNumber(body, "code") ?? 1011;
    if (!validCloseCode(fault.code)) bad("code is not a close code a server can send");
    fault.reason = optionalString(body, "reason") ?? "";
    if (Buffer.byteLength(fault.reason) > 123) bad("reason is too long");
  }
  if (kind === "error") {
    fault.errorCode = optionalNumber(body, "errorCode") ?? 500;
    if (!Number.isInteger(fault.errorCode)) bad("errorCode must be an integer");
    fault.errorType = optionalString(body, "errorType") ?? "internal_error";
    fault.errorMessage = optionalString(body, "errorMessage") ?? "Injected error.";
    fault.keepOpen = body.keepOpen === true;
  }
  if (kind === "refuse") {
    fault.status = optionalNumber(body, "status") ?? 503;
    if (!Number.isInteger(fault.status) || fault.status < 400 || fault.status > 599) bad("status must be an HTTP error status");
  }
  if (kind === "lease") {
    const lease = optionalNumber(body, "leaseSeconds");
    if (lease === undefined) bad("leaseSeconds is required");
    fault.leaseSeconds = lease;
  }
  return fault;
}

function ttsFaultFrom(body: Json): TtsFault {
  const kind = body.kind;
  if (kind !== "drop" && kind !== "close" && kind !== "stall" && kind !== "error") bad('kind must be "drop", "close", "stall" or "error"');
  const fault: TtsFault = { kind };
  const afterChunks = optionalNumber(body, "afterChunks");
  if (afterChunks !== undefined) fault.afterChunks = afterChunks;
  if (kind === "close") {
    fault.code = optionalNumber(body, "code") ?? 1011;
    if (!validCloseCode(fault.code)) bad("code is not a close code a server can send");
    fault.reason = optionalString(body, "reason") ?? "";
  }
  if (kind === "error") {
    fault.errorCode = optionalNumber(body, "errorCode") ?? 500;
    fault.errorType = optionalString(body, "errorType") ?? "internal_error";
    fault.errorMessage = optionalString(body, "errorMessage") ?? "Injected error.";
  }
  return fault;
}

function keyFaultFrom(body: Json, updateUrl: string): KeyFault {
  let fault: KeyFault;
  if (body.preset !== undefined) {
    const preset = typeof body.preset === "string" ? keyFaultPreset(body.preset, updateUrl) : null;
    if (!preset) bad("preset must be rate_limited, client_outdated, upstream_error, internal_error or not_found");
    fault = preset;
  } else {
    const status = optionalNumber(body, "status");
    if (status === undefined) bad("status or preset is required");
    if (status !== 0 && (!Number.isInteger(status) || status < 200 || status > 599))
      bad("status must be an HTTP status (or 0 to only delay)");
    fault = { status };
    if (body.body !== undefined) fault.body = body.body;
    const raw = optionalString(body, "rawBody");
    if (raw !== undefined) fault.rawBody = raw;
    const contentType = optionalString(body, "contentType");
    if (contentType !== undefined) fault.contentType = contentType;
  }
  const delayMs = optionalNumber(body, "delayMs");
  if (delayMs !== undefined) fault.delayMs = delayMs;
  const lane = optionalString(body, "lane");
  if (lane !== undefined) fault.lane = lane;
  return fault;
}

async function jsonBody(req: IncomingMessage): Promise<Json> {
  const body = (await readJson(req)) ?? {};
  if (!isRecord(body)) bad("body must be a JSON object");
  return body;
}

/** Everything under /control/. */
export async function handleControl(req: IncomingMessage, res: ServerResponse, state: DevState, path: string): Promise<void> {
  const route = `${req.method ?? "GET"} ${path}`;
  const ok = (extra: Json = {}) => sendJson(res, 200, { ok: true, ...extra });
  try {
    switch (route) {
      case "GET /control/state":
        return sendJson(res, 200, state.snapshot());
      case "GET /control/scenarios":
        return sendJson(res, 200, {
          current: state.scenarioName,
          position: state.deck.position,
          scenarios: [...state.scenarios.values()].map((s) => ({
            name: s.name,
            description: s.description,
            utterances: s.utterances.length,
          })),
        });
      case "GET /control/stt/streams":
        return sendJson(res, 200, state.sttStreams);
      case "GET /control/keys/requests":
        return sendJson(res, 200, state.keyRequests);
      case "GET /control/tts/streams":
        return sendJson(res, 200, state.ttsStreams);
      case "GET /control/updates/requests":
        return sendJson(res, 200, state.updateRequests);
      case "POST /control/reset":
        state.reset();
        return ok();
      case "POST /control/scenario": {
        const body = await jsonBody(req);
        const name = optionalString(body, "name");
        if (name !== undefined && !state.scenarios.has(name)) bad(`unknown scenario ${name}`);
        const position = optionalNumber(body, "position") ?? 0;
        state.chooseScenario(name ?? state.scenarioName, Math.floor(position));
        return ok({ scenario: state.scenarioName, position: state.deck.position });
      }
      case "POST /control/stt/faults": {
        const body = await jsonBody(req);
        const { scope, count } = scopeOf(body);
        state.sttFaults.arm(sttFaultFrom(body), scope, count);
        return ok({ faults: state.sttFaults.list() });
      }
      case "DELETE /control/stt/faults":
        state.sttFaults.clear();
        return ok();
      case "POST /control/stt/settings": {
        const body = await jsonBody(req);
        const s = { ...state.sttSettings };
        s.idleTimeoutMs = optionalNumber(body, "idleTimeoutMs", 1) ?? s.idleTimeoutMs;
        s.responseEveryMs = optionalNumber(body, "responseEveryMs", 20) ?? s.responseEveryMs;
        s.quietResponseEveryMs = optionalNumber(body, "quietResponseEveryMs", 20) ?? s.quietResponseEveryMs;
        s.speechThreshold = optionalNumber(body, "speechThreshold") ?? s.speechThreshold;
        state.sttSettings = s;
        return ok({ settings: s });
      }
      case "POST /control/keys/config": {
        const body = await jsonBody(req);
        const c = { ...state.keyConfig };
        if (body.maxSessionSeconds === null) c.maxSessionSeconds = null;
        else c.maxSessionSeconds = optionalNumber(body, "maxSessionSeconds", 1) ?? c.maxSessionSeconds;
        c.keyTtlSeconds = optionalNumber(body, "keyTtlSeconds") ?? c.keyTtlSeconds;
        if (body.minBuild === null) c.minBuild = null;
        else c.minBuild = optionalNumber(body, "minBuild") ?? c.minBuild;
        c.updateUrl = optionalString(body, "updateUrl") ?? c.updateUrl;
        state.keyConfig = c;
        return ok({ config: c });
      }
      case "POST /control/keys/faults": {
        const body = await jsonBody(req);
        const { scope, count } = scopeOf(body);
        state.keyFaults.arm(keyFaultFrom(body, state.keyConfig.updateUrl), scope, count);
        return ok({ faults: state.keyFaults.list() });
      }
      case "DELETE /control/keys/faults":
        state.keyFaults.clear();
        return ok();
      case "POST /control/keys/expire":
        return ok({ expired: state.keys.expireAll() });
      case "POST /control/tts/faults": {
        const body = await jsonBody(req);
        const { scope, count } = scopeOf(body);
        state.ttsFaults.arm(ttsFaultFrom(body), scope, count);
        return ok({ faults: state.ttsFaults.list() });
      }
      case "DELETE /control/tts/faults":
        state.ttsFaults.clear();
        return ok();
      case "POST /control/tts/settings": {
        const body = await jsonBody(req);
        const s = { ...state.ttsSettings };
        if (body.useFlite !== undefined) {
          if (typeof body.useFlite !== "boolean") bad("useFlite must be a boolean");
          s.useFlite = body.useFlite;
        }
        s.chunkMs = optionalNumber(body, "chunkMs", 1) ?? s.chunkMs;
        s.chunkIntervalMs = optionalNumber(body, "chunkIntervalMs") ?? s.chunkIntervalMs;
        state.ttsSettings = s;
        return ok({ settings: s });
      }
      case "POST /control/updates": {
        const body = await jsonBody(req);
        const u: UpdateSettings = { ...state.updateSettings };
        if (body.mode !== undefined) {
          if (body.mode !== "release" && body.mode !== "none" && body.mode !== "status" && body.mode !== "manifest") {
            bad('mode must be "release", "none", "status" or "manifest"');
          }
          u.mode = body.mode;
        }
        if (body.status !== undefined) {
          const status = optionalNumber(body, "status", 200);
          if (status === undefined || !Number.isInteger(status) || status > 599) bad("status must be an HTTP status");
          u.status = status;
        }
        const text = optionalString(body, "body");
        if (text !== undefined) u.body = text;
        if (body.manifest !== undefined) u.manifest = body.manifest;
        if (body.announceLength !== undefined) u.announceLength = body.announceLength === true;
        if (body.dir !== undefined) {
          if (body.dir !== null && typeof body.dir !== "string") bad("dir must be a folder path or null");
          state.updatesDir = body.dir as string | null;
        }
        state.updateSettings = u;
        return ok({ settings: u, dir: state.updatesDir });
      }
      default:
        return sendJson(res, 404, { ok: false, error: `no control route ${route}` });
    }
  } catch (e) {
    if (e instanceof HttpError) return sendJson(res, e.status, { ok: false, error: e.message });
    throw e;
  }
}
