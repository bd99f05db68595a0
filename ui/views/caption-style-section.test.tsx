// Tests of the caption style section: presets, the preview, the contrast hint and the controls.
import { afterEach, describe, expect, it } from "vitest";
import { DEFAULT_CAPTION_STYLE, PRESETS } from "../state/caption-style";
import { createAppStore } from "../state/state";
import { CaptionStyleSection } from "./caption-style-section";
import { change, mount, recordingActions, type Mounted } from "./view-test-kit";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

function show(store = createAppStore()) {
  const { actions, calls } = recordingActions();
  mounted = mount(<CaptionStyleSection store={store} />, { actions });
  return { root: mounted.container, calls, store };
}

const pressedPresets = (root: HTMLElement) =>
  [...root.querySelectorAll<HTMLElement>('.preset-button[aria-pressed="true"]')].map((b) => b.dataset.preset);

describe("caption styles in the settings", () => {
  it("marks the preset the style is, none for a style of the user's own, and applies a preset on click", () => {
    const { root, calls, store } = show();
    expect(pressedPresets(root)).toEqual(["default"]);
    change(() => store.update({ fontSize: "xlarge", captionStyle: PRESETS.large.style }));
    expect(pressedPresets(root)).toEqual(["large"]);
    change(() => store.update({ captionStyle: { ...PRESETS.large.style, edge: "none" } }));
    expect(pressedPresets(root)).toEqual([]);
    root.querySelector<HTMLButtonElement>('[data-preset="yellowOnBlack"]')!.click();
    expect(calls).toEqual([["applyCaptionPreset", "yellowOnBlack"]]);
  });

  it("shows the style live in the preview, with the caption view's variables and size", () => {
    const { root, store } = show();
    change(() => store.update({ fontSize: "large", captionStyle: { ...DEFAULT_CAPTION_STYLE, textColor: "#ffff00", font: "dyslexic" } }));
    const box = root.querySelector<HTMLElement>(".caption-preview-box")!;
    expect(box.classList.contains("font-large")).toBe(true);
    expect(box.style.getPropertyValue("--caption-text")).toBe("#ffff00");
    expect(box.style.getPropertyValue("--caption-font")).toContain("OpenDyslexic");
    expect(root.querySelector(".caption-preview")!.getAttribute("aria-hidden")).toBe("true");
  });

  it("hints in plain words, without refusing, when the text would be hard to read over a light or a dark video", () => {
    const { root, store } = show();
    expect(root.querySelector(".contrast-hint")).toBeNull();
    change(() => store.update({ captionStyle: { ...DEFAULT_CAPTION_STYLE, backgroundOpacity: 40 } }));
    expect(root.querySelector(".contrast-hint")?.textContent).toBe(
      "The text may be hard to read: its contrast with the background is 2.5:1, and at least 4.5:1 is recommended. Try a darker or more opaque background, or another text colour.",
    );
    expect(store.get().captionStyle.backgroundOpacity).toBe(40);
  });

  it("changes each part of the style through its own control", () => {
    const { root, calls } = show();
    const select = root.querySelector<HTMLSelectElement>(".settings-select select")!;
    select.value = "serif";
    select.dispatchEvent(new Event("change", { bubbles: true }));
    const [text] = root.querySelectorAll<HTMLInputElement>(".colour-input");
    text!.value = "#FFEE00";
    text!.dispatchEvent(new Event("input", { bubbles: true }));
    const opacity = root.querySelector<HTMLInputElement>(".caption-opacity")!;
    opacity.value = "55";
    opacity.dispatchEvent(new Event("input", { bubbles: true }));
    root.querySelector<HTMLButtonElement>('.caption-edge [data-value="shadow"]')!.click();
    root.querySelector<HTMLButtonElement>('.caption-lines [data-value="1"]')!.click();
    root.querySelector<HTMLButtonElement>('.caption-size [data-value="xlarge"]')!.click();
    root.querySelector<HTMLInputElement>(".announce-captions")!.click();
    expect(calls).toEqual([
      ["setCaptionStyle", { font: "serif" }],
      ["setCaptionStyle", { textColor: "#ffee00" }],
      ["setCaptionStyle", { backgroundOpacity: 55 }],
      ["setCaptionStyle", { edge: "shadow" }],
      ["setCaptionStyle", { lines: 1 }],
      ["setFontSize", "xlarge"],
      ["setAnnounceCaptions", true],
    ]);
  });

  it("names every control for a screen reader", () => {
    const { root } = show();
    for (const control of root.querySelectorAll<HTMLElement>("button, select, input")) {
      const named =
        control.textContent?.trim() ||
        (control.getAttribute("aria-labelledby") ?? "")
          .split(" ")
          .map((id) => document.getElementById(id)?.textContent ?? "")
          .join("") ||
        control.closest("label")?.textContent ||
        control.closest("[aria-labelledby]")?.getAttribute("aria-labelledby");
      expect(named, control.outerHTML).toBeTruthy();
    }
  });

  it("says so when the window manager keeps full-screen windows above the subtitle window", () => {
    const { root, store } = show();
    expect(root.textContent).not.toContain("full-screen");
    change(() => store.update({ overlayCovered: true }));
    expect(root.textContent).toContain("Your window manager keeps full-screen apps above the subtitle window");
  });
});
