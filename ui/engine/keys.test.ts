// Tests of the key service client: requests, answers and the retry wrapper.
import { describe, expect, it } from "vitest";
import { HostError } from "../host/host-error";
import type { HttpRequest, HttpResponse } from "../host/http";
import { clientBuild, KeyServiceClient, mintWithRetry, parseDateTime, speechKeyFrom, type KeyResult } from "./keys";

/** A key service stand-in: answers from a script and records every request. */
function fakeHttp(...answers: Array<HttpResponse | Error>) {
  const requests: HttpRequest[] = [];
  const http = async (request: HttpRequest): Promise<HttpResponse> => {
    requests.push(request);
    const answer = answers.length > 1 ? answers.shift() : answers[0];
    if (answer === undefined) throw new Error("no answer scripted");
    if (answer instanceof Error) throw answer;
    return answer;
  };
  return { http, requests };
}

const GOOD = {
  api_key: "temp-key-123",
  expires_at: "2025-01-31T12:00:00Z",
  session_id: "sess-1",
  max_session_seconds: 600,
};

function client(http: (r: HttpRequest) => Promise<HttpResponse>, version = "0.5.0", osVersion: string | null = "Debian 12") {
  return new KeyServiceClient({
    http,
    baseUrl: "https://keys.example.test//",
    version,
    os: { family: "linux", version: osVersion },
    locale: "de",
  });
}

describe("mintKey request", () => {
  it("posts the body members in order with the headers", async () => {
    const fake = fakeHttp({ status: 200, json: GOOD });
    await client(fake.http).mintKey({ scene: "room", successorOf: "sess-0" });
    expect(fake.requests).toEqual([
      {
        method: "POST",
        url: "https://keys.example.test/v1/session-key",
        headers: { Accept: "application/json", "Accept-Language": "de", "Content-Type": "application/json" },
        body: '{"lane":"caption","client_build":500,"edition":"linux","scene":"room","client_os":"Debian 12","successor_of":"sess-0","client_version":"0.5.0"}',
      },
    ]);
  });

  it.each([
    ["no OS version", null],
    ["empty OS version", ""],
    ["unknown OS version", "unknown"],
  ])("leaves out client_os and successor_of when absent (%s)", async (_name, osVersion) => {
    const fake = fakeHttp({ status: 200, json: GOOD });
    await client(fake.http, "1.2.3-beta.1", osVersion).mintKey({ lane: "tts", scene: "other" });
    expect(fake.requests[0]?.body).toBe(
      '{"lane":"tts","client_build":10203,"edition":"linux","scene":"other","client_version":"1.2.3-beta.1"}',
    );
  });

  it.each([
    ["0.5.0", 500],
    ["123.45.67+build", 1234567],
    ["1.2.3-rc", 10203],
    ["1.2", null],
    ["1.100.0", null],
    ["1000.0.0", null],
    ["v1.2.3", null],
    ["1.2.3.4", null],
  ])("client build of %j is %s", (version, build) => {
    expect(clientBuild(version)).toBe(build);
  });

  it("refuses to build a client for a malformed version", () => {
    expect(() => client(fakeHttp().http, "1.100.0")).toThrow('version must be major.minor.patch with minor/patch < 100, got "1.100.0"');
  });
});

