// Two hours of a "both" session in simulated time with faults injected at random. The seed is
// fixed so a failure reproduces; set ARDENO_LONGRUN_SEED to try another.
import { describe, expect, it } from "vitest";
import type { CloudError } from "./cloud-error";
import { networkError, rateLimited, upstreamError } from "./testing/fake-keys";
import type { ServiceStream } from "./testing/fake-speech";
import { sessionHarness } from "./testing/session-harness";
import { runFor } from "./testing/sim";
import { prng } from "./testing/speech-audio";

const HOURS_2 = 2 * 3600 * 1000;
const STEP_MS = 1000;
/** Finals sent this long before an outage must already be rows (cut or stable release). */
const SETTLE_BEFORE_OUTAGE_MS = 4000;

type Harness = ReturnType<typeof sessionHarness>;

interface Fault {
  readonly name: string;
  /** Whether the stream it hits loses its open text (outage) or releases it (orderly end). */
  readonly outage?: boolean;
  /** Notice keys with which the session may end because of this fault. */
  readonly mayEndWith?: readonly string[];
  readonly weight: number;
  run(h: Harness, stream: ServiceStream | undefined, random: () => number): void;
}

const serverError = (code: number, type: string, message: string, outage: boolean, weight: number, mayEndWith?: string): Fault => ({
  name: `server ${code} ${type}`,
  outage,
  weight,
  ...(mayEndWith ? { mayEndWith: [mayEndWith] } : {}),
  run: (h, s) => s && h.service.sendError(s, code, type, message),
});

const keyFailures = (name: string, errors: CloudError[], weight: number, mayEndWith: string[] = []): Fault => ({
  name,
  weight,
  mayEndWith,
  run: (h) => h.keys.failNext(...errors),
});

const FAULTS: readonly Fault[] = [
  { name: "drop", outage: true, weight: 6, run: (h, s) => s && h.service.drop(s) },
  { name: "stall", outage: true, weight: 3, run: (h, s) => s && h.service.stall(s) },
  serverError(500, "internal_error", "Internal error", true, 2),
  serverError(503, "unknown", "Cannot continue request (code 1). Please restart the request.", true, 2),
  serverError(429, "limit_exceeded", "Too many requests", true, 1),
  serverError(401, "unauthenticated", "Invalid API key", true, 1),
  serverError(413, "max_duration_reached", "Maximum duration reached", false, 3),
  serverError(403, "temp_api_key_session_expired", "Temporary key session expired", false, 2),
  serverError(402, "payment_required", "Insufficient balance", false, 0.3, "advice.serviceUnavailable"),
  serverError(400, "invalid_request", "Unsupported field", false, 0.2, "advice.configurationRejected"),
  keyFailures("key network failure", [networkError], 2, ["notice.reconnectFailed"]),
  keyFailures("key upstream errors", [upstreamError, upstreamError, upstreamError], 1, ["notice.reconnectFailed"]),
  keyFailures("key rate limit", [rateLimited], 0.3, ["cloud.error.rateLimited"]),
  {
    name: "refused connections",
    weight: 2,
    mayEndWith: ["notice.reconnectFailed"],
    run: (h, _s, random) => h.service.refuseNext(1 + Math.floor(random() * 4)),
  },
  {
    // A language change while listening restarts the lanes without draining: text still in
    // flight on the old streams is given up like an outage.
    name: "target change",
    outage: true,
    weight: 0.7,
    run: (h) => void h.controller.choose({ target: h.state().target === "ja" ? "zh-Hans" : "ja" }),
  },
  {
    name: "device change",
    weight: 1,
    mayEndWith: ["notice.audioFailed"],
    run: (h, _s, random) => {
      const running = h.host.running();
      running[Math.floor(random() * running.length)]?.ended("default_device_changed");
    },
  },
];

/** Lanes of the running session. */
function lanesLive(h: Harness): number {
  return h.state().source === "both" ? 2 : 1;
}

