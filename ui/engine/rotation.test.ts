// Tests of the rotation schedule, decision rule and planner.
import { describe, expect, it } from "vitest";
import { decideRotation, RotationPlanner, rotationSchedule, type RotationConditions, type RotationSchedule } from "./rotation";

const quiet: RotationConditions = {
  secondsSinceLocalSpeech: null,
  hasOpenText: false,
  sentAudioMs: 10_000,
  processedAudioMs: 10_000,
  sentenceCutReplayMs: null,
};
const speaking: RotationConditions = {
  secondsSinceLocalSpeech: 0.1,
  hasOpenText: true,
  sentAudioMs: 10_000,
  processedAudioMs: 9_000,
  sentenceCutReplayMs: null,
};
const NOW = 1_000_000;
const key = (expiresAtMs: number | null = null) => ({ expiresAtMs, name: "k" });

describe("rotation schedule", () => {
  it.each([
    [null, null],
    [104, null],
    [105, { preMintAt: 30, windowAt: 45, retryAt: 60, relaxAt: 75, deadlineAt: 97 }],
    [300, { preMintAt: 225, windowAt: 240, retryAt: 255, relaxAt: 270, deadlineAt: 292 }],
  ])("lease %s gives %o", (lease, expected) => {
    const s = rotationSchedule(lease);
    if (expected === null) expect(s).toBeNull();
    else expect(s).toMatchObject(expected);
  });
});

describe("decision rule", () => {
  const s = rotationSchedule(300) as RotationSchedule;
  it.each<[string, number, boolean, RotationConditions, string]>([
    ["waits before pre-mint", 224.9, true, quiet, "wait"],
    ["mints without a spare", 225, false, quiet, "mint"],
    ["stands down without a spare at the deadline", 292, false, quiet, "standDown"],
    ["rotates at the deadline with a spare, whatever is said", 292, true, speaking, "rotate:deadline"],
    ["cuts at a sentence in the window", 240, true, { ...speaking, sentenceCutReplayMs: 4000 }, "rotate:sentence"],
    ["no sentence cut above 4000 ms", 240, true, { ...speaking, sentenceCutReplayMs: 4001 }, "wait"],
    ["no sentence cut below 0 ms", 240, true, { ...speaking, sentenceCutReplayMs: -1 }, "wait"],
    ["no sentence cut before the window", 239, true, { ...speaking, sentenceCutReplayMs: 100 }, "wait"],
    ["boundary when quiet for 0.8 s", 240, true, { ...quiet, secondsSinceLocalSpeech: 0.8 }, "rotate:boundary"],
    ["no boundary while speech is recent", 240, true, { ...quiet, secondsSinceLocalSpeech: 0.5 }, "wait"],
    ["relaxed ignores recent speech", 270, true, { ...quiet, secondsSinceLocalSpeech: 0.1 }, "rotate:relaxed"],
    ["relaxed needs the service caught up", 270, true, { ...quiet, processedAudioMs: 9_699 }, "wait"],
    ["caught up within 300 ms", 270, true, { ...quiet, processedAudioMs: 9_700 }, "rotate:relaxed"],
    ["unknown processing is not caught up", 270, true, { ...quiet, processedAudioMs: null }, "wait"],
    ["open text is no boundary", 280, true, { ...quiet, hasOpenText: true }, "wait"],
  ])("%s", (_name, e, spare, c, expected) => {
    const d = decideRotation(s, e, spare, c);
    expect(d.kind === "rotate" ? `rotate:${d.trigger}` : d.kind).toBe(expected);
  });
});

