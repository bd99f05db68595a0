// Tests of failure classification, lease ends and the notices for give-ups.
import { describe, expect, it } from "vitest";
import { adviceNotice, classifyFailure, cloudErrorNotice, isLeaseEnd, type FailureAdvice } from "./classify";
import type { CloudError } from "./cloud-error";
import { asEngineError, type EngineError } from "./result";

const server = (code: number, type = "", message = ""): EngineError => ({ domain: "sonioxClient", kind: "server", code, type, message });
const notConnected: EngineError = { domain: "sonioxClient", kind: "notConnected" };
type WithoutDomain<T> = T extends unknown ? Omit<T, "domain"> : never;
const cloud = (error: WithoutDomain<CloudError>) => ({ domain: "vessaCloud", ...error }) as CloudError;
const retry: FailureAdvice = { kind: "retry" };
const giveUp = (key: "serviceUnavailable" | "configurationRejected"): FailureAdvice => ({ kind: "giveUp", message: { key } });

describe("classifyFailure", () => {
  const rateLimited = cloud({ kind: "rateLimited", detail: "slow down" });
  const outdated = cloud({ kind: "clientOutdated", detail: null, updateUrl: null });
  it.each<[string, EngineError, FailureAdvice]>([
    ["key service rate limit", rateLimited, { kind: "giveUp", message: { key: "cloudError", error: rateLimited } }],
    ["outdated client", outdated, { kind: "giveUp", message: { key: "cloudError", error: outdated } }],
    ["key service server error", cloud({ kind: "server", code: "http_404", detail: null }), retry],
    [
      "the engine on this computer unavailable",
      cloud({ kind: "server", code: "engine_unavailable", detail: "Another program is using 127.0.0.1:40123" }),
      {
        kind: "giveUp",
        message: {
          key: "cloudError",
          error: cloud({ kind: "server", code: "engine_unavailable", detail: "Another program is using 127.0.0.1:40123" }),
        },
      },
    ],
    ["key service unreachable", cloud({ kind: "network", detail: "offline" }), retry],
    ["429 even when it mentions quota", server(429, "limit_exceeded", "quota exceeded"), retry],
    ["402 insufficient balance", server(402, "", "Insufficient balance"), giveUp("serviceUnavailable")],
    ["billing words in the type", server(500, "BILLING_PROBLEM"), giveUp("serviceUnavailable")],
    ["401", server(401, "unauthenticated"), retry],
    ["403", server(403), retry],
    ["auth words on another code", server(500, "", "Invalid API key provided"), retry],
    ["400 invalid_request", server(400, "invalid_request"), giveUp("configurationRejected")],
    ["unsupported format", server(422, "", "Unsupported audio format"), giveUp("configurationRejected")],
    ["invalid request words", server(418, "", "Invalid request: bad model"), giveUp("configurationRejected")],
    ["503 restart", server(503, "", "Cannot continue request (code 1). Please restart the request."), retry],
    ["not connected", notConnected, retry],
    ["an exception", asEngineError(new Error("boom")), retry],
    ["nothing", asEngineError(undefined), retry],
    ["a record of an unknown domain", asEngineError({ domain: "elsewhere", kind: "server", code: 400 }), retry],
  ])("%s", (_name, error, advice) => {
    expect(classifyFailure(error)).toEqual(advice);
  });
});

describe("isLeaseEnd", () => {
  it.each([
    [server(413), true],
    [server(400, "MAX_DURATION_REACHED"), true],
    [server(403, "temp_api_key_session_expired"), true],
    [server(403, "permission_denied"), false],
    [notConnected, false],
    [cloud({ kind: "server", code: "413", detail: null }), false],
  ])("%j → %s", (error, expected) => {
    expect(isLeaseEnd(error)).toBe(expected);
  });
});

describe("notices", () => {
  it.each([
    ["reconnection exhausted", null, { id: "session", level: "error", key: "notice.reconnectFailed", action: "retry" }],
    [
      "service unavailable",
      { key: "serviceUnavailable" } as const,
      { id: "session", level: "error", key: "advice.serviceUnavailable", action: "retry" },
    ],
    [
      "configuration rejected",
      { key: "configurationRejected" } as const,
      { id: "session", level: "error", key: "advice.configurationRejected" },
    ],
    [
      "rate limit through advice",
      { key: "cloudError", error: cloud({ kind: "rateLimited", detail: "slow down" }) } as const,
      { id: "session", level: "error", key: "cloud.error.rateLimited", detail: "slow down" },
    ],
  ])("advice: %s", (_name, message, notice) => {
    expect(adviceNotice("session", message)).toEqual(notice);
  });

  it.each([
    [
      "network",
      cloud({ kind: "network", detail: "connect timed out" }),
      { key: "cloud.error.network", detail: "connect timed out", action: "retry" },
    ],
    ["network with empty detail", cloud({ kind: "network", detail: "" }), { key: "cloud.error.network", action: "retry" }],
    ["rate limited without detail", cloud({ kind: "rateLimited", detail: null }), { key: "cloud.error.rateLimited" }],
    [
      "outdated with the service's words",
      cloud({ kind: "clientOutdated", detail: "Please update to 0.6", updateUrl: null }),
      { key: "notice.serverSaid", params: { message: "Please update to 0.6" }, action: "update" },
    ],
    [
      "outdated without words",
      cloud({ kind: "clientOutdated", detail: "", updateUrl: "https://x" }),
      { key: "cloud.error.clientOutdated", action: "update" },
    ],
    ["server", cloud({ kind: "server", code: "http_404", detail: null }), { key: "cloud.error.serviceUnavailable", code: "http_404" }],
    [
      "the engine on this computer unavailable",
      cloud({ kind: "server", code: "engine_unavailable", detail: "Another program is using 127.0.0.1:40123" }),
      { key: "notice.reconnectFailed", detail: "Another program is using 127.0.0.1:40123", action: "retry" },
    ],
    [
      "server with detail",
      cloud({ kind: "server", code: "bad_payload", detail: "session-key.api_key: expected a string" }),
      { key: "cloud.error.serviceUnavailable", detail: "session-key.api_key: expected a string", code: "bad_payload" },
    ],
  ])("cloud error: %s", (_name, error, fields) => {
    expect(cloudErrorNotice("n", error)).toEqual({ id: "n", level: "error", ...fields });
  });
});
