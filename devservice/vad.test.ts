// Tests of the devservice's speech detector.
import { describe, expect, it } from "vitest";
import { blockRms, SpeechDetector } from "./vad.js";

function s16(samples: number[]): Uint8Array {
  const b = Buffer.alloc(samples.length * 2);
  samples.forEach((v, i) => b.writeInt16LE(v, i * 2));
  return new Uint8Array(b);
}

describe("SpeechDetector", () => {
  it("cuts any frame sizes, odd byte counts included, into the same 20 ms blocks", () => {
    const samples = Array.from({ length: 1000 }, (_, i) => (i < 500 ? 0 : Math.round(8000 * Math.sin(i / 5))));
    const bytes = s16(samples);
    const whole = new SpeechDetector().push(bytes);
    const pieces = new SpeechDetector();
    const split = [3, 637, 1, 500, 859].reduce<{ at: number; out: ReturnType<SpeechDetector["push"]> }>(
      (acc, n) => ({ at: acc.at + n, out: [...acc.out, ...pieces.push(bytes.subarray(acc.at, acc.at + n))] }),
      { at: 0, out: [] },
    ).out;
    expect(whole.map((b) => b.endMs)).toEqual([20, 40, 60]);
    expect(split).toEqual(whole);
    expect(whole.map((b) => b.speech)).toEqual([false, true, true]);
    expect(pieces.receivedMs).toBe(62);
  });

  it("measures loudness as the RMS of samples over 32768", () => {
    expect(blockRms(s16([0, 0, 0, 0]))).toBe(0);
    expect(blockRms(s16([16384, -16384]))).toBeCloseTo(0.5, 6);
  });

  it("treats a quiet room as silence and speech-level audio as speech", () => {
    const detector = new SpeechDetector();
    const quiet = detector.push(s16(Array.from({ length: 320 }, (_, i) => (i % 2 ? 60 : -60))));
    const loud = detector.push(s16(Array.from({ length: 320 }, (_, i) => (i % 2 ? 1000 : -1000))));
    expect(quiet[0]!.speech).toBe(false);
    expect(loud[0]!.speech).toBe(true);
  });
});
