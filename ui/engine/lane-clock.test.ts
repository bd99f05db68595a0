// The capture clock of a lane: sample-counted between deliveries, re-anchored after a gap.
import { describe, expect, it } from "vitest";
import { LaneClock } from "./lane-clock";

const FRAME = 1600; // 100 ms at 16 kHz

describe("lane clock", () => {
  it.each([
    // [what, delivery times of 100 ms frames, block asked for, its capture time]
    ["steady frames count samples from the first delivery", [1100, 1200, 1300], 12, 1240],
    ["late and early deliveries do not move the audio", [1100, 1290, 1260, 1400], 17, 1340],
    ["a pause of the capture starts counting again", [1100, 1200, 5000, 5100], 10, 4900],
    ["blocks before the pause keep their times", [1100, 1200, 5000, 5100], 9, 1180],
  ] as const)("%s", (_, deliveries, block, at) => {
    const clock = new LaneClock();
    for (const now of deliveries) clock.samplesArrived(FRAME, now);
    expect(clock.blockAt(block)).toBe(at);
  });

  it("knows nothing before the first audio, and forgets only what no later block needs", () => {
    const clock = new LaneClock();
    expect(clock.blockAt(0)).toBeNull();
    for (const now of [1100, 1200, 5000, 5100, 9000]) clock.samplesArrived(FRAME, now);
    clock.forgetBefore(12);
    expect(clock.blockAt(12)).toBe(4940);
    expect(clock.blockAt(20)).toBe(8900);
  });
});
