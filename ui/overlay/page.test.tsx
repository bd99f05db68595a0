import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import type { InterfaceLocale } from "../i18n/locales";
import type { CaptionRow, SessionView } from "../state/state";
import { loadTranslator } from "../i18n/translator";
import { FakeShell, settle } from "../testing/fake-shell";
import { startOverlayPage } from "./page";
import type { OverlaySnapshot } from "./snapshot";
import { DEFAULT_CAPTION_STYLE } from "../state/caption-style";

const live: SessionView = { kind: "live", startedAtMs: 0, heardAudio: true };
const row = (id: string, original: string, translation: string): CaptionRow => ({
  id,
  lane: "microphone",
  original,
  translation,
  target: "de",
});

function snapshot(parts: Partial<OverlaySnapshot> = {}): OverlaySnapshot {
  return {
    rows: [],
    drafts: [],
    showOriginal: true,
    fontSize: "medium",
    source: "room",
    session: live,
    locale: "en",
    style: DEFAULT_CAPTION_STYLE,
    ...parts,
  };
}

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
});

function setup() {
  const shell = new FakeShell();
  shell.label = "overlay";
  const root = document.createElement("div");
  document.body.append(root);
  const loaded: InterfaceLocale[] = [];
  const loading: Promise<unknown>[] = [];
  const stop = startOverlayPage({
    root,
    document,
    host: shell,
    loadTranslator: (locale) => {
      loaded.push(locale);
      const translator = loadTranslator(locale);
      loading.push(translator);
      return translator;
    },
  });
  cleanup = () => {
    stop();
    root.remove();
  };
  const send = async (s: OverlaySnapshot) => {
    await act(async () => {
      shell.fire("overlay-state", s);
      await Promise.all(loading);
      await settle(20);
    });
  };
  const overlayRoot = () => root.querySelector<HTMLElement>(".overlay-root");
  return { shell, root, loaded, send, overlayRoot };
}

function press(target: HTMLElement, init: MouseEventInit, type = "mousedown") {
  act(() => {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, ...init }));
  });
}

describe("the subtitle page", () => {
  it("renders nothing before its first snapshot, and tells the main window it is ready", () => {
    const s = setup();
    expect(s.root.innerHTML).toBe("");
    expect(s.shell.emitted).toEqual([{ label: "main", event: "overlay-ready", payload: null }]);
  });

  it("shows the snapshot's rows, size and status in the main window's language and direction", async () => {
    const s = setup();
    await s.send(snapshot({ locale: "ar", fontSize: "large", rows: [row("a", "Good morning", "صباح الخير")] }));
    const root = s.overlayRoot()!;
    expect(root.getAttribute("dir")).toBe("rtl");
    expect(root.querySelector(".status-chip")?.textContent).toBe("جارٍ الاستماع");
    expect(root.querySelector(".stage")?.classList.contains("font-large")).toBe(true);
    expect([...root.querySelectorAll(".row .translation")].map((p) => p.textContent)).toEqual(["صباح الخير"]);
    expect(document.documentElement.lang).toBe("ar");
  });

  it("loads a catalogue only when the locale changes, and follows a change of language", async () => {
    const s = setup();
    await s.send(snapshot({ locale: "ar" }));
    await s.send(snapshot({ locale: "ar", rows: [row("a", "one", "uno")] }));
    await s.send(snapshot({ locale: "de", rows: [row("a", "one", "uno")] }));
    expect(s.loaded).toEqual(["ar", "de"]);
    expect(s.overlayRoot()!.getAttribute("dir")).toBe("ltr");
    expect(s.overlayRoot()!.querySelector(".status-chip")?.textContent).toBe("Hört zu");
    expect(s.root.querySelectorAll(".overlay-root")).toHaveLength(1);
  });

  it("takes only the caption fields of a snapshot into its store, keeping the rows' order", async () => {
    const s = setup();
    await s.send(snapshot({ showOriginal: false, rows: [row("a", "one", "uno"), row("b", "two", "dos")] }));
    expect([...s.root.querySelectorAll(".row")].map((r) => r.textContent)).toEqual(["uno", "dos"]);
    await s.send(snapshot({ showOriginal: true, rows: [row("b", "two", "dos")] }));
    expect([...s.root.querySelectorAll(".row")].map((r) => r.textContent)).toEqual(["twodos"]);
  });

  it.each([
    ["a primary press inside moves the window", { button: 0, detail: 1, clientX: 400, clientY: 100 }, ["start_dragging button=1 overlay"]],
    ["a primary press on a corner resizes it", { button: 0, detail: 1, clientX: 2, clientY: 2 }, ["start_resizing nw button=1 overlay"]],
    ["a secondary press does nothing", { button: 2, detail: 1, clientX: 400, clientY: 100 }, []],
    ["the second press of a double click does not grab", { button: 0, detail: 2, clientX: 400, clientY: 100 }, []],
  ])("%s", async (_name, init, ops) => {
    const s = setup();
    await s.send(snapshot());
    const root = s.overlayRoot()!;
    Object.defineProperty(root, "clientWidth", { value: 900 });
    Object.defineProperty(root, "clientHeight", { value: 220 });
    const target = root.querySelector<HTMLElement>(".stage") ?? root;
    press(target, init);
    await settle();
    expect(s.shell.windowOps, "a press alone does not grab").toEqual([]);
    // The grab starts once the held mouse moves.
    press(target, { buttons: 1, clientX: init.clientX + 1, clientY: init.clientY + 1 }, "mousemove");
    await settle();
    expect(s.shell.windowOps, "a small wobble does not grab").toEqual([]);
    press(target, { buttons: 1, clientX: init.clientX + 6, clientY: init.clientY + 2 }, "mousemove");
    press(target, { buttons: 1, clientX: init.clientX + 12, clientY: init.clientY + 4 }, "mousemove");
    await settle();
    expect(s.shell.windowOps).toEqual(ops);
  });

  it("does not grab when the press ended before the mouse moved", async () => {
    const s = setup();
    await s.send(snapshot());
    const root = s.overlayRoot()!;
    press(root, { button: 0, detail: 1, clientX: 400, clientY: 100 });
    press(root, { button: 0, detail: 1, clientX: 400, clientY: 100 }, "mouseup");
    press(root, { buttons: 0, clientX: 450, clientY: 120 }, "mousemove");
    press(root, { buttons: 1, clientX: 480, clientY: 120 }, "mousemove");
    await settle();
    expect(s.shell.windowOps).toEqual([]);
  });

  it("closes on a double click", async () => {
    const s = setup();
    await s.send(snapshot());
    press(s.overlayRoot()!, { button: 0, detail: 2 }, "dblclick");
    await settle();
    expect(s.shell.windowOps).toEqual(["close overlay"]);
  });
});
