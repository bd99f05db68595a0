import { describe, expect, it } from "vitest";
import { createAppStore, type AppStore, type CaptionRow } from "../state/state";
import { FakeShell, settle } from "../testing/fake-shell";
import { DEFAULT_CAPTION_STYLE } from "../state/caption-style";
import { onOverlayState, openOverlay, OVERLAY_DID_NOT_OPEN } from "./bridge";
import type { OverlaySnapshot } from "./snapshot";

const draft = { lane: "system" as const, originalStable: "Hel", originalTail: "lo", translationStable: "", translationTail: "" };

function rows(n: number): CaptionRow[] {
  return Array.from({ length: n }, (_, i) => ({
    id: `r${i}`,
    lane: "microphone",
    original: `line ${i}`,
    translation: `Zeile ${i}`,
    target: "de",
  }));
}

function setup() {
  const shell = new FakeShell();
  shell.handle("overlay_open", () => shell.createWindow("overlay"));
  const store = createAppStore();
  const closed: string[] = [];
  let locale = "de";
  // Sends stay with the host until the test lets them through.
  const held: Array<() => void> = [];
  let holding = false;
  const emit = shell.emitTo.bind(shell);
  shell.emitTo = (label, event, payload) => {
    const sent = emit(label, event, payload);
    return holding ? new Promise<void>((resolve) => held.push(resolve)) : sent;
  };
  const open = (bounds: { x: number; y: number; width: number; height: number } | null = null) =>
    openOverlay({ host: shell, store, locale: () => locale, onClosed: () => closed.push("closed"), bounds });
  const snapshots = () =>
    shell.emitted.filter((e) => e.label === "overlay" && e.event === "overlay-state").map((e) => e.payload as OverlaySnapshot);
  return {
    shell,
    store,
    closed,
    open,
    snapshots,
    setLocale: (l: string) => (locale = l),
    hold: () => (holding = true),
    release: () => {
      holding = false;
      for (const resolve of held.splice(0)) resolve();
    },
  };
}

async function opened() {
  const s = setup();
  const closer = await s.open();
  await settle();
  s.shell.emitted.length = 0;
  return { ...s, closer };
}

const plain = { ...DEFAULT_CAPTION_STYLE };

describe("opening", () => {
  it("runs overlay_open, with the remembered bounds when there are some, and sends a first snapshot at once", async () => {
    const s = setup();
    s.store.update({ rows: rows(1), source: "room", fontSize: "large", showOriginal: false });
    await s.open({ x: 10, y: 600, width: 800, height: 200 });
    expect(s.shell.commands("overlay_open")).toEqual([{ bounds: { x: 10, y: 600, width: 800, height: 200 } }]);
    await settle();
    expect(s.snapshots()).toEqual([
      {
        rows: rows(1),
        drafts: [],
        showOriginal: false,
        fontSize: "large",
        source: "room",
        session: { kind: "idle" },
        locale: "de",
        style: DEFAULT_CAPTION_STYLE,
      },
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
    await settle();
    expect(s.snapshots()).toEqual([]);
    expect(s.shell.listenerCount("overlay-ready")).toBe(0);
  });
});

describe("publishing", () => {
  it("sends the updates of one piece of work as one snapshot, as soon as that work is done", async () => {
    const s = await opened();
    for (let i = 1; i <= 20; i++) s.store.update({ rows: rows(i) });
    expect(s.snapshots()).toEqual([]);
    await settle();
    expect(s.snapshots().map((snapshot) => snapshot.rows.at(-1)!.id)).toEqual(["r19"]);
  });

  it("does not wait for the host's reply: each piece of work's change goes out, in order", async () => {
    const s = await opened();
    s.hold();
    for (let i = 1; i <= 3; i++) {
      s.store.update({ rows: rows(i) });
      await settle();
    }
    expect(s.snapshots().map((snapshot) => snapshot.rows.at(-1)!.id)).toEqual(["r0", "r1", "r2"]);
    s.release();
  });

  it("sends nothing for a change the subtitle window does not show, and goes on after a failed send", async () => {
    const s = await opened();
    s.store.update({ speaking: true, microphones: [] });
    await settle();
    expect(s.snapshots()).toEqual([]);
    const emit = s.shell.emitTo;
    s.shell.emitTo = () => Promise.reject(new Error("window not found: overlay"));
    s.store.update({ rows: rows(1) });
    await settle();
    s.shell.emitTo = emit;
    s.store.update({ rows: rows(2) });
    await settle();
    expect(s.snapshots().map((snapshot) => snapshot.rows.length)).toEqual([2]);
  });

  it.each([
    // lines, rows in the store, drafts, row ids sent, draft lanes sent
    [3, 0, 0, [], []],
    [3, 2, 0, ["r0", "r1"], []],
    [3, 400, 0, ["r397", "r398", "r399"], []],
    [3, 400, 1, ["r398", "r399"], ["system"]],
    [1, 400, 1, [], ["system"]],
    [1, 400, 2, [], ["microphone"]],
    [4, 400, 2, ["r398", "r399"], ["system", "microphone"]],
  ] as const)(
    "with %i lines, %i rows and %i drafts the snapshot carries rows %j and drafts %j",
    async (lines, count, draftCount, ids, lanes) => {
      const s = await opened();
      const drafts = (["system", "microphone"] as const).slice(0, draftCount).map((lane) => ({ ...draft, lane }));
      s.store.update({ rows: rows(count), drafts, captionStyle: { ...plain, lines } });
      await settle();
      const sent = s.snapshots()[0]!;
      expect([sent.rows.map((r) => r.id), sent.drafts.map((d) => d.lane)]).toEqual([ids, lanes]);
    },
  );

  it("carries the drafts, the flags, the session, the style and the locale read at the moment of sending", async () => {
    const s = await opened();
    const style = { ...plain, textColor: "#ffff00", font: "dyslexic" as const };
    s.store.update({ drafts: [draft], session: { kind: "live", startedAtMs: 5, heardAudio: true }, source: "both", captionStyle: style });
    s.setLocale("ar");
    await settle();
    expect(s.snapshots()[0]).toMatchObject({ drafts: [draft], session: { kind: "live" }, source: "both", locale: "ar", style });
  });

  it("answers each overlay-ready (a reloaded subtitle page) with a fresh snapshot, even an unchanged one", async () => {
    const s = await opened();
    s.shell.fire("overlay-ready", null);
    await settle();
    s.shell.fire("overlay-ready", null);
    await settle();
    expect(s.snapshots()).toHaveLength(2);
  });
});

describe("closing", () => {
  it("when the window is destroyed: tells the owner once and stops publishing", async () => {
    const s = await opened();
    s.store.update({ rows: rows(1) });
    s.shell.destroyWindow("overlay");
    await settle();
    s.shell.emitted.length = 0;
    s.store.update({ rows: rows(2) });
    s.shell.fire("overlay-ready", null);
    await settle();
    expect(s.closed).toEqual(["closed"]);
    expect(s.snapshots()).toEqual([]);
  });

  it("the closer detaches first, so the destroyed event it causes does not call the owner", async () => {
    const s = await opened();
    s.store.update({ rows: rows(1) });
    await s.closer();
    await settle();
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
      style: DEFAULT_CAPTION_STYLE,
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
