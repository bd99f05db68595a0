// Tests of the engine's socket opener and the HTTP fetch as Node runs them against a server.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startDevservice, type Devservice } from "../server.js";
import { control, KEY_REQUEST, mintKey, START_MESSAGE } from "./client.js";
import { nodeHostFetch, openNodeSocket } from "./node-socket.js";

let service: Devservice;
beforeAll(async () => {
  service = await startDevservice();
});
afterAll(async () => {
  await service.close();
});

function recorder() {
  const events: string[] = [];
  let resolveClose: (e: { code: number; reason: string }) => void = () => {};
  const closed = new Promise<{ code: number; reason: string }>((r) => (resolveClose = r));
  return {
    events,
    closed,
    callbacks: {
      onOpen: () => events.push("open"),
      onMessage: (d: string | Uint8Array) => events.push(typeof d === "string" ? d : `bytes:${d.length}`),
      onClose: (e: { code: number; reason: string }) => {
        events.push(`close:${e.code}`);
        resolveClose(e);
      },
    },
  };
}

describe("Node socket opener and fetch for engine tests", () => {
  it("opens with the key, delivers text frames and reports the server's close once", async () => {
    const key = await mintKey(service.url);
    const r = recorder();
    const socket = openNodeSocket(`${service.url.replace(/^http/, "ws")}/transcribe-websocket`, key.api_key, {
      ...r.callbacks,
      onOpen: () => {
        r.callbacks.onOpen();
        socket.send({ kind: "text", text: JSON.stringify(START_MESSAGE) });
        socket.send({ kind: "binary", bytes: new Uint8Array(640) });
        socket.send({ kind: "text", text: "" });
      },
    });
    expect(await r.closed).toEqual({ code: 1000, reason: "" });
    expect(r.events[0]).toBe("open");
    expect(JSON.parse(r.events.at(-2)!)).toMatchObject({ finished: true, total_audio_proc_ms: 20 });
    expect(r.events.filter((e) => e.startsWith("close"))).toEqual(["close:1000"]);
    socket.send({ kind: "text", text: "after close" });
  });

  it("reports a dropped connection as close 1006", async () => {
    await control(service.url, "stt/faults", { kind: "drop" });
    const key = await mintKey(service.url);
    const r = recorder();
    const socket = openNodeSocket(`${service.url.replace(/^http/, "ws")}/transcribe-websocket`, key.api_key, {
      ...r.callbacks,
      onOpen: () => socket.send({ kind: "text", text: JSON.stringify(START_MESSAGE) }),
    });
    expect((await r.closed).code).toBe(1006);
  });

  it("fetches JSON, and marks a body that is not JSON", async () => {
    const ok = await nodeHostFetch({
      method: "POST",
      url: `${service.url}/v1/session-key`,
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(KEY_REQUEST),
    });
    expect(ok.status).toBe(200);
    expect(ok.body).toMatchObject({ api_key: expect.any(String) });
    await control(service.url, "keys/faults", { preset: "not_found" });
    const html = await nodeHostFetch({ method: "POST", url: `${service.url}/v1/session-key`, body: JSON.stringify(KEY_REQUEST) });
    expect(html).toEqual({ status: 404, body: { error: "non_json_response", status: 404 } });
  });
});
