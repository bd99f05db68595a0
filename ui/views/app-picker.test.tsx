// Tests of the choice of one app in the command bar.
import { afterEach, describe, expect, it } from "vitest";
import { createAppStore, type AppStore, type Source } from "../state/state";
import { CommandBar } from "./command-bar";
import { change, englishTranslator, mount, recordingActions, type ActionCall, type Mounted } from "./view-test-kit";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

function show(store: AppStore): { root: HTMLElement; calls: ActionCall[] } {
  const { actions, calls } = recordingActions();
  mounted = mount(<CommandBar store={store} />, { actions, translator: englishTranslator() });
  return { root: mounted.container, calls };
}

const ICON = "data:image/png;base64,iVBORw0KGgo=";
const firefox = { name: "Firefox", binary: "firefox", icon: ICON };
const lecture = { name: 'Lecture "live"', binary: null, icon: null };

const appGroup = (root: HTMLElement) => root.querySelector<HTMLElement>('.app-picker[role="radiogroup"]');
const entries = (root: HTMLElement) =>
  [...appGroup(root)!.querySelectorAll<HTMLElement>('[role="radio"]')].map((radio) => [
    radio.textContent,
    radio.getAttribute("aria-checked"),
    radio.querySelector("img")?.getAttribute("src") ?? null,
  ]);

describe("app picker", () => {
  it.each<[Source, boolean]>([
    ["room", false],
    ["computer", true],
    ["both", true],
  ])("with the source %s is shown: %s", (source, shown) => {
    const store = createAppStore();
    store.update({ source, apps: [firefox] });
    const { root } = show(store);
    expect(appGroup(root) !== null).toBe(shown);
  });

  it("offers all computer audio first, then each app with its icon, and follows the list as apps come and go", () => {
    const store = createAppStore();
    store.update({ source: "computer", apps: null });
    const { root } = show(store);
    expect(appGroup(root)!.getAttribute("aria-label")).toBe("Which computer sound");
    expect(entries(root)).toEqual([["All computer audio", "true", null]]);
    change(() => store.update({ apps: [firefox, lecture] }));
    expect(entries(root)).toEqual([
      ["All computer audio", "true", null],
      ["Firefox", "false", ICON],
      ['Lecture "live"', "false", null],
    ]);
    change(() => store.update({ apps: [lecture] }));
    expect(entries(root).map(([text]) => text)).toEqual(["All computer audio", 'Lecture "live"']);
  });

  it("keeps a chosen app that plays nothing now, marked so, and checks it", () => {
    const store = createAppStore();
    store.update({ source: "both", apps: [firefox], captureApp: { name: "Spotify", binary: "spotify" } });
    const { root } = show(store);
    expect(entries(root)).toEqual([
      ["All computer audio", "false", null],
      ["Firefox", "false", ICON],
      ["Spotify (not playing now)", "true", null],
    ]);
    // Once it plays again it is an ordinary entry.
    change(() => store.update({ apps: [firefox, { name: "Spotify", binary: "spotify", icon: null }] }));
    expect(entries(root)[2]).toEqual(["Spotify", "true", null]);
  });

  it("runs setCaptureApp with the app's name and executable, or null for all computer audio; arrows move through quoted names", () => {
    const store = createAppStore();
    store.update({ source: "computer", apps: [firefox, lecture], captureApp: { name: "Firefox", binary: "firefox" } });
    const { root, calls } = show(store);
    const radios = [...appGroup(root)!.querySelectorAll<HTMLElement>('[role="radio"]')];
    radios[2]!.click();
    radios[0]!.click();
    appGroup(root)!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
    expect(calls).toEqual([
      ["setCaptureApp", { name: 'Lecture "live"', binary: null }],
      ["setCaptureApp", null],
      ["setCaptureApp", { name: 'Lecture "live"', binary: null }],
    ]);
  });
});
