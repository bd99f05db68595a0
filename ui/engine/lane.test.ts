// Tests of one lane engine against the fake speech service: start, live stream, recovery, stop.
import { describe, expect, it } from "vitest";
import { laneHarness } from "./testing/lane-harness";
import { networkError, rateLimited } from "./testing/fake-keys";
import { TEST_ENDPOINT } from "./testing/fake-socket";
import { runFor, runUntil } from "./testing/sim";

const idsIn = (text: string): number[] => [...text.matchAll(/w(\d+)/g)].map((m) => Number(m[1]));

describe("starting a lane", () => {
  it("replays speech from the handshake to the new stream", async () => {
    const h = laneHarness({ lease: null, speech: { handshakeMs: 1000 } });
    h.talk();
    void h.engine.start();
    expect(h.statusKinds()).toEqual(["connecting"]);
    await runUntil(h.clock, () => h.engine.status.kind === "live");
    // Key after 50 ms, socket open at 1050 ms: ten 100 ms frames were held.
    expect(h.log).toContain("replayed 1000 ms from the handshake");
    const socket = h.server.sockets[0]!;
    expect(socket.binaryFrames().length).toBe(50);
    expect(socket.startMessage()).toMatchObject({ model: "stt-rt-v5", language_hints: ["zh", "en"] });
    expect(socket.apiKey).toBe("secret-key-1");
    expect(socket.url).toBe(TEST_ENDPOINT);
    expect(h.log.join("\n")).not.toContain("secret-key");
    await runFor(h.clock, 15_000);
    // The first word, spoken before the socket opened, is a caption.
    expect(h.rowIds()[0]).toBe(1);
  });

  it("keeps only the last 6 s of a slow handshake", async () => {
    const h = laneHarness({ lease: null, speech: { handshakeMs: 8000 } });
    h.talk();
    void h.engine.start();
    await runUntil(h.clock, () => h.engine.status.kind === "live");
    expect(h.log).toContain("replayed 6000 ms from the handshake");
    expect(h.server.sockets[0]!.binaryFrames().length).toBe(300);
    await runFor(h.clock, 200);
    // The first words fell out of the hold; the service never heard them.
    const heard = h.service.streams[0]!.heardIds();
    expect(heard[0]).toBeGreaterThan(1);
  });

  it("gives up at once when the key service refuses with a rate limit", async () => {
    const h = laneHarness();
    h.keys.failNext(rateLimited);
    await Promise.all([h.engine.start(), runFor(h.clock, 1000)]);
    expect(h.statusKinds()).toEqual(["connecting", "failed"]);
    expect(h.engine.status).toEqual({ kind: "failed", advice: { key: "cloudError", error: rateLimited } });
    expect(h.server.sockets).toHaveLength(0);
    expect(h.engine.isRunning()).toBe(false);
  });
});

describe("a live stream", () => {
  it("sends a keepalive every 15 s while audio flows", async () => {
    const h = laneHarness({ lease: null });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 31_000);
    const keepalives = h.server.sockets[0]!.textFrames().filter((t) => t === '{"type":"keepalive"}');
    expect(keepalives).toHaveLength(2);
  });

  it("ignores an undecodable frame and stays up", async () => {
    const h = laneHarness({ lease: null });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 2000);
    h.server.sockets[0]!.pushBinary(new Uint8Array([0xff, 0xfe, 0x7b]));
    h.server.sockets[0]!.pushText('{"tokens": "nope"}');
    await runFor(h.clock, 5000);
    expect(h.log.filter((l) => l === "undecodable frame ignored")).toHaveLength(2);
    expect(h.statusKinds()).toEqual(["connecting", "live"]);
    expect(h.rows.length).toBeGreaterThan(0);
  });

  it("declares a stall when the service stops answering and reconnects", async () => {
    const h = laneHarness({ lease: null });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 5000);
    h.service.stall(h.service.streams[0]!);
    const stalledAt = h.clock.now();
    await runUntil(h.clock, () => h.log.includes("stream 1 stalled"), 20_000);
    // The latest response is more than 10 s old at the first tick after that.
    const took = h.clock.now() - stalledAt;
    expect(took).toBeGreaterThan(10_000);
    expect(took).toBeLessThanOrEqual(10_000 + 2_600);
    await runUntil(h.clock, () => h.engine.status.kind === "reconnected");
    expect(h.statusKinds()).toEqual(["connecting", "live", "reconnecting 1/4", "reconnected"]);
  });
});