describe("mintKey answers", () => {
  const cases: Array<[string, HttpResponse | Error, Partial<Extract<KeyResult, { ok: false }>>]> = [
    [
      "transport failure",
      new HostError("connect timed out"),
      { status: null, code: "network", error: { domain: "vessaCloud", kind: "network", detail: "connect timed out" } },
    ],
    [
      "fault in the fetch itself",
      new TypeError("fetch is not a function"),
      { status: null, code: "network", error: { domain: "vessaCloud", kind: "network", detail: "TypeError: fetch is not a function" } },
    ],
    [
      "rate limited",
      { status: 429, json: { code: "rate_limited", message: "slow down" } },
      { status: 429, code: "rate_limited", error: { domain: "vessaCloud", kind: "rateLimited", detail: "slow down" } },
    ],
    [
      "client outdated",
      { status: 426, json: { code: "client_outdated", update_url: "https://x.test/u", min_build: 600 } },
      {
        status: 426,
        code: "client_outdated",
        error: { domain: "vessaCloud", kind: "clientOutdated", detail: null, updateUrl: "https://x.test/u" },
      },
    ],
    [
      "other error code",
      { status: 503, json: { code: "upstream_error", message: "busy" } },
      { status: 503, code: "upstream_error", error: { domain: "vessaCloud", kind: "server", code: "upstream_error", detail: "busy" } },
    ],
    [
      "HTML error page",
      { status: 404, json: { error: "non_json_response", status: 404 } },
      { status: 404, code: "http_404", error: { domain: "vessaCloud", kind: "server", code: "http_404", detail: null } },
    ],
    [
      "error body that is an array",
      { status: 500, json: [{ code: "x" }] },
      { status: 500, code: "http_500", error: { domain: "vessaCloud", kind: "server", code: "http_500", detail: null } },
    ],
    ["empty error body", { status: 502, json: null }, { status: 502, code: "http_502" }],
  ];
  it.each(cases)("%s", async (_name, answer, expected) => {
    const result = await client(fakeHttp(answer).http).mintKey({ scene: "room" });
    expect(result.ok).toBe(false);
    expect(result).toMatchObject(expected);
  });

  it("decodes a full answer into a speech key", async () => {
    const result = await client(fakeHttp({ status: 201, json: { ...GOOD, extra: true } }).http).mintKey({ scene: "room" });
    expect(result).toEqual({
      ok: true,
      value: { apiKey: "temp-key-123", expiresAt: Date.UTC(2025, 0, 31, 12), sessionId: "sess-1", maxSessionSeconds: 600 },
    });
    if (result.ok) {
      expect(speechKeyFrom(result.value)).toEqual({
        apiKey: "temp-key-123",
        expiresAtMs: Date.UTC(2025, 0, 31, 12),
        leaseSeconds: 600,
        sessionID: "sess-1",
      });
    }
  });

  it("gives a key without lease when max_session_seconds is missing or null", async () => {
    for (const json of [
      { api_key: "k", expires_at: GOOD.expires_at },
      { ...GOOD, max_session_seconds: null, session_id: null },
    ]) {
      const result = await client(fakeHttp({ status: 200, json }).http).mintKey({ scene: "room" });
      expect(result.ok && result.value.maxSessionSeconds).toBeNull();
      expect(result.ok && result.value.sessionId).toBeNull();
    }
  });

  it.each([
    ["missing api_key", { ...GOOD, api_key: undefined }, "session-key.api_key: expected a string"],
    ["numeric session_id", { ...GOOD, session_id: 7 }, "session-key.session_id: expected a string or null"],
    ["fractional lease", { ...GOOD, max_session_seconds: 600.5 }, "session-key.max_session_seconds: expected an integer or null"],
    ["unparsable expiry", { ...GOOD, expires_at: "tomorrow" }, "session-key.expires_at: expected an RFC 3339 date-time"],
    ["not an object", "ok", "session-key: expected an object"],
    ["non-JSON 200 body", { error: "non_json_response", status: 200 }, "session-key.api_key: expected a string"],
  ])("a 2xx answer with %s is a bad_payload failure", async (_name, json, message) => {
    const result = await client(fakeHttp({ status: 200, json }).http).mintKey({ scene: "room" });
    expect(result).toEqual({
      ok: false,
      status: 200,
      code: "bad_payload",
      error: { domain: "vessaCloud", kind: "server", code: "bad_payload", detail: message },
    });
  });

  it.each([
    ["2025-01-31T12:00:00Z", Date.UTC(2025, 0, 31, 12)],
    ["2025-01-31T12:00:00.5+08:00", Date.UTC(2025, 0, 31, 4, 0, 0, 500)],
    ["2024-02-29T23:59:59.123456-01:30", Date.UTC(2024, 2, 1, 1, 29, 59, 123)],
    ["2025-02-29T00:00:00Z", null],
    ["2025-01-31 12:00:00Z", null],
    ["2025-01-31T12:00:00", null],
    ["2025-01-31T24:00:00Z", null],
    ["2025-01-31T12:00:00+0800", null],
  ])("date-time %j", (text, ms) => {
    expect(parseDateTime(text)).toBe(ms);
  });
});

describe("mintWithRetry", () => {
  const upstream: KeyResult = {
    ok: false,
    status: 503,
    code: "upstream_error",
    error: { domain: "vessaCloud", kind: "server", code: "upstream_error", detail: null },
  };

  function run(results: KeyResult[], stillOurs: () => boolean = () => true) {
    const sleeps: number[] = [];
    let attempts = 0;
    const done = mintWithRetry(
      async () => results[Math.min(attempts++, results.length - 1)] as KeyResult,
      async (ms) => void sleeps.push(ms),
      stillOurs,
    );
    return done.then((result) => ({ result, sleeps, attempts }));
  }

  it("retries an upstream error twice, 2500 ms apart, and returns the third failure", async () => {
    const third = { ...upstream, status: 500 };
    const { result, sleeps, attempts } = await run([upstream, upstream, third]);
    expect(attempts).toBe(3);
    expect(sleeps).toEqual([2500, 2500]);
    expect(result).toBe(third);
  });

  it("stops at the first success", async () => {
    const ok: KeyResult = { ok: true, value: { apiKey: "k", expiresAt: 0, sessionId: null, maxSessionSeconds: null } };
    const { result, attempts } = await run([upstream, ok]);
    expect(attempts).toBe(2);
    expect(result).toBe(ok);
  });

  it.each([
    [
      "rate limited",
      { ok: false, status: 429, code: "rate_limited", error: { domain: "vessaCloud", kind: "rateLimited", detail: null } } as KeyResult,
    ],
    [
      "http_404",
      {
        ok: false,
        status: 404,
        code: "http_404",
        error: { domain: "vessaCloud", kind: "server", code: "http_404", detail: null },
      } as KeyResult,
    ],
    ["network", { ok: false, status: null, code: "network", error: { domain: "vessaCloud", kind: "network", detail: "x" } } as KeyResult],
  ])("does not repeat a %s failure", async (_name, failure) => {
    const { attempts, sleeps } = await run([failure]);
    expect(attempts).toBe(1);
    expect(sleeps).toEqual([]);
  });

  it("gives up after the wait when the request is no longer the caller's", async () => {
    const { result, attempts } = await run([upstream], () => false);
    expect(attempts).toBe(1);
    expect(result).toBe(upstream);
  });
});
