// The session transcript's times against the moments the talker actually spoke, through the
// things that change a lane's stream: reconnection, lease renewal, lease rotation and a switch.
import { describe, expect, it } from "vitest";
import type { Lane } from "../state/state";
import type { TranscriptEntry } from "../transcript/session-transcript";
import { sessionHarness } from "./testing/session-harness";
import { runFor, runUntil } from "./testing/sim";

type Harness = ReturnType<typeof sessionHarness>;

/** One 20 ms block: the service times words to the block. */
const TOLERANCE_MS = 20;

/** Session time at which the talker of `lane` began word `id`; each capture plays on from the last. */
function spokenAt(h: Harness, lane: Lane, id: number, startedAt: number): number {
  let block = h.speakers[lane].wordStartBlock.get(id);
  if (block === undefined) throw new Error(`word ${id} was not spoken on ${lane}`);
  for (const capture of h.host.of(lane)) {
    const blocks = capture.framesPlayed * 5;
    if (capture.playingSince !== null && block < blocks) return capture.playingSince + block * 20 - startedAt;
    block -= blocks;
  }
  throw new Error(`word ${id} was not captured on ${lane}`);
}

const wordIds = (text: string): number[] => [...text.matchAll(/w(\d+)/g)].map((m) => Number(m[1]));

/**
 * Every entry lies within the time its words were said; an outage, a drain or the stop can cut a
 * word short, so the count of entries that match exactly is returned.
 */
function checkTimes(h: Harness, startedAt: number, entries: readonly TranscriptEntry[]): number {
  let exact = 0;
  for (const entry of entries) {
    const ids = wordIds(entry.original);
    const first = ids[0];
    const last = ids[ids.length - 1];
    if (first === undefined || last === undefined) continue;
    const start = spokenAt(h, entry.lane, first, startedAt);
    const mark = h.speakers[entry.lane].spoken.find((w) => w.id === last);
    const end = spokenAt(h, entry.lane, last, startedAt) + (mark?.length ?? 0) * 20;
    expect(entry.startMs, `start of "${entry.original}"`).toBeGreaterThanOrEqual(start - TOLERANCE_MS);
    expect(entry.endMs, `end of "${entry.original}"`).toBeLessThanOrEqual(end + TOLERANCE_MS);
    expect(entry.endMs, `end of "${entry.original}"`).toBeGreaterThan(entry.startMs);
    if (Math.abs(entry.startMs - start) <= TOLERANCE_MS && Math.abs(entry.endMs - end) <= TOLERANCE_MS) exact++;
  }
  return exact;
}

interface Case {
  readonly name: string;
  readonly lease?: number;
  readonly runMs: number;
  readonly act?: (h: Harness) => Promise<void> | void;
  /** A log line that proves the event happened. */
  readonly proof?: string;
}

const CASES: readonly Case[] = [
  { name: "a plain session", runMs: 30_000 },
  {
    name: "a dropped stream and its reconnection",
    runMs: 40_000,
    act: async (h) => {
      await runFor(h.clock, 12_000);
      h.service.drop(h.service.streams[0]!);
    },
    proof: "[microphone] stream 1 closed",
  },
  {
    name: "a lease renewal",
    runMs: 40_000,
    act: async (h) => {
      await runFor(h.clock, 12_000);
      h.service.sendError(h.service.streams[0]!, 413, "max_duration_reached", "Maximum duration reached");
    },
    proof: "[microphone] lease renewed",
  },
  { name: "lease rotations", lease: 120, runMs: 300_000, proof: "[microphone] rotation trigger=" },
  {
    name: "a switch of the language while listening",
    runMs: 40_000,
    act: async (h) => {
      await runFor(h.clock, 12_000);
      void h.controller.choose({ target: "de" });
    },
    proof: "switch while listening",
  },
];

describe("session transcript times", () => {
  it.each(CASES)(
    "match when the words were said across $name",
    async (c) => {
      const h = sessionHarness(c.lease === undefined ? {} : { lease: c.lease });
      const startedAt = h.clock.now();
      void h.controller.start();
      await runUntil(h.clock, () => h.state().session.kind === "live");
      await c.act?.(h);
      await runFor(h.clock, c.runMs);
      await Promise.all([h.controller.stop(), runFor(h.clock, 3000)]);
      if (c.proof) expect(h.log.some((line) => line.includes(c.proof!))).toBe(true);

      const { entries } = h.transcript.snapshot();
      expect(entries.length).toBeGreaterThan(3);
      expect(entries.map((e) => e.original)).toEqual(h.state().rows.map((r) => r.original));
      expect(checkTimes(h, startedAt, entries)).toBeGreaterThanOrEqual(entries.length * 0.8);
      // In session order: each entry starts no earlier than the one before it on its lane.
      const starts = entries.map((e) => e.startMs);
      expect(starts).toEqual([...starts].sort((a, b) => a - b));
    },
    60_000,
  );

  it("starts over with the next session and keeps the last one until then", async () => {
    const h = sessionHarness();
    void h.controller.start();
    await runUntil(h.clock, () => h.state().session.kind === "live");
    await runFor(h.clock, 20_000);
    await Promise.all([h.controller.stop(), runFor(h.clock, 3000)]);
    const kept = h.transcript.size;
    expect(kept).toBeGreaterThan(0);
    await runFor(h.clock, 60_000);
    expect(h.transcript.size).toBe(kept);

    const secondStart = h.clock.now();
    void h.controller.start();
    await runUntil(h.clock, () => h.state().session.kind === "live");
    expect(h.transcript.size).toBe(0);
    await runFor(h.clock, 20_000);
    const first = h.transcript.snapshot().entries[0]!;
    // Times count from the second session's start, not the first's.
    expect(first.startMs).toBeLessThan(20_000);
    expect(first.startMs + secondStart).toBeGreaterThan(secondStart);
  });
});
