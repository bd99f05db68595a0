// Tests of the open text's metadata runs and anchors.
import { describe, expect, it } from "vitest";
import { expectationOf, majority, shiftAnchors, splitRuns, type Run } from "./runs";

const run = (
  characterCount: number,
  language: string | null,
  speaker: string | null = null,
  translationExpected: boolean | null = null,
): Run => ({
  characterCount,
  language,
  speaker,
  translationExpected,
  rawSpeaker: speaker,
});

describe("runs", () => {
  it.each([
    ["largest total wins", [run(3, "en"), run(5, "fr"), run(3, "en")], Infinity, "en"],
    ["a tie goes to the code-unit-first value", [run(4, "fr"), run(4, "de")], Infinity, "de"],
    ["nulls are ignored", [run(10, null), run(1, "en")], Infinity, "en"],
    ["no values", [run(3, null)], Infinity, null],
    ["a limit counts a straddling run partly", [run(3, "en"), run(5, "fr")], 6, "en"],
    ["a limit inside the second run", [run(3, "en"), run(5, "fr")], 7, "fr"],
  ])("majority: %s", (_name, runs, limit, expected) => {
    expect(majority(runs, "language", limit)).toBe(expected);
  });

  it.each([
    [[run(1, null, null, false), run(1, null, null, true)], true],
    [[run(1, null, null, null), run(1, null, null, false)], false],
    [[run(1, null)], null],
    [[], null],
  ])("expectation of %j is %s", (runs, expected) => {
    expect(expectationOf(runs)).toBe(expected);
  });

  it("splits a straddling run into two with the same fields", () => {
    const [prefix, suffix] = splitRuns([run(3, "en", "1"), run(4, "fr", "2"), run(2, "de")], 5);
    expect(prefix).toEqual([run(3, "en", "1"), run(2, "fr", "2")]);
    expect(suffix).toEqual([run(2, "fr", "2"), run(2, "de")]);
    expect(splitRuns([run(3, "en")], 3)).toEqual([[run(3, "en")], []]);
    expect(splitRuns([run(3, "en")], 0)).toEqual([[], [run(3, "en")]]);
  });

  it("shifts anchors and keeps only those still inside both texts", () => {
    const anchors = [
      { originalCount: 5, translationCount: 4 },
      { originalCount: 9, translationCount: 4 },
      { originalCount: 12, translationCount: 10 },
    ];
    expect(shiftAnchors(anchors, 5, 4)).toEqual([{ originalCount: 7, translationCount: 6 }]);
  });
});