function pickFault(random: () => number): Fault {
  const total = FAULTS.reduce((sum, f) => sum + f.weight, 0);
  let r = random() * total;
  for (const f of FAULTS) {
    r -= f.weight;
    if (r <= 0) return f;
  }
  return FAULTS[0]!;
}

async function longRun(seed: number) {
  const random = prng(seed);
  const h = sessionHarness({ state: { source: "both" }, lease: 300, random });
  const outageStreams = new Map<ServiceStream, number>();
  const ends: { atMs: number; notices: string[]; allowed: string[] }[] = [];
  let allowedEnds = new Set<string>(["notice.idleStopped"]);
  let maxTimers = 0;
  let maxOwnTimers = 0;
  let maxLiveSockets = 0;
  const faultCounts = new Map<string, number>();
  let userStops = 0;
  let faultsDuringRotation = 0;

  const start = h.clock.now();
  void h.controller.start();
  let nextFaultAt = start + 20_000;
  while (h.clock.now() - start < HOURS_2) {
    await runFor(h.clock, STEP_MS);
    maxTimers = Math.max(maxTimers, h.clock.pending());
    maxOwnTimers = Math.max(maxOwnTimers, h.ownTimersPending());
    maxLiveSockets = Math.max(maxLiveSockets, h.server.live().length);

    if (!h.controller.isActive() && h.state().session.kind === "idle") {
      const notices = h.store.get().notices.filter((n) => n.id === "session" || n.id === "idle");
      ends.push({ atMs: h.clock.now() - start, notices: notices.map((n) => n.key), allowed: [...allowedEnds] });
      expect(notices, `session end at ${h.clock.now() - start} ms`).toHaveLength(1);
      expect([...allowedEnds], `session ended with ${notices[0]!.key}`).toContain(notices[0]!.key);
      expect(h.state().drafts).toEqual([]);
      // The user presses "Try again".
      h.store.update((s) => ({ notices: s.notices.filter((n) => n.id !== "session" && n.id !== "idle") }));
      allowedEnds = new Set(["notice.idleStopped"]);
      void h.controller.start();
      continue;
    }

    // While a rotation is under way (a successor is open), sometimes strike at once.
    const duringRotation = h.service.live().length > lanesLive(h) && random() < 0.5;
    if ((h.clock.now() >= nextFaultAt || duringRotation) && h.controller.isActive()) {
      const fault = pickFault(random);
      const live = h.service.live();
      const target = live[Math.floor(random() * live.length)];
      if (live.length > lanesLive(h)) faultsDuringRotation += 1;
      fault.run(h, target, random);
      faultCounts.set(fault.name, (faultCounts.get(fault.name) ?? 0) + 1);
      const hit = fault.name === "target change" ? live : target ? [target] : [];
      if (fault.outage) for (const s of hit) if (!outageStreams.has(s)) outageStreams.set(s, h.clock.now());
      for (const key of fault.mayEndWith ?? []) allowedEnds.add(key);
      // Now and then faults come in bursts, so that recoveries overlap.
      nextFaultAt = h.clock.now() + (random() < 0.2 ? random() * 3000 : 20_000 + random() * 100_000);
    }
    // Rarely the user stops and starts again.
    if (random() < 0.0005 && h.controller.isActive()) {
      await Promise.all([h.controller.stop(), runFor(h.clock, 3000)]);
      userStops += 1;
      expect(h.state().session).toEqual({ kind: "idle" });
      expect(h.notices("session")).toEqual([]);
      allowedEnds = new Set(["notice.idleStopped"]);
      void h.controller.start();
    }
    // Leases vary now and then, including ones too short to rotate and none at all.
    if (random() < 0.01) h.keys.leaseSeconds = [120, 300, 300, 600, 104, null][Math.floor(random() * 6)] ?? 300;
    // Now and then both talkers fall silent for a while.
    if (random() < 0.01) {
      const blocks = Math.floor(random() * 1500);
      h.speakers.microphone.silentFor(blocks);
      h.speakers.system.silentFor(blocks);
    }
  }

  await Promise.all([h.controller.stop(), runFor(h.clock, 5000)]);
  expect(h.state().session).toEqual({ kind: "idle" });

  // What reached the user: every row ever released, in order.
  const rows = h.rowBatches.flat();
  const seen = new Map<number, number>();
  const lastByLane = new Map<string, number>();
  for (const row of rows) {
    for (const m of row.original.matchAll(/w(\d+)/g)) {
      const id = Number(m[1]);
      seen.set(id, (seen.get(id) ?? 0) + 1);
      expect(id >= 100_000 ? "system" : "microphone", `word ${id} in a ${row.lane} row`).toBe(row.lane);
      const last = lastByLane.get(row.lane) ?? 0;
      expect(id, `word order on ${row.lane}`).toBeGreaterThan(last);
      lastByLane.set(row.lane, id);
    }
  }
  const repeated = [...seen].filter(([, n]) => n > 1).map(([id]) => id);
  expect(repeated, "words shown twice").toEqual([]);

  // Final words that must have survived.
  const lost: string[] = [];
  let mustSurvive = 0;
  for (const stream of h.service.streams) {
    const outageAt = outageStreams.get(stream);
    for (const id of stream.finalIds) {
      const sentAt = stream.finalSentAt.get(id) ?? 0;
      if (outageAt !== undefined && sentAt > outageAt - SETTLE_BEFORE_OUTAGE_MS) continue;
      mustSurvive += 1;
      if (!seen.has(id)) lost.push(`w${id} (stream ${h.service.streams.indexOf(stream) + 1})`);
    }
  }
  expect(lost, "final words lost").toEqual([]);

  // Nothing accumulates, and everything is released at the end.
  expect(maxLiveSockets).toBeLessThanOrEqual(4);
  // The controller's and engines' own timers: a handful per lane (keepalive, watchdog, stable
  // release, rotation driver, a wait, a key retry) and the controller's three.
  expect(maxOwnTimers).toBeLessThanOrEqual(20);
  // All timers, the fakes' included: replayed audio makes the fake service answer in bursts.
  expect(maxTimers).toBeLessThanOrEqual(120);
  await runFor(h.clock, 700_000);
  expect(h.server.live()).toEqual([]);
  expect(h.host.running()).toEqual([]);
  expect(h.clock.pending()).toBe(0);
  expect(h.ownTimersPending()).toBe(0);

  expect(
    h.log.filter((line) => line.includes("secret-key")),
    "keys in the log",
  ).toEqual([]);

  return {
    rows: rows.length,
    words: seen.size,
    mustSurvive,
    ends,
    faultCounts,
    maxTimers,
    maxOwnTimers,
    userStops,
    faultsDuringRotation,
    streams: h.service.streams.length,
  };
}

