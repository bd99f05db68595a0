// Tests of the devservice's key service: answers, records kept and scripted faults.
import { describe, expect, it } from "vitest";
import { control, KEY_REQUEST, post } from "./testing/client.js";
import { useDevservice } from "./testing/fixture.js";

const logLines: string[] = [];
const dev = useDevservice({ log: (line) => logLines.push(line) });

const mint = (body: unknown, headers: Record<string, string> = {}) => post(dev.url, "/v1/session-key", body, headers);

describe("POST /v1/session-key", () => {
  it("issues a key with its expiry, session and lease, and records the request without the key", async () => {
    const res = await mint({ ...KEY_REQUEST, client_os: "Debian 12", successor_of: "sess-earlier" }, { "Accept-Language": "de-DE" });
    expect(res.status).toBe(200);
    const body = (await res.json()) as Record<string, unknown>;
    expect(Object.keys(body)).toEqual(["api_key", "expires_at", "session_id", "max_session_seconds"]);
    expect(body.api_key).toMatch(/^[A-Za-z0-9]{20,}$/);
    expect(body.expires_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$/);
    expect(Date.parse(body.expires_at as string)).toBeGreaterThan(Date.now());
    expect(body.max_session_seconds).toBe(3600);
    expect(dev.service.state.keyRequests).toHaveLength(1);
    expect(dev.service.state.keyRequests[0]).toMatchObject({
      status: 200,
      lane: "caption",
      successorOf: "sess-earlier",
      sessionId: body.session_id,
      headers: { accept: "application/json", acceptLanguage: "de-DE", contentType: "application/json" },
    });
    // The key never leaves through the log or the read-back.
    const snapshot = JSON.stringify(await control(dev.url, "state", undefined, "GET"));
    expect(snapshot).not.toContain(body.api_key as string);
    expect(logLines.join("\n")).not.toContain(body.api_key as string);
  });

  it("issues a different key and session every time", async () => {
    const a = (await (await mint(KEY_REQUEST)).json()) as Record<string, string>;
    const b = (await (await mint(KEY_REQUEST)).json()) as Record<string, string>;
    expect(a.api_key).not.toBe(b.api_key);
    expect(a.session_id).not.toBe(b.session_id);
  });

  it("leaves the lease out when configured without one", async () => {
    await control(dev.url, "keys/config", { maxSessionSeconds: null });
    const body = (await (await mint(KEY_REQUEST)).json()) as Record<string, unknown>;
    expect("max_session_seconds" in body).toBe(false);
  });

  it.each([
    ["a JSON array", [1]],
    ["text that is not JSON", "lane=caption"],
    ["an unknown lane", { ...KEY_REQUEST, lane: "music" }],
    ["a fractional build", { ...KEY_REQUEST, client_build: 500.5 }],
    ["no edition", { ...KEY_REQUEST, edition: undefined }],
    ["an unknown scene", { ...KEY_REQUEST, scene: "kitchen" }],
    ["a version that is not major.minor.patch", { ...KEY_REQUEST, client_version: "0.5" }],
    ["an empty successor_of", { ...KEY_REQUEST, successor_of: "" }],
  ])("refuses %s with 400 invalid_request", async (_name, body) => {
    const res = await mint(body);
    expect(res.status).toBe(400);
    expect(await res.json()).toMatchObject({ code: "invalid_request" });
  });

  it("answers client_outdated with the update address below the minimum build", async () => {
    await control(dev.url, "keys/config", { minBuild: 600, updateUrl: "https://example.invalid/get" });
    const res = await mint(KEY_REQUEST);
    expect(res.status).toBe(426);
    expect(await res.json()).toMatchObject({ code: "client_outdated", update_url: "https://example.invalid/get", min_build: 600 });
  });
});

describe("key faults", () => {
  it.each([
    ["rate_limited", 429, { code: "rate_limited", message: "slow down" }],
    ["client_outdated", 426, { code: "client_outdated", update_url: expect.any(String) }],
    ["upstream_error", 503, { code: "upstream_error" }],
    ["internal_error", 500, { code: "internal_error" }],
  ])("answers the %s preset with its status and error body", async (preset, status, body) => {
    await control(dev.url, "keys/faults", { preset });
    const res = await mint(KEY_REQUEST);
    expect(res.status).toBe(status);
    expect(await res.json()).toMatchObject(body);
  });

  it("answers not_found with a non-JSON 404", async () => {
    await control(dev.url, "keys/faults", { preset: "not_found" });
    const res = await mint(KEY_REQUEST);
    expect(res.status).toBe(404);
    expect(res.headers.get("content-type")).toContain("text/html");
    await expect(res.clone().json()).rejects.toThrow();
  });

  it("answers any status and body, then goes back to issuing keys", async () => {
    await control(dev.url, "keys/faults", { status: 200, body: { api_key: 7 }, count: 2 });
    for (let i = 0; i < 2; i++) {
      const res = await mint(KEY_REQUEST);
      expect(await res.json()).toEqual({ api_key: 7 });
    }
    expect(((await (await mint(KEY_REQUEST)).json()) as Record<string, unknown>).api_key).toEqual(expect.any(String));
  });

  it("applies a fault to one lane only", async () => {
    await control(dev.url, "keys/faults", { preset: "rate_limited", lane: "tts", scope: "all" });
    expect((await mint(KEY_REQUEST)).status).toBe(200);
    expect((await mint({ ...KEY_REQUEST, lane: "tts" })).status).toBe(429);
    expect((await mint({ ...KEY_REQUEST, lane: "tts" })).status).toBe(429);
  });

  it("delays the answer, and a zero status only delays", async () => {
    await control(dev.url, "keys/faults", { status: 0, delayMs: 300 });
    const started = Date.now();
    const res = await mint(KEY_REQUEST);
    expect(res.status).toBe(200);
    expect(Date.now() - started).toBeGreaterThanOrEqual(280);
  });
});
