// Tests of the main window's layout.
import { afterEach, describe, expect, it } from "vitest";
import { createAppStore } from "../state/state";
import { MainWindow } from "./main-window";
import { SettingsSheet } from "./settings-sheet";
import { change, englishTranslator, mount, type Mounted } from "./view-test-kit";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

describe("main window", () => {
  it.each([
    ["en", "ltr"],
    ["ar", "rtl"],
    ["he", "ltr"],
  ])("with the interface locale %s lays out %s and carries the locale as its language", (locale, dir) => {
    mounted = mount(<MainWindow store={createAppStore()} />, { translator: englishTranslator(locale) });
    const app = mounted.container.querySelector(".app")!;
    expect([app.getAttribute("dir"), app.getAttribute("lang")]).toEqual([dir, locale]);
  });

  it("stacks command bar, captions and action bar, and shows the settings sheet only while open", () => {
    const store = createAppStore();
    const Sheet = () => <div class="settings-sheet-stub" />;
    mounted = mount(<MainWindow store={store} settingsSheet={Sheet} />);
    const app = mounted.container.querySelector(".app")!;
    const children = () => [...app.children].map((el) => el.className);
    expect(children()).toEqual(["command-bar", "stage-card", "action-bar"]);
    change(() => store.update({ notices: [{ id: "idle", level: "info", key: "notice.idleStopped" }], settingsOpen: true }));
    expect(children()).toEqual(["command-bar", "notices", "stage-card", "action-bar", "settings-sheet-stub"]);
    change(() => store.update({ settingsOpen: false }));
    expect(children()).toEqual(["command-bar", "notices", "stage-card", "action-bar"]);
  });
});

/** The name a screen reader reads for a control: its labelling, else its text, else its label or tooltip. */
function accessibleName(el: HTMLElement): string {
  const byIds = (el.getAttribute("aria-labelledby") ?? "")
    .split(" ")
    .filter(Boolean)
    .map((id) => el.ownerDocument.getElementById(id)?.textContent ?? "")
    .join(" ");
  return (
    (el.getAttribute("aria-label") ?? "") ||
    byIds ||
    (el.textContent ?? "").trim() ||
    el.closest("label")?.textContent?.trim() ||
    (el.getAttribute("title") ?? "")
  );
}

describe("keyboard and screen readers", () => {
  it("gives every control of the window and the settings sheet a name and a way in by keyboard", () => {
    const store = createAppStore();
    store.update({
      source: "both",
      target: "es",
      session: { kind: "live", startedAtMs: 0, heardAudio: true },
      transcriptRows: 1,
      notices: [{ id: "session", level: "error", key: "notice.reconnectFailed", action: "retry" }],
      settingsOpen: true,
      shortcutStatus: { backend: "keyGrabs", reason: null, bindings: {} },
      shortcuts: { ...store.get().shortcuts, enabled: true },
    });
    mounted = mount(<MainWindow store={store} settingsSheet={SettingsSheet} />);
    const controls = [...mounted.container.querySelectorAll<HTMLElement>("button, select, input, a[href], [tabindex]")].filter(
      (el) => !el.classList.contains("sheet"),
    );
    expect(controls.length).toBeGreaterThan(40);
    const unnamed = controls.filter((el) => accessibleName(el) === "").map((el) => el.outerHTML.slice(0, 120));
    expect(unnamed).toEqual([]);
    // Out of the tab order only as the other radios of a group whose chosen one is in it (arrows move there).
    const unreachable = controls
      .filter((el) => el.tabIndex < 0)
      .filter(
        (el) => !(el.getAttribute("role") === "radio" && el.closest('[role="radiogroup"]')?.querySelector('[role="radio"][tabindex="0"]')),
      )
      .map((el) => el.outerHTML.slice(0, 120));
    expect(unreachable).toEqual([]);
  });
});
