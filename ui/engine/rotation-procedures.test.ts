// Tests of lease rotation as a lane engine carries it out against the fake speech service.
import { describe, expect, it } from "vitest";
import { networkError } from "./testing/fake-keys";
import { laneHarness } from "./testing/lane-harness";
import { Speaker } from "./testing/speech-audio";
import { runFor, runUntil } from "./testing/sim";

const ROTATION_LINE = /^rotation trigger=(\w+) replayMs=(\d+) heldMs=(\d+) drainMs=(\d+)$/;

function rotations(log: readonly string[]) {
  return log.flatMap((line) => {
    const m = ROTATION_LINE.exec(line);
    return m ? [{ trigger: m[1], replayMs: Number(m[2]), heldMs: Number(m[3]), drainMs: Number(m[4]) }] : [];
  });
}

/** Stops the talker and the engine with drain, letting the last results arrive. */
async function finish(h: ReturnType<typeof laneHarness>): Promise<void> {
  h.quiet();
  await Promise.all([h.engine.stop(), runFor(h.clock, 3000)]);
}

describe("lease rotation", () => {
  it("hands over after a sentence with no word lost or repeated", async () => {
    const h = laneHarness({ lease: 300 });
    h.talk();
    void h.engine.start();
    await runUntil(h.clock, () => rotations(h.log).length > 0, 300_000);
    const [rotation] = rotations(h.log);
    expect(rotation).toMatchObject({ trigger: "sentence", drainMs: 0 });
    expect(rotation!.replayMs).toBeGreaterThan(0);
    expect(rotation!.replayMs).toBeLessThanOrEqual(4000);
    expect(h.log).toContain("rotation pre-mint ok (lease 300 s)");
    expect(h.mintRequests[1]).toEqual({ scene: "room", successorOf: "session-1" });
    // The successor was opened with the old stream's last sentences as context.
    const successor = h.server.sockets[1]!;
    expect((successor.startMessage()?.context as { text: string }).text).toMatch(/w\d+/);
    await runFor(h.clock, 30_000);
    await finish(h);
    // The successor recognised the replayed words: every word spoken is a caption exactly once.
    expect(h.rowIds()).toEqual(h.fedIds);
    expect(h.service.streams[1]!.heardIds().length).toBeGreaterThan(0);
    expect(h.statusKinds()).toEqual(["connecting", "live", "stopped"]);
    expect(h.server.sockets[0]!.state).toBe("closed");
  });

  it("rotates at the deadline by draining when no sentence ever ends", async () => {
    const h = laneHarness({
      lease: 300,
      speaker: { noSentenceEnds: true, gapBlocks: [0, 0], pauseBlocks: [0, 0] },
    });
    h.talk();
    void h.engine.start();
    await runUntil(h.clock, () => rotations(h.log).length > 0, 300_000);
    const [rotation] = rotations(h.log);
    expect(rotation).toMatchObject({ trigger: "deadline", replayMs: 0 });
    expect(rotation!.drainMs).toBeGreaterThan(0);
    expect(rotation!.drainMs).toBeLessThanOrEqual(1500);
    // The deadline is 292 s after the stream was requested.
    const startedAt = h.service.streams[0]!.openedAt;
    expect(h.clock.now() - startedAt).toBeGreaterThanOrEqual(292_000 - 1000);
    expect(h.server.sockets[0]!.textFrames()).toContain("");
    await runFor(h.clock, 10_000);
    await finish(h);
    expect(h.rowIds()).toEqual(h.fedIds);
  });

  it("keeps a waiting successor alive with keepalives every 10 s until the deadline", async () => {
    const h = laneHarness({ lease: 300 });
    h.talk();
    void h.engine.start();
    await runUntil(h.clock, () => h.server.sockets[1]?.state === "open", 300_000);
    const openedAt = h.clock.now();
    // From here on the talker never finishes a sentence and never pauses.
    const monologue = new Speaker({ firstId: 50_000, noSentenceEnds: true, gapBlocks: [0, 0], pauseBlocks: [0, 0] });
    h.setFrameSource(() => monologue.nextFrame());
    await runUntil(h.clock, () => rotations(h.log).length > 0, 100_000);
    const waited = h.clock.now() - openedAt;
    const rotation = rotations(h.log)[0]!;
    expect(rotation).toMatchObject({ trigger: "deadline", replayMs: 0 });
    expect(waited).toBeGreaterThan(30_000);
    const keepalives = h.server.sockets[1]!.textFrames().filter((t) => t === '{"type":"keepalive"}');
    expect(keepalives).toHaveLength(Math.floor(waited / 10_000));
    // Until the cut the successor got nothing but keepalives; at the cut, the held audio.
    expect(h.service.streams[1]!.blocks).toBe(rotation.heldMs / 20);
    await runFor(h.clock, 10_000);
    await finish(h);
    expect(h.rowIds()).toEqual(h.fedIds);
  });

  it("stands down after two failed pre-mints and renews the lease when the service ends it", async () => {
    const h = laneHarness({ lease: 300 });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 220_000);
    h.keys.failNext(networkError, networkError);
    await runUntil(h.clock, () => h.log.some((l) => l.startsWith("lease renewed")), 120_000);
    const lines = h.log.filter((l) => l.startsWith("rotation") || l.startsWith("lease"));
    expect(lines).toEqual([
      "rotation pre-mint failed (gives up: false, next: none)",
      "rotation pre-mint failed (gives up: false, next: standDown)",
      "lease ended; renewing",
      expect.stringMatching(/^lease renewed; replayed \d+ ms$/),
    ]);
    expect(h.statusKinds()).toEqual(["connecting", "live"]);
    await runFor(h.clock, 10_000);
    await finish(h);
    const ids = h.rowIds();
    expect(new Set(ids).size).toBe(ids.length);
  });

  it("lets lease renewal take over while a slow pre-mint is still under way", async () => {
    const h = laneHarness({ lease: 300 });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 220_000);
    h.keys.delayMs = 100_000;
    await runFor(h.clock, 10_000);
    h.keys.delayMs = 50;
    await runFor(h.clock, 100_000);
    // No turn runs while the pre-mint waits; the service ends the stream and renewal follows.
    const lines = h.log.filter((l) => l.startsWith("rotation") || l.startsWith("lease"));
    expect(lines).toEqual([
      "lease ended; renewing",
      expect.stringMatching(/^lease renewed; replayed \d+ ms$/),
      "rotation pre-mint ok (lease 300 s)",
    ]);
    expect(h.statusKinds()).toEqual(["connecting", "live"]);
  });

  it("never rotates a 104 s lease; the service ending it renews the lease", async () => {
    const h = laneHarness({ lease: 104 });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 150_000);
    expect(h.log.filter((l) => l.startsWith("rotation"))).toEqual([]);
    expect(h.log.filter((l) => l === "lease ended; renewing")).toHaveLength(1);
    expect(h.mintRequests.every((r) => r.successorOf === undefined)).toBe(true);
  });

  it("pre-mints a 105 s lease at 30 s", async () => {
    const h = laneHarness({ lease: 105 });
    h.talk();
    void h.engine.start();
    await runUntil(h.clock, () => h.mintRequests.length === 2, 60_000);
    const startedAt = h.service.streams[0]!.openedAt;
    const elapsed = h.clock.now() - startedAt;
    expect(elapsed).toBeGreaterThanOrEqual(30_000 - 250);
    expect(elapsed).toBeLessThanOrEqual(30_000 + 250);
  });

  it("retries once with a new key when the successor fails to open", async () => {
    const h = laneHarness({ lease: 300 });
    h.talk();
    void h.engine.start();
    await runFor(h.clock, 200_000);
    h.service.refuseNext(1);
    await runUntil(h.clock, () => rotations(h.log).length > 0, 100_000);
    const lines = h.log.filter((l) => l.startsWith("rotation"));
    expect(lines.slice(0, 4)).toEqual([
      "rotation pre-mint ok (lease 300 s)",
      "rotation swap failed (next: mint): closed 1006",
      "rotation pre-mint ok (lease 300 s)",
      expect.stringMatching(ROTATION_LINE),
    ]);
    await runFor(h.clock, 10_000);
    await finish(h);
    expect(h.rowIds()).toEqual(h.fedIds);
  });

  it("gives up a successor whose early results include a server error", async () => {
    const h = laneHarness({ lease: 300 });
    h.talk();
    void h.engine.start();
    await runUntil(h.clock, () => h.server.sockets[1]?.state === "open", 300_000);
    h.server.sockets[1]!.pushJson({ error_code: 500, error_type: "internal_error" });
    await runUntil(h.clock, () => h.log.some((l) => l.startsWith("rotation swap failed")), 5_000);
    expect(h.log).toContain("rotation swap failed (next: mint): successor ended before the cut: server 500 internal_error");
    expect(h.server.sockets[1]!.state).toBe("closed");
    await runUntil(h.clock, () => rotations(h.log).length > 0, 60_000);
    expect(h.statusKinds()).toEqual(["connecting", "live"]);
  });

  it("processes a successor's early results after the switch, in order", async () => {
    const h = laneHarness({ lease: 300 });
    h.talk();
    void h.engine.start();
    await runUntil(h.clock, () => h.server.sockets[1]?.state === "open", 300_000);
    const successor = h.server.sockets[1]!;
    successor.pushJson({ tokens: [{ text: " hello", is_final: true, translation_status: "none", language: "en" }] });
    successor.pushJson({ tokens: [{ text: " there.", is_final: true, translation_status: "none", language: "en" }] });
    await runUntil(h.clock, () => rotations(h.log).length > 0, 60_000);
    await runFor(h.clock, 5_000);
    const originals = h.rows.map((r) => r.original).join(" ");
    expect(originals).toContain("hello there.");
  });

  it("a stop during the cut wait retires the successor", async () => {
    const h = laneHarness({ lease: 300 });
    h.talk();
    void h.engine.start();
    await runUntil(h.clock, () => h.server.sockets[1]?.state === "open", 300_000);
    await finish(h);
    expect(h.server.sockets.map((s) => s.state)).toEqual(["closed", "closed"]);
    expect(rotations(h.log)).toEqual([]);
    // Past the fake service's own lease timers, nothing is left armed.
    await runFor(h.clock, 400_000);
    expect(h.clock.pending()).toBe(0);
  });
});
