// Tests of the caption style's presets and its contrast check.
import { describe, expect, it } from "vitest";
import { contrastRatio, DEFAULT_CAPTION_STYLE, matchingPreset, PRESETS, styleContrast, styleSettingsPatch } from "./caption-style";

describe("contrast", () => {
  it.each([
    [[0, 0, 0], [255, 255, 255], 21],
    [[255, 255, 255], [255, 255, 255], 1],
    [[118, 118, 118], [255, 255, 255], 4.54],
  ] as const)("between %j and %j is %f:1", (a, b, ratio) => {
    expect(contrastRatio(a, b)).toBeCloseTo(ratio, 2);
  });

  it.each([
    // text, background, opacity, worse contrast of the background over black and over white
    ["#ffffff", "#000000", 100, 21],
    ["#ffff00", "#000000", 100, 19.56],
    // No background at all: white text over a white video cannot be read.
    ["#ffffff", "#000000", 0, 1],
    // Half-transparent black: over white it turns mid grey.
    ["#ffffff", "#000000", 50, 3.98],
    // Dark text on a dark box reads badly over black, however it looks over white.
    ["#202020", "#404040", 80, 1.29],
  ])("of %s text on %s at %i percent is the worse one, %f:1", (textColor, backgroundColor, backgroundOpacity, ratio) => {
    expect(styleContrast({ textColor, backgroundColor, backgroundOpacity })).toBeCloseTo(ratio, 1);
  });

  it("every preset reads at least at WCAG AA", () => {
    for (const { style } of Object.values(PRESETS)) expect(styleContrast(style)).toBeGreaterThanOrEqual(4.5);
  });
});

describe("presets", () => {
  it("are recognised only when size and every field match", () => {
    expect(matchingPreset("medium", DEFAULT_CAPTION_STYLE)).toBe("default");
    expect(matchingPreset("xlarge", PRESETS.large.style)).toBe("large");
    expect(matchingPreset("large", DEFAULT_CAPTION_STYLE)).toBeNull();
    expect(matchingPreset("medium", { ...PRESETS.yellowOnBlack.style, lines: 4 })).toBeNull();
  });
});

it("saves under its own key each field a change touches, and no other", () => {
  expect(styleSettingsPatch({ textColor: "#ffff00", lines: 1 })).toEqual({ captionTextColor: "#ffff00", overlayLines: 1 });
});
