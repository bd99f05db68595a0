import { describe, expect, it } from "vitest";
import { cursorAt, edgeAt, pressIntent } from "./pointer";

describe("a press on the subtitle window", () => {
  // A 900 × 220 window with the 8 px border.
  it.each([
    [450, 110, null],
    [8, 8, null],
    [891, 211, null],
    [0, 110, "w"],
    [7, 110, "w"],
    [899, 110, "e"],
    [892, 110, "e"],
    [450, 0, "n"],
    [450, 219, "s"],
    [2, 3, "nw"],
    [897, 2, "ne"],
    [3, 218, "sw"],
    [899, 219, "se"],
  ])("at %i,%i grabs the border %s", (x, y, edge) => {
    expect(edgeAt(x, y, 900, 220)).toBe(edge);
  });

  it.each([
    ["primary, first click, inside", { button: 0, detail: 1, x: 450, y: 110 }, { kind: "drag" }],
    ["primary, first click, on the border", { button: 0, detail: 1, x: 899, y: 219 }, { kind: "resize", edge: "se" }],
    ["primary, second click of a double click", { button: 0, detail: 2, x: 450, y: 110 }, { kind: "none" }],
    ["secondary", { button: 2, detail: 1, x: 450, y: 110 }, { kind: "none" }],
    ["middle", { button: 1, detail: 1, x: 450, y: 110 }, { kind: "none" }],
  ])("%s: %j", (_name, press, intent) => {
    expect(pressIntent(press, 900, 220)).toEqual(intent);
  });

  it("shows a resize cursor on the borders and the grab cursor inside", () => {
    expect([cursorAt(450, 110, 900, 220), cursorAt(0, 0, 900, 220), cursorAt(899, 0, 900, 220), cursorAt(450, 219, 900, 220)]).toEqual([
      null,
      "nwse-resize",
      "nesw-resize",
      "ns-resize",
    ]);
  });
});
