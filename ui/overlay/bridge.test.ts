import { describe, expect, it } from "vitest";
import { createAppStore, type AppStore, type CaptionRow } from "../state/state";
import { FakeShell, settle } from "../testing/fake-shell";
import { ManualClock } from "../testing/manual-clock";
import { onOverlayState, openOverlay, OVERLAY_DID_NOT_OPEN } from "./bridge";
import type { OverlaySnapshot } from "./snapshot";

function rows(n: number): CaptionRow[] {
  return Array.from({ length: n }, (_, i) => ({ id: `r${i}`, lane: "microphone", original: `line ${i}`, translation: `Zeile ${i}` }));
}

function setup() {
  const shell = new FakeShell();
  shell.handle("overlay_open", () => shell.createWindow("overlay"));
  const clock = new ManualClock();
  const store = createAppStore();
  const closed: string[] = [];
  let locale = "de";
  const open = (bounds: { x: number; y: number; width: number; height: number } | null = null) =>
    openOverlay({ host: shell, store, timers: clock, locale: () => locale, onClosed: () => closed.push("closed"), bounds });
  const snapshots = () =>
    shell.emitted.filter((e) => e.label === "overlay" && e.event === "overlay-state").map((e) => e.payload as OverlaySnapshot);
  return { shell, clock, store, closed, open, snapshots, setLocale: (l: string) => (locale = l) };
}

async function opened() {
  const s = setup();
  const closer = await s.open();
  s.clock.advance(50);
  s.shell.emitted.length = 0;
  return { ...s, closer };
}

describe("opening", () => {
  it("runs overlay_open, with the remembered bounds when there are some, and sends a first snapshot after 50 ms", async () => {
    const s = setup();
    s.store.update({ rows: rows(1), source: "room", fontSize: "large", showOriginal: false });
    await s.open({ x: 10, y: 600, width: 800, height: 200 });
    expect(s.shell.commands("overlay_open")).toEqual([{ bounds: { x: 10, y: 600, width: 800, height: 200 } }]);
    s.clock.advance(49);
    expect(s.snapshots()).toEqual([]);
    s.clock.advance(1);
    expect(s.snapshots()).toEqual([
      { rows: rows(1), drafts: [], showOriginal: false, fontSize: "large", source: "room", session: { kind: "idle" }, locale: "de" },
    ]);
  });

  it.each([
    ["the command fails", () => Promise.reject(new Error("window creation failed")), "window creation failed"],
    ["the window is missing afterwards", () => null, OVERLAY_DID_NOT_OPEN],
  ])("fails when %s, and attaches nothing", async (_name, answer, text) => {
    const s = setup();
    s.shell.handle("overlay_open", answer);
    await expect(s.open()).rejects.toThrow(text);
    s.store.update({ rows: rows(2) });
    s.clock.advance(100);
    expect(s.snapshots()).toEqual([]);
    expect(s.shell.listenerCount("overlay-ready")).toBe(0);
  });
});

describe("publishing", () => {
  it.each([
    // updates, gap between them in ms, snapshots sent
    [20, 2, 1],
    [3, 0, 1],
    [4, 60, 4],
    [6, 25, 3],
  ])("%i store updates %i ms apart send %i snapshots, each with the state when it is sent", async (updates, gap, sent) => {
    const s = await opened();
    for (let i = 1; i <= updates; i++) {
      s.store.update({ rows: rows(i) });
      s.clock.advance(gap);
    }
    s.clock.advance(50);
    const snapshots = s.snapshots();
    expect(snapshots).toHaveLength(sent);
    expect(snapshots.at(-1)!.rows.at(-1)!.id).toBe(`r${updates - 1}`);
  });

  it.each([
    [0, []],
    [2, ["r0", "r1"]],
    [3, ["r0", "r1", "r2"]],
    [400, ["r397", "r398", "r399"]],
  ])("with %i rows in the store the snapshot carries %j", async (count, ids) => {
    const s = await opened();
    s.store.update({ rows: rows(count as number) });
    s.clock.advance(50);
    expect(s.snapshots()[0]!.rows.map((r) => r.id)).toEqual(ids);
  });

  it("carries the drafts, the flags, the session and the locale read at the moment of sending", async () => {
    const s = await opened();
    const draft = { lane: "system" as const, originalStable: "Hel", originalTail: "lo", translationStable: "", translationTail: "" };
    s.store.update({ drafts: [draft], session: { kind: "live", startedAtMs: 5, heardAudio: true }, source: "both" });
    s.setLocale("ar");
    s.clock.advance(50);
    expect(s.snapshots()[0]).toMatchObject({ drafts: [draft], session: { kind: "live" }, source: "both", locale: "ar" });
  });

  it("answers each overlay-ready (a reloaded subtitle page) with a fresh snapshot within 50 ms", async () => {
    const s = await opened();
    s.shell.fire("overlay-ready", null);
    s.clock.advance(50);
    s.shell.fire("overlay-ready", null);
    s.clock.advance(50);
    expect(s.snapshots()).toHaveLength(2);
  });
});

describe("closing", () => {
  it("when the window is destroyed: tells the owner once and stops publishing", async () => {
    const s = await opened();
    s.store.update({ rows: rows(1) });
    s.shell.destroyWindow("overlay");
    s.clock.advance(100);
    s.store.update({ rows: rows(2) });
    s.shell.fire("overlay-ready", null);
    s.clock.advance(100);
    expect(s.closed).toEqual(["closed"]);
    expect(s.snapshots()).toEqual([]);
  });

  it("the closer detaches first, so the destroyed event it causes does not call the owner", async () => {
    const s = await opened();
    s.store.update({ rows: rows(1) });
    await s.closer();
    s.clock.advance(100);
    expect(s.shell.windowOps).toContain("close overlay");
    expect(s.closed).toEqual([]);
    expect(s.snapshots()).toEqual([]);
    expect(s.shell.listenerCount("overlay-ready")).toBe(0);
  });
});

describe("the subtitle page's listener", () => {
  it("delivers each snapshot, says it is ready to the main window, and drops what is not a snapshot", () => {
    const shell = new FakeShell();
    shell.label = "overlay";
    const seen: OverlaySnapshot[] = [];
    const stop = onOverlayState(shell, (snapshot) => seen.push(snapshot));
    expect(shell.emitted).toEqual([{ label: "main", event: "overlay-ready", payload: null }]);
    const store: AppStore = createAppStore();
    const good = {
      rows: rows(1),
      drafts: [],
      showOriginal: true,
      fontSize: "small",
      source: null,
      session: store.get().session,
      locale: "ar",
    };
    shell.fire("overlay-state", good);
    shell.fire("overlay-state", { ...good, fontSize: "huge" });
    shell.fire("overlay-state", "nonsense");
    stop();
    shell.fire("overlay-state", good);
    expect(seen).toEqual([good]);
  });

  it("keeps going when the main window cannot be told", async () => {
    const shell = new FakeShell();
    shell.emitTo = () => Promise.reject(new Error("window not found: main"));
    const seen: unknown[] = [];
    onOverlayState(shell, (snapshot) => seen.push(snapshot));
    await settle();
    expect(shell.listenerCount("overlay-state")).toBe(1);
  });
});
