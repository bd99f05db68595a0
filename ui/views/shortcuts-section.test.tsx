// Tests of the global shortcuts section: what the desktop offers, setting keys by pressing them,
// and the host's answers in plain words.
import { afterEach, describe, expect, it } from "vitest";
import type { ShortcutStatus } from "../state/shortcuts";
import { createAppStore } from "../state/state";
import { ShortcutsSection } from "./shortcuts-section";
import { change, mount, recordingActions, texts, type Mounted } from "./view-test-kit";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

function show(status: ShortcutStatus | null, enabled = true) {
  const store = createAppStore();
  store.update({ shortcutStatus: status, shortcuts: { ...store.get().shortcuts, enabled } });
  const { actions, calls } = recordingActions();
  mounted = mount(<ShortcutsSection store={store} />, { actions });
  return { root: mounted.container, calls, store };
}

const keyGrabs = (bindings: ShortcutStatus["bindings"] = {}): ShortcutStatus => ({ backend: "keyGrabs", reason: null, bindings });
const keyButton = (root: HTMLElement, action: string) => root.querySelector<HTMLButtonElement>(`[data-action="${action}"] .shortcut-keys`)!;
const keyDown = (target: HTMLElement, init: KeyboardEventInit) =>
  change(() => void target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));

describe("global shortcuts in the settings", () => {
  it("lists the four shortcuts with their keys, each named by its label and keys", () => {
    const { root } = show(keyGrabs());
    expect(texts(root, ".shortcut-row .settings-label")).toEqual([
      "Start or stop listening",
      "Show or hide the subtitle window",
      "Lock or unlock the subtitle window",
      "Turn read-aloud on or off",
    ]);
    expect(texts(root, ".shortcut-keys")).toEqual(["Ctrl+Alt+Shift+S", "Ctrl+Alt+Shift+W", "Ctrl+Alt+Shift+K", "Ctrl+Alt+Shift+A"]);
    const name = keyButton(root, "lock")
      .getAttribute("aria-labelledby")!
      .split(" ")
      .map((id) => document.getElementById(id)!.textContent)
      .join(" ");
    expect(name).toBe("Lock or unlock the subtitle window Ctrl+Alt+Shift+K");
    expect(root.textContent).toContain("To change one, press its button, then the new keys.");
  });

  it("takes the next keys pressed; a lone modifier waits, Escape cancels without closing the sheet, keys without Ctrl, Alt or Super are refused", () => {
    const { root, calls } = show(keyGrabs());
    const button = keyButton(root, "listen");
    change(() => button.click());
    expect(button.textContent).toBe("Press the keys…");
    let escaped = false;
    document.addEventListener("keydown", () => (escaped = true), { once: true });
    keyDown(button, { key: "Escape", code: "Escape" });
    expect([button.textContent, escaped]).toEqual(["Ctrl+Alt+Shift+S", false]);

    change(() => button.click());
    keyDown(button, { key: "Control", code: "ControlLeft", ctrlKey: true });
    keyDown(button, { key: "S", code: "KeyS", shiftKey: true });
    expect(root.querySelector('[role="alert"]')?.textContent).toBe("Use Ctrl, Alt or Super together with a letter, digit or function key.");
    keyDown(button, { key: "l", code: "KeyL", ctrlKey: true, altKey: true });
    expect(calls).toEqual([["setShortcut", "listen", "Ctrl+Alt+L"]]);
    expect(root.querySelector('[role="alert"]')).toBeNull();
  });

  it("reports keys another program holds in plain words", () => {
    const { root } = show(keyGrabs({ overlay: { state: "taken", trigger: null } }));
    expect(root.querySelector('[role="alert"]')?.textContent).toBe("Another program already uses Ctrl+Alt+Shift+W. Choose other keys.");
  });

  it("with the desktop portal shows the desktop's own words for the keys and nothing to press", () => {
    const { root } = show({
      backend: "portal",
      reason: null,
      bindings: { listen: { state: "active", trigger: "Press <Super>L" }, overlay: { state: "pending", trigger: null } },
    });
    expect(root.querySelectorAll(".shortcut-keys")).toHaveLength(0);
    expect(texts(root, ".shortcut-trigger")).toEqual(["Press <Super>L", "Not assigned", "Not assigned", "Not assigned"]);
    expect(root.textContent).toContain("Waiting for the desktop…");
    expect(root.textContent).toContain("Your desktop assigns these shortcuts; change them in its keyboard settings.");
  });

  it.each([
    ["wayland", "This Wayland desktop offers apps no global shortcuts, so they can’t work here."],
    [null, "This desktop doesn’t let apps use global shortcuts."],
  ] as const)("says so where there are none (%s), and offers no switch to turn on", (reason, text) => {
    const { root } = show({ backend: "none", reason, bindings: {} }, false);
    expect(root.textContent).toContain(text);
    expect(root.querySelector<HTMLInputElement>(".shortcuts-enable")!.disabled).toBe(true);
    expect(root.querySelectorAll(".shortcut-row")).toHaveLength(0);
  });

  it("turns shortcuts on and off with its switch", () => {
    const { root, calls } = show(keyGrabs(), false);
    root.querySelector<HTMLInputElement>(".shortcuts-enable")!.click();
    expect(calls).toEqual([["setShortcutsEnabled", true]]);
  });
});