describe("stable release", () => {
  it("releases a last sentence without a follower 1100 ms after its text settled", async () => {
    const h = laneHarness({ lease: null, speaker: { words: [3, 3] } });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 500);
    h.speaker.setMuted(true);
    await runUntil(h.clock, () => h.rows.length > 0, 10_000);
    const releasedAt = h.clock.now();
    expect(h.rows).toEqual([{ original: "w1 w2 w3.", translation: "x1 x2 x3." }]);
    // Every response repeats the draft; the timer counts from when its text last changed.
    const settled = JSON.stringify(h.drafts.filter((d) => d !== null).at(-1));
    const settledAt = h.draftAt[h.drafts.findIndex((d) => JSON.stringify(d) === settled)]!;
    expect(releasedAt - settledAt).toBe(1100);
    expect(h.drafts.at(-1)).toBeNull();
  });

  it("forces out an unfinished utterance once the lane is quiet", async () => {
    const h = laneHarness({ lease: null, speaker: { words: [4, 4], noSentenceEnds: true } });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 500);
    h.speaker.setMuted(true);
    await runUntil(h.clock, () => h.rows.length > 0, 20_000);
    expect(h.rows).toEqual([{ original: "w1 w2 w3 w4", translation: "x1 x2 x3 x4" }]);
  });
});

describe("a network drop", () => {
  async function liveWithOpenDraft() {
    const h = laneHarness({ lease: null });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 4000);
    await runUntil(h.clock, () => (h.drafts.at(-1)?.provisionalOriginal ?? "") !== "");
    return h;
  }

  it("reconnects after a back-off and drops the draft that was open", async () => {
    const h = await liveWithOpenDraft();
    const openDraft = h.drafts.at(-1)!;
    const openIds = idsIn(openDraft.finalizedOriginal + openDraft.provisionalOriginal);
    expect(openIds.length).toBeGreaterThan(0);
    h.service.drop(h.service.streams[0]!);
    await runUntil(h.clock, () => h.engine.status.kind === "reconnected");
    expect(h.log).toContain("stream 1 closed 1006");
    expect(h.statusKinds()).toEqual(["connecting", "live", "reconnecting 1/4", "reconnected"]);
    expect(h.server.sockets).toHaveLength(2);
    expect(h.mintRequests).toHaveLength(2);
    await runFor(h.clock, 15_000);
    // The open text was discarded, not released; captions go on from the new stream.
    for (const id of openIds) expect(h.rowIds()).not.toContain(id);
    expect(h.rowIds().some((id) => id > Math.max(...openIds))).toBe(true);
  });

  it("fails without advice after four failed attempts", async () => {
    const h = await liveWithOpenDraft();
    h.service.refuseNext(4);
    h.service.drop(h.service.streams[0]!);
    await runUntil(h.clock, () => h.engine.status.kind === "failed", 30_000);
    expect(h.statusKinds()).toEqual([
      "connecting",
      "live",
      "reconnecting 1/4",
      "reconnecting 2/4",
      "reconnecting 3/4",
      "reconnecting 4/4",
      "failed",
    ]);
    expect(h.engine.status).toEqual({ kind: "failed", advice: null });
    expect(h.log.filter((l) => /^reconnect \d\/4 failed$/.test(l))).toEqual([
      "reconnect 1/4 failed",
      "reconnect 2/4 failed",
      "reconnect 3/4 failed",
      "reconnect 4/4 failed",
    ]);
  });

  it("ends cleanly when stopped during the back-off", async () => {
    const h = await liveWithOpenDraft();
    h.service.drop(h.service.streams[0]!);
    await runFor(h.clock, 200);
    expect(h.engine.status).toEqual({ kind: "reconnecting", attempt: 1, maxAttempts: 4 });
    h.quiet();
    await h.engine.stop();
    await runFor(h.clock, 10_000);
    expect(h.statusKinds()).toEqual(["connecting", "live", "reconnecting 1/4", "stopped"]);
    expect(h.server.sockets).toHaveLength(1);
    expect(h.clock.pending()).toBe(0);
  });

  it.each([
    [401, "unauthenticated", "Invalid API key"],
    [500, "internal_error", "oops"],
    [429, "limit_exceeded", "Too many requests"],
  ])("recovers from server error %i through the outage path with a new key", async (code, type, message) => {
    const h = laneHarness({ lease: null });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 3000);
    h.service.sendError(h.service.streams[0]!, code, type, message);
    await runUntil(h.clock, () => h.engine.status.kind === "reconnected");
    expect(h.log).toContain(`server error ${code} ${type}`);
    expect(h.server.sockets[1]!.apiKey).toBe("secret-key-2");
  });

  it.each([
    [402, "payment_required", "Insufficient balance", { key: "serviceUnavailable" }],
    [400, "invalid_request", "bad field", { key: "configurationRejected" }],
  ])("gives up on server error %i with advice", async (code, type, message, advice) => {
    const h = laneHarness({ lease: null });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 3000);
    h.service.sendError(h.service.streams[0]!, code, type, message);
    await runFor(h.clock, 1000);
    expect(h.engine.status).toEqual({ kind: "failed", advice });
    expect(h.server.sockets).toHaveLength(1);
    expect(h.server.sockets[0]!.state).toBe("closed");
  });
});