describe("RotationPlanner", () => {
  it("stays idle for a lease below 105 s", () => {
    const p = new RotationPlanner();
    p.streamStarted(1, 104);
    expect(p.phase).toEqual({ kind: "idle" });
    expect(p.tick(1000, NOW, quiet)).toEqual({ kind: "none" });
  });

  it("walks armed → minting → ready → swapping and starts over for the successor", () => {
    const p = new RotationPlanner<ReturnType<typeof key>>();
    p.streamStarted(1, 300);
    expect(p.tick(224, NOW, quiet)).toEqual({ kind: "none" });
    expect(p.tick(225, NOW, quiet)).toEqual({ kind: "mint", generation: 1 });
    expect(p.tick(226, NOW, quiet)).toEqual({ kind: "none" });
    p.mintSucceeded(1, key());
    expect(p.phase).toEqual({ kind: "ready", generation: 1 });
    expect(p.tick(230, NOW, quiet)).toEqual({ kind: "none" });
    expect(p.tick(240, NOW, quiet)).toEqual({ kind: "swap", generation: 1, trigger: "boundary" });
    expect(p.tick(241, NOW, quiet)).toEqual({ kind: "none" });
    expect(p.isSwapping(1)).toBe(true);
    const spare = p.takeSpare(NOW);
    expect(spare).not.toBeNull();
    expect(p.takeSpare(NOW)).toBeNull();
    p.swapCompleted(1, 2, 300);
    expect(p.phase).toEqual({ kind: "armed", generation: 2 });
  });

  it("retries a failed first pre-mint at the retry time and stands down after the second", () => {
    const p = new RotationPlanner();
    p.streamStarted(3, 300);
    expect(p.tick(225, NOW, quiet).kind).toBe("mint");
    expect(p.mintFailed(3, false, 226)).toEqual({ kind: "none" });
    expect(p.phase).toEqual({ kind: "armed", generation: 3 });
    expect(p.tick(254, NOW, quiet).kind).toBe("none");
    expect(p.tick(255, NOW, quiet)).toEqual({ kind: "mint", generation: 3 });
    expect(p.mintFailed(3, false, 256)).toEqual({ kind: "standDown", generation: 3 });
    expect(p.tick(292, NOW, quiet)).toEqual({ kind: "none" });
  });

  it("a late first failure retries no earlier than now", () => {
    const p = new RotationPlanner();
    p.streamStarted(1, 300);
    p.tick(225, NOW, quiet);
    p.mintFailed(1, false, 280);
    expect(p.tick(279.9, NOW, quiet).kind).toBe("none");
    expect(p.tick(280, NOW, quiet).kind).toBe("mint");
  });

  it("stands down at once when the classifier gives up", () => {
    const p = new RotationPlanner();
    p.streamStarted(1, 300);
    p.tick(225, NOW, quiet);
    expect(p.mintFailed(1, true, 226)).toEqual({ kind: "standDown", generation: 1 });
  });

  it("ignores results for another generation or phase", () => {
    const p = new RotationPlanner();
    p.streamStarted(1, 300);
    p.tick(225, NOW, quiet);
    expect(p.mintFailed(2, true, 226)).toEqual({ kind: "none" });
    expect(p.swapFailed(1, 226)).toEqual({ kind: "none" });
    p.mintSucceeded(2, key());
    expect(p.phase).toEqual({ kind: "minting", generation: 1 });
  });

  it("stands down when a mint is still in flight at the deadline", () => {
    const p = new RotationPlanner();
    p.streamStarted(1, 300);
    p.tick(225, NOW, quiet);
    expect(p.tick(292, NOW, quiet)).toEqual({ kind: "standDown", generation: 1 });
  });

  it("retries a failed swap once when 20 s remain, then stands down", () => {
    const p = new RotationPlanner();
    p.streamStarted(1, 300);
    p.tick(225, NOW, quiet);
    p.mintSucceeded(1, key());
    p.tick(240, NOW, quiet);
    expect(p.swapFailed(1, 272)).toEqual({ kind: "mint", generation: 1 });
    p.mintSucceeded(1, key());
    expect(p.tick(273, NOW, quiet).kind).toBe("swap");
    expect(p.swapFailed(1, 274)).toEqual({ kind: "standDown", generation: 1 });
  });

  it("does not retry a failed swap with less than 20 s to the deadline", () => {
    const p = new RotationPlanner();
    p.streamStarted(1, 300);
    p.tick(225, NOW, quiet);
    p.mintSucceeded(1, key());
    p.tick(240, NOW, quiet);
    expect(p.swapFailed(1, 272.5)).toEqual({ kind: "standDown", generation: 1 });
  });

  it("does not use a spare expiring within 30 s and mints a new one", () => {
    const p = new RotationPlanner<ReturnType<typeof key>>();
    p.streamStarted(1, 300);
    p.tick(225, NOW, quiet);
    p.mintSucceeded(1, key(NOW + 40_000));
    expect(p.tick(230, NOW, speaking)).toEqual({ kind: "none" });
    // Ten seconds later the spare has less than 30 s left.
    expect(p.tick(240, NOW + 10_000, quiet)).toEqual({ kind: "mint", generation: 1 });
    expect(p.hasSpare).toBe(false);
    p.mintSucceeded(1, key(NOW + 10_000 + 30_001));
    expect(p.takeSpare(NOW + 10_000)).not.toBeNull();
  });

  it("keeps a spare across streams and uses it without minting", () => {
    const p = new RotationPlanner<ReturnType<typeof key>>();
    p.mintSucceeded(0, key());
    p.streamStarted(5, 300);
    expect(p.tick(240, NOW, quiet)).toEqual({ kind: "swap", generation: 5, trigger: "boundary" });
  });

  it("stopped clears the phase and schedule", () => {
    const p = new RotationPlanner();
    p.streamStarted(1, 300);
    p.stopped();
    expect(p.phase).toEqual({ kind: "idle" });
    expect(p.schedule).toBeNull();
    expect(p.tick(300, NOW, quiet)).toEqual({ kind: "none" });
  });
});
