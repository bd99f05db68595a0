// The updates section: status line and button per phase.
import { afterEach, describe, expect, it } from "vitest";
import { createAppStore, type UpdateView } from "../state/state";
import { UpdateSection } from "./update-section";
import { change, mount, recordingActions, texts, type Mounted } from "./view-test-kit";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

// 09:05 UTC; the section shows it in the page's time zone, which the test pins below.
const CHECKED_AT = Date.UTC(2025, 0, 31, 9, 5);

describe("update section", () => {
  it.each<[string, UpdateView, string[], string | null, boolean]>([
    ["idle", { phase: "idle" }, [], "Check for updates", false],
    ["off", { phase: "off" }, ["Development builds don’t check for updates."], null, false],
    ["store", { phase: "store" }, ["Your system’s package manager keeps Ardeno up to date."], "Open in the software center", false],
    ["checking", { phase: "checking" }, ["Checking for updates…"], "Check for updates", true],
    ["upToDate", { phase: "upToDate", checkedAtMs: CHECKED_AT }, ["Up to date (checked at 9:05 AM)."], "Check for updates", false],
    [
      "failed",
      { phase: "failed", key: "update.downloadFailed" },
      ["The update couldn’t be downloaded or didn’t pass verification. It tries again later, or check now."],
      "Check for updates",
      false,
    ],
    ["portable", { phase: "portable", version: "0.6.0" }, ["Ardeno 0.6.0 is out."], "Download", false],
    ["downloading", { phase: "downloading", version: "0.6.0", percent: null }, ["Downloading Ardeno 0.6.0…"], "Check for updates", true],
    [
      "downloading 66",
      { phase: "downloading", version: "0.6.0", percent: 66 },
      ["Downloading Ardeno 0.6.0… 66%"],
      "Check for updates",
      true,
    ],
    ["ready", { phase: "ready", version: "0.6.0" }, ["Ardeno 0.6.0 is ready to install."], "Restart now", false],
    ["installing", { phase: "installing", version: "0.6.0" }, ["Installing Ardeno 0.6.0…"], "Check for updates", true],
  ])("%s: status line and button", (_name, update, status, button, disabled) => {
    process.env.TZ = "UTC";
    const store = createAppStore();
    store.update({ update, version: "0.5.0" });
    mounted = mount(<UpdateSection store={store} />);
    expect(texts(mounted.container, ".update-version")).toEqual(["Version 0.5.0"]);
    expect(texts(mounted.container, ".update-status")).toEqual(status);
    const found = mounted.container.querySelector<HTMLButtonElement>(".update-button");
    expect(found?.textContent ?? null).toBe(button);
    if (found) expect(found.disabled).toBe(disabled);
  });

  it.each([
    [{ phase: "ready", version: "0.6.0" }, "restartToUpdate"],
    [{ phase: "portable", version: "0.6.0" }, "downloadUpdate"],
    [{ phase: "store" }, "checkForUpdates"],
    [{ phase: "upToDate", checkedAtMs: CHECKED_AT }, "checkForUpdates"],
  ] as const)("the button of %o runs %s", (update, action) => {
    const { actions, calls } = recordingActions();
    const store = createAppStore();
    store.update({ update });
    mounted = mount(<UpdateSection store={store} />, { actions });
    mounted.container.querySelector<HTMLButtonElement>(".update-button")!.click();
    expect(calls).toEqual([[action]]);
  });

  it("follows the view as the update manager moves it", () => {
    const store = createAppStore();
    mounted = mount(<UpdateSection store={store} />);
    change(() => store.update({ update: { phase: "downloading", version: "0.6.0", percent: 33 } }));
    expect(texts(mounted.container, ".update-status")).toEqual(["Downloading Ardeno 0.6.0… 33%"]);
    change(() => store.update({ update: { phase: "ready", version: "0.6.0" } }));
    expect(texts(mounted.container, ".update-status")).toEqual(["Ardeno 0.6.0 is ready to install."]);
  });
});
