import { describe, expect, it } from "vitest";
import type { SettingsPatch } from "../state/settings";
import { createAppStore } from "../state/state";
import { FakeShell, settle } from "../testing/fake-shell";
import { ManualClock } from "../testing/manual-clock";
import { createOverlayToggle, SAVE_BOUNDS_DELAY_MS } from "./toggle";

const LEFT = { x: 30, y: 560, width: 880, height: 200 };

function setup(options: { savedBounds?: typeof LEFT | null; overlayExists?: boolean } = {}) {
  const shell = new FakeShell();
  shell.handle("overlay_open", () => shell.createWindow("overlay"));
  if (options.overlayExists) shell.createWindow("overlay");
  const clock = new ManualClock();
  const store = createAppStore();
  const saved: SettingsPatch[] = [];
  const logged: string[] = [];
  const toggle = createOverlayToggle({
    store,
    shell,
    timers: clock,
    locale: "en",
    persist: (patch) => saved.push(patch),
    savedBounds: options.savedBounds ?? null,
    log: (line) => logged.push(line),
  });
  return { shell, clock, store, saved, logged, toggle };
}

describe("the toolbar switch", () => {
  it("opens, shows pressed, and closes again on the next click", async () => {
    const s = setup();
    s.toggle.toggle();
    await settle(10);
    expect(s.store.get().overlayOpen).toBe(true);
    s.toggle.toggle();
    expect(s.store.get().overlayOpen).toBe(false);
    await settle(10);
    expect(s.shell.windowOps).toEqual(["close overlay"]);
    s.toggle.toggle();
    await settle(10);
    expect(s.shell.commands("overlay_open")).toHaveLength(2);
    expect(s.store.get().overlayOpen).toBe(true);
  });

  it("no longer shows pressed once the window closes by itself (a double click on it)", async () => {
    const s = setup();
    s.toggle.toggle();
    await settle(10);
    s.shell.destroyWindow("overlay");
    expect(s.store.get().overlayOpen).toBe(false);
    s.toggle.toggle();
    await settle(10);
    expect(s.store.get().overlayOpen).toBe(true);
  });

  it("logs a failure to open, stays off and lets the user try again", async () => {
    const s = setup();
    s.shell.handle("overlay_open", () => {
      throw new Error("cannot create window");
    });
    s.toggle.toggle();
    await settle(10);
    expect(s.store.get().overlayOpen).toBe(false);
    expect(s.logged).toEqual(["overlay failed: cannot create window"]);
    s.shell.handle("overlay_open", () => s.shell.createWindow("overlay"));
    s.toggle.toggle();
    await settle(10);
    expect(s.store.get().overlayOpen).toBe(true);
  });

  it("ignores a second click while the first is still opening", async () => {
    const s = setup();
    s.toggle.toggle();
    s.toggle.toggle();
    await settle(10);
    expect(s.shell.commands("overlay_open")).toHaveLength(1);
    expect(s.store.get().overlayOpen).toBe(true);
  });

  it("takes over a window left open by the main page before it reloaded", async () => {
    const s = setup({ overlayExists: true });
    await settle(10);
    expect(s.store.get().overlayOpen).toBe(true);
    s.clock.advance(50);
    expect(s.shell.emitted.filter((e) => e.event === "overlay-state")).toHaveLength(1);
  });
});

describe("the lock", () => {
  it.each([
    ["while closed: saved, and applied when the window opens", false],
    ["while open: saved and applied at once", true],
  ])("%s", async (_name, openFirst) => {
    const s = setup();
    if (openFirst) {
      s.toggle.toggle();
      await settle(10);
    }
    s.toggle.setLocked(true);
    expect(s.store.get().overlayLocked).toBe(true);
    expect(s.saved).toEqual([{ overlayLocked: true }]);
    if (!openFirst) {
      expect(s.shell.windowOps).toEqual([]);
      s.toggle.toggle();
      await settle(10);
    }
    expect(s.shell.windowOps).toEqual(["ignore_cursor_events=true overlay"]);
  });

  it("unlocks an open window", async () => {
    const s = setup();
    s.store.update({ overlayLocked: true });
    s.toggle.toggle();
    await settle(10);
    s.toggle.setLocked(false);
    await settle();
    expect(s.shell.windowOps).toEqual(["ignore_cursor_events=true overlay", "ignore_cursor_events=false overlay"]);
    expect(s.saved).toEqual([{ overlayLocked: false }]);
  });

  it("logs a lock the host refused", async () => {
    const s = setup();
    s.toggle.toggle();
    await settle(10);
    s.shell.windowFailure = new Error("window not found: overlay");
    s.toggle.setLocked(true);
    await settle();
    expect(s.logged).toEqual(["overlay lock failed: window not found: overlay"]);
  });
});

describe("the remembered place and size", () => {
  it("opens where it was left in an earlier run", async () => {
    const s = setup({ savedBounds: LEFT });
    s.toggle.toggle();
    await settle(10);
    expect(s.shell.commands("overlay_open")).toEqual([{ bounds: LEFT }]);
  });

  it("saves the last of a drag's moves once it rests, and opens there next time", async () => {
    const s = setup();
    s.toggle.toggle();
    await settle(10);
    for (let x = 0; x <= 200; x += 50) {
      s.shell.moveWindow("overlay", { ...LEFT, x });
      s.clock.advance(20);
    }
    s.shell.moveWindow("main", { x: 5, y: 5, width: 960, height: 600 });
    expect(s.saved).toEqual([]);
    s.clock.advance(SAVE_BOUNDS_DELAY_MS);
    expect(s.saved).toEqual([{ overlayBounds: { ...LEFT, x: 200 } }]);
    s.toggle.toggle();
    await settle(10);
    s.toggle.toggle();
    await settle(10);
    expect(s.shell.commands("overlay_open").at(-1)).toEqual({ bounds: { ...LEFT, x: 200 } });
  });

  it("saves a move at once when the window closes before it rests", async () => {
    const s = setup();
    s.toggle.toggle();
    await settle(10);
    s.shell.moveWindow("overlay", LEFT);
    s.shell.destroyWindow("overlay");
    expect(s.saved).toEqual([{ overlayBounds: LEFT }]);
    s.clock.advance(SAVE_BOUNDS_DELAY_MS);
    expect(s.saved).toHaveLength(1);
  });
});

describe("full-screen windows", () => {
  it("keeps what the host says of a full-screen window over the subtitle window", () => {
    const s = setup();
    s.shell.fire("overlay://covered", { covered: true });
    expect(s.store.get().overlayCovered).toBe(true);
    s.shell.fire("overlay://covered", { covered: false });
    s.shell.fire("overlay://covered", "nonsense");
    expect(s.store.get().overlayCovered).toBe(false);
  });
});