describe("a lease end during speech", () => {
  it("releases the open text at once and carries on with held audio and context", async () => {
    const h = laneHarness({ lease: null });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 6000);
    await runUntil(h.clock, () => (h.drafts.at(-1)?.provisionalOriginal ?? "") !== "");
    const open = h.drafts.at(-1)!;
    const openIds = idsIn(open.finalizedOriginal + open.provisionalOriginal);
    const finalIds = idsIn(h.rows.map((r) => r.original).join(" ") + open.finalizedOriginal);
    h.service.sendError(h.service.streams[0]!, 413, "max_duration_reached", "Maximum duration reached");
    await runUntil(h.clock, () => h.log.includes("lease ended; renewing"));
    // What was on screen is a row now, before the new stream exists.
    expect(h.rowIds()).toEqual(expect.arrayContaining(openIds));
    expect(h.drafts.at(-1)).toBeNull();
    await runUntil(h.clock, () => h.log.some((l) => l.startsWith("lease renewed; replayed")));
    const renewed = h.log.find((l) => l.startsWith("lease renewed; replayed"))!;
    expect(Number(/replayed (\d+) ms/.exec(renewed)![1])).toBeGreaterThan(0);
    const context = (h.server.sockets[1]!.startMessage()?.context as { text: string }).text;
    // The context is the last sentences of the old stream's final text.
    expect(idsIn(context)).toContain(finalIds[finalIds.length - 1]);
    expect(h.statusKinds()).toEqual(["connecting", "live"]);
    await runFor(h.clock, 20_000);
    const ids = h.rowIds();
    expect(new Set(ids).size).toBe(ids.length);
  });
});

