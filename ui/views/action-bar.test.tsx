// Tests of the action bar: text size, toggles and the Start button.
import { afterEach, describe, expect, it } from "vitest";
import { createAppStore, type AppStore, type FontSize, type SessionView } from "../state/state";
import { ActionBar, nextFontSize } from "./action-bar";
import { change, mount, recordingActions, type ActionCall, type Mounted } from "./view-test-kit";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

function show(store: AppStore): { root: HTMLElement; calls: ActionCall[] } {
  const { actions, calls } = recordingActions();
  mounted = mount(<ActionBar store={store} />, { actions });
  return { root: mounted.container, calls };
}

const tools = (root: HTMLElement) => [...root.querySelectorAll<HTMLButtonElement>(".tool")];
const startButton = (root: HTMLElement) => root.querySelector<HTMLButtonElement>(".start-button")!;

describe("text size", () => {
  it.each<[unknown, FontSize]>([
    ["small", "medium"],
    ["medium", "large"],
    ["large", "small"],
    ["xlarge", "small"],
    ["huge", "medium"],
    [undefined, "medium"],
  ])("after %s comes %s", (size, next) => {
    expect(nextFontSize(size)).toBe(next);
  });

  it.each<[FontSize, string, string, FontSize]>([
    ["small", "Text size: Medium", "12px", "medium"],
    ["medium", "Text size: Large", "15px", "large"],
    ["large", "Text size: Small", "19px", "small"],
    ["xlarge", "Text size: Small", "22px", "small"],
  ])("on %s the tooltip reads %s, the glyph is %s and a click sets %s", (fontSize, tooltip, glyph, next) => {
    const store = createAppStore();
    store.update({ fontSize });
    const { root, calls } = show(store);
    const button = root.querySelector<HTMLButtonElement>(".size-tool")!;
    expect(button.title).toBe(tooltip);
    expect(button.querySelector<HTMLElement>(".size-glyph")?.style.fontSize).toBe(glyph);
    expect(button.querySelector(".visually-hidden")?.textContent).toBe("Text size");
    expect(button.hasAttribute("aria-pressed")).toBe(false);
    button.click();
    expect(calls).toEqual([["setFontSize", next]]);
  });
});

describe("toggles", () => {
  it("show their state, their tooltip, and run the opposite value", () => {
    const store = createAppStore();
    store.update({ showOriginal: true, readAloud: false, overlayOpen: true, overlayLocked: false });
    const { root, calls } = show(store);
    const [original, , readAloud, overlay, lock] = tools(root);
    const toggles = [original, readAloud, overlay, lock];
    expect(toggles.map((b) => [b!.classList.contains("on"), b!.getAttribute("aria-pressed"), b!.title])).toEqual([
      [true, "true", "Also show what was said, above the translation"],
      [false, "false", "Speak each translated sentence aloud."],
      [true, "true", "Show subtitles in a small window that stays on top of other apps"],
      [false, "false", "Keep the subtitle window in place and let clicks pass through it to the app below"],
    ]);
    expect(toggles.map((b) => b!.querySelector(".tool-label")?.textContent)).toEqual([
      "Original",
      "Read aloud",
      "Subtitle window",
      "Lock subtitles",
    ]);
    for (const button of toggles) button!.click();
    expect(calls).toEqual([["setShowOriginal", false], ["setReadAloud", true], ["toggleOverlay"], ["setOverlayLocked", true]]);
  });

  it("pulses the read-aloud icon only while speaking", () => {
    const store = createAppStore();
    const { root } = show(store);
    const readAloud = () => tools(root)[2]!;
    expect(readAloud().classList.contains("speaking")).toBe(false);
    change(() => store.update({ readAloud: true, speaking: true }));
    expect(readAloud().classList.contains("speaking")).toBe(true);
    expect(readAloud().classList.contains("on")).toBe(true);
  });
});

describe("Start button", () => {
  it.each<[string, string | null, string | null, boolean]>([
    ["no source", null, "en", true],
    ["no target", "room", null, true],
    ["both chosen", "room", "en", false],
  ])("idle with %s: disabled %s", (_name, source, target, disabled) => {
    const store = createAppStore();
    store.update({ source: source as never, target: target as never });
    const { root, calls } = show(store);
    const button = startButton(root);
    expect(button.disabled).toBe(disabled);
    expect(button.textContent).toBe("Start Listening");
    expect(button.classList.contains("running")).toBe(false);
    expect(button.querySelector(".icon-record")).not.toBeNull();
    button.click();
    expect(calls).toEqual(disabled ? [] : [["start"]]);
  });

  it.each<SessionView>([
    { kind: "starting" },
    { kind: "live", startedAtMs: 0, heardAudio: false },
    { kind: "reconnecting", attempt: 1, maxAttempts: 5, startedAtMs: 0 },
    { kind: "stopping" },
  ])("is an enabled Stop while %o, even without a target", (session) => {
    const store = createAppStore();
    store.update({ session, source: "room", target: null });
    const { root, calls } = show(store);
    const button = startButton(root);
    expect(button.disabled).toBe(false);
    expect(button.textContent).toBe("Stop");
    expect(button.classList.contains("running")).toBe(true);
    expect(button.querySelector(".icon-stop")).not.toBeNull();
    button.click();
    expect(calls).toEqual([["stop"]]);
  });
});

describe("transcript tools", () => {
  const saveTool = (root: HTMLElement) => root.querySelector<HTMLButtonElement>(".save-transcript")!;
  const copyTool = (root: HTMLElement) => root.querySelector<HTMLButtonElement>(".copy-transcript")!;

  it("are disabled while there is nothing to save, and save or copy once there is", () => {
    const store = createAppStore();
    const { root, calls } = show(store);
    expect([saveTool(root).disabled, copyTool(root).disabled]).toEqual([true, true]);
    saveTool(root).click();
    expect(calls).toEqual([]);

    change(() => store.update({ transcriptRows: 3 }));
    expect([saveTool(root).disabled, copyTool(root).disabled]).toEqual([false, false]);
    expect(saveTool(root).querySelector(".tool-label")?.textContent).toBe("Save transcript…");
    expect(copyTool(root).querySelector(".visually-hidden")?.textContent).toBe("Copy transcript");
    expect(saveTool(root).title).toBe("Save everything said in this session as text or subtitles");
    saveTool(root).click();
    copyTool(root).click();
    expect(calls).toEqual([["saveTranscript"], ["copyTranscript"]]);
  });
});