describe("a two-hour session", () => {
  it("survives random faults without losing or repeating final words", async () => {
    const seed = Number(process.env.ARDENO_LONGRUN_SEED ?? 20261215);
    let summary: Awaited<ReturnType<typeof longRun>>;
    try {
      summary = await longRun(seed);
    } catch (error) {
      throw new Error(`long run with seed ${seed} failed: ${error instanceof Error ? error.message : String(error)}`, {
        cause: error,
      });
    }
    console.log(
      `long run seed ${seed}: ${summary.rows} rows, ${summary.words} words, ${summary.mustSurvive} final words checked, ` +
        `${summary.streams} streams, ${summary.userStops} user stops, ${summary.faultsDuringRotation} faults during a rotation, at most ${summary.maxOwnTimers} own timers (${summary.maxTimers} with the fakes'); faults ${JSON.stringify(Object.fromEntries(summary.faultCounts))}; ` +
        `session ends ${JSON.stringify(summary.ends.map((e) => e.notices[0]))}`,
    );
    // The run must have exercised what it claims to.
    expect(summary.rows).toBeGreaterThan(1000);
    expect(summary.mustSurvive).toBeGreaterThan(10_000);
    expect(summary.faultCounts.size).toBeGreaterThan(8);
  }, 300_000);
});