describe("a lease renewal that cannot get a key", () => {
  it("goes down the outage path when the key service is unreachable", async () => {
    const h = laneHarness({ lease: null });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 4000);
    h.keys.failNext(networkError);
    h.service.sendError(h.service.streams[0]!, 413, "max_duration_reached", "Maximum duration reached");
    await runUntil(h.clock, () => h.engine.status.kind === "reconnected", 10_000);
    expect(h.log.filter((l) => l.startsWith("lease") || l.startsWith("reconnect"))).toEqual([
      "lease ended; renewing",
      "lease renewal failed; outage path",
    ]);
    expect(h.statusKinds()).toEqual(["connecting", "live", "reconnecting 1/4", "reconnected"]);
  });

  it("fails with the key service's advice when it gives up", async () => {
    const h = laneHarness({ lease: null });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 4000);
    h.keys.failNext(rateLimited);
    h.service.sendError(h.service.streams[0]!, 413, "max_duration_reached", "Maximum duration reached");
    await runFor(h.clock, 2000);
    expect(h.engine.status).toEqual({ kind: "failed", advice: { key: "cloudError", error: rateLimited } });
    expect(h.log).not.toContain("lease renewal failed; outage path");
    expect(h.server.live()).toEqual([]);
  });

  it("a stop during the renewal's key request ends without reconnecting", async () => {
    const h = laneHarness({ lease: null });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 4000);
    h.keys.delayMs = 1000;
    h.service.sendError(h.service.streams[0]!, 413, "max_duration_reached", "Maximum duration reached");
    await runUntil(h.clock, () => h.log.includes("lease ended; renewing"), 1000);
    h.quiet();
    await Promise.all([h.engine.stop(), runFor(h.clock, 3000)]);
    expect(h.statusKinds()).toEqual(["connecting", "live", "stopped"]);
    expect(h.server.sockets).toHaveLength(1);
    expect(h.log).not.toContain("lease renewal failed; outage path");
  });
});

describe("stopping", () => {
  it("drains: end of audio, the last words arrive as rows", async () => {
    const h = laneHarness({ lease: null });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 5000);
    h.quiet();
    const spoken = h.speaker.spoken.map((w) => w.id);
    const heard = h.service.streams[0]!.heardIds();
    const stopping = h.engine.stop();
    await runFor(h.clock, 2000);
    await stopping;
    expect(h.server.sockets[0]!.textFrames()).toContain("");
    expect(h.statusKinds().at(-1)).toBe("stopped");
    // Every word the service heard came back as a row, and only once.
    expect(h.rowIds()).toEqual(heard);
    expect(spoken.slice(0, heard.length)).toEqual(heard);
  });

  it("waits at most 1500 ms for a service that does not finish", async () => {
    const h = laneHarness({ lease: null });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 3000);
    h.quiet();
    h.service.stall(h.service.streams[0]!);
    let done = false;
    const stopping = h.engine.stop().then(() => (done = true));
    await runFor(h.clock, 1499);
    expect(done).toBe(false);
    await runFor(h.clock, 1);
    expect(done).toBe(true);
    await stopping;
    expect(h.server.sockets[0]!.state).toBe("closed");
  });

  it("without drain sends no end of audio", async () => {
    const h = laneHarness({ lease: null });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 3000);
    h.quiet();
    await Promise.all([h.engine.stop({ drain: false }), runFor(h.clock, 100)]);
    expect(h.server.sockets[0]!.textFrames()).not.toContain("");
    expect(h.statusKinds().at(-1)).toBe("stopped");
  });

  it("during the key request wins over the late key", async () => {
    const h = laneHarness({ lease: null });
    const starting = h.engine.start();
    await runFor(h.clock, 20);
    await h.engine.stop();
    await runFor(h.clock, 1000);
    await starting;
    expect(h.server.sockets).toHaveLength(0);
    expect(h.statusKinds()).toEqual(["connecting", "stopped"]);
  });

  it("during the handshake retires the opening stream", async () => {
    const h = laneHarness({ lease: null, speech: { handshakeMs: 1000 } });
    const starting = h.engine.start();
    await runFor(h.clock, 300);
    await h.engine.stop();
    await runFor(h.clock, 2000);
    await starting;
    expect(h.server.sockets[0]!.state).toBe("closed");
    expect(h.statusKinds()).toEqual(["connecting", "stopped"]);
    expect(h.clock.pending()).toBe(0);
  });

  it("is never started again", async () => {
    const h = laneHarness({ lease: null });
    void h.engine.start();
    await runFor(h.clock, 1000);
    await Promise.all([h.engine.stop(), runFor(h.clock, 2000)]);
    await h.engine.start();
    expect(h.engine.isRunning()).toBe(false);
    expect(h.server.sockets).toHaveLength(1);
  });
});
