// Tests of the main window's layout.
import { afterEach, describe, expect, it } from "vitest";
import { createAppStore } from "../state/state";
import { MainWindow } from "./main-window";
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
