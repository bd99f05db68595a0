// Tests of the caption view: hint, status chip, lines and following the newest line.
import { afterEach, describe, expect, it, vi } from "vitest";
import { createAppStore, type AppStore, type CaptionDraft, type CaptionRow, type SessionView, type Source } from "../state/state";
import { CaptionView, FOLLOW_DISTANCE_PX, RowLine } from "./caption-view";
import { change, mount, texts, type Mounted } from "./view-test-kit";

const live: SessionView = { kind: "live", startedAtMs: 0, heardAudio: true };

function row(id: string, original: string, translation: string | null, lane: CaptionRow["lane"] = "microphone"): CaptionRow {
  return { id, lane, original, translation, target: "de" };
}

function draft(lane: CaptionDraft["lane"], parts: Partial<CaptionDraft>): CaptionDraft {
  return { lane, originalStable: "", originalTail: "", translationStable: "", translationTail: "", ...parts };
}

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

function show(store: AppStore): HTMLElement {
  mounted = mount(<CaptionView store={store} />);
  return mounted.container;
}

describe("empty hint", () => {
  it.each<[string, SessionView, Source | null, string]>([
    [
      "idle without a source",
      { kind: "idle" },
      null,
      "Choose what to listen to and the language to translate into, then press Start Listening.",
    ],
    ["idle with a source", { kind: "idle" }, "room", "Press Start Listening when you're ready."],
    ["starting", { kind: "starting" }, "computer", "Connecting…"],
    ["live on computer audio", live, "computer", "No computer audio yet… Play something, or check that it isn't muted."],
    ["live in the room", live, "room", "Nothing heard yet…"],
    ["reconnecting with both", { kind: "reconnecting", attempt: 1, maxAttempts: 5, startedAtMs: 0 }, "both", "Nothing heard yet…"],
  ])("%s", (_name, session, source, expected) => {
    const store = createAppStore();
    store.update({ session, source });
    const root = show(store);
    expect(texts(root, ".empty-hint")).toEqual([expected]);
    expect(root.querySelector(".rows")).toBeNull();
  });

  it("gives way to the lines as soon as a draft appears, and comes back when they are gone", () => {
    const store = createAppStore();
    store.update({ session: live, source: "room" });
    const root = show(store);
    change(() => store.update({ drafts: [draft("microphone", { originalStable: "Hello" })] }));
    expect(root.querySelector(".empty-hint")).toBeNull();
    expect(texts(root, ".row .translation")).toEqual(["Hello"]);
    change(() => store.update({ drafts: [] }));
    expect(texts(root, ".empty-hint")).toEqual(["Nothing heard yet…"]);
  });
});

describe("status chip", () => {
  it.each<[SessionView, string | null]>([
    [{ kind: "idle" }, null],
    [{ kind: "starting" }, "Connecting…"],
    [live, "Listening"],
    [{ kind: "reconnecting", attempt: 2, maxAttempts: 5, startedAtMs: 0 }, "Reconnecting…"],
    [{ kind: "stopping" }, "Stopping…"],
  ])("%o shows %s", (session, expected) => {
    const store = createAppStore();
    store.update({ session });
    const chip = show(store).querySelector(".status-chip");
    if (expected === null) {
      expect(chip).toBeNull();
      return;
    }
    expect(chip?.textContent).toBe(expected);
    expect(chip?.getAttribute("role")).toBe("status");
    expect(chip?.classList.contains(session.kind)).toBe(true);
    expect(chip?.querySelector(".dot")).not.toBeNull();
  });
});

describe("caption lines", () => {
  it.each<[string, CaptionRow, boolean, string[], string[]]>([
    ["translated, original on", row("1", "Good morning", "早上好"), true, ["Good morning"], ["早上好"]],
    ["translated, original off", row("1", "Good morning", "早上好"), false, [], ["早上好"]],
    ["no translation, original on", row("1", "Good morning", null), true, [], ["Good morning"]],
    ["no translation, original off", row("1", "Good morning", null), false, [], ["Good morning"]],
    ["empty translation counts as none", row("1", "Good morning", ""), true, [], ["Good morning"]],
    ["translated with an empty original", row("1", "", "早上好"), true, [], ["早上好"]],
  ])("row %s", (_name, r, showOriginal, small, large) => {
    const store = createAppStore();
    store.update({ session: live, source: "room", showOriginal, rows: [r] });
    const root = show(store);
    expect(texts(root, ".row .original")).toEqual(small);
    expect(texts(root, ".row .translation")).toEqual(large);
  });

  it("a draft without translation shows its original large; with one, the original moves above", () => {
    const store = createAppStore();
    store.update({ session: live, source: "room", showOriginal: true });
    store.update({ drafts: [draft("microphone", { originalStable: "How are ", originalTail: "you" })] });
    const root = show(store);
    const line = () => root.querySelector(".row.draft")!;
    expect(line().querySelector(".original")).toBeNull();
    expect(texts(line(), ".translation .stable")).toEqual(["How are "]);
    expect(texts(line(), ".translation .tail")).toEqual(["you"]);

    change(() =>
      store.update({
        drafts: [draft("microphone", { originalStable: "How are you", translationStable: "你好", translationTail: "吗" })],
      }),
    );
    expect(texts(line(), ".original")).toEqual(["How are you"]);
    expect(texts(line(), ".translation")).toEqual(["你好吗"]);
    expect(texts(line(), ".translation .tail")).toEqual(["吗"]);

    change(() => store.update({ showOriginal: false }));
    expect(line().querySelector(".original")).toBeNull();
    expect(texts(line(), ".translation")).toEqual(["你好吗"]);
  });

  it("announces finished rows politely when asked to, never drafts, and lets every paragraph find its own direction", () => {
    const store = createAppStore();
    store.update({
      session: live,
      source: "room",
      rows: [row("1", "Hello", "مرحبا")],
      drafts: [draft("microphone", { originalStable: "Hi" })],
    });
    const root = show(store);
    // Finished rows are announced only once the user asks for it.
    expect(root.querySelector(".rows")?.getAttribute("aria-live")).toBe("off");
    change(() => store.update({ announceCaptions: true }));
    expect(root.querySelector(".rows")?.getAttribute("aria-live")).toBe("polite");
    expect(root.querySelector(".row.draft")?.getAttribute("aria-live")).toBe("off");
    for (const p of root.querySelectorAll(".row p")) expect(p.getAttribute("dir")).toBe("auto");
  });

  it.each<[Source, boolean]>([
    ["both", true],
    ["room", false],
    ["computer", false],
  ])("with source %s lane tags are shown: %s", (source, tagged) => {
    const store = createAppStore();
    store.update({
      session: live,
      source,
      rows: [row("1", "a", "A", "microphone"), row("2", "b", "B", "system")],
      drafts: [draft("system", { originalStable: "c" })],
    });
    const root = show(store);
    expect(root.querySelector(".rows")?.classList.contains("tagged")).toBe(tagged);
    expect(texts(root, ".lane-tag > span:first-child")).toEqual(tagged ? ["Room", "Computer", "Computer"] : []);
    // Each tag also carries the other lane's text, hidden, so the tag column fits the widest.
    expect(texts(root, ".lane-tag-spacer")).toEqual(tagged ? ["Computer", "Room", "Room"] : []);
    for (const spacer of root.querySelectorAll(".lane-tag-spacer")) expect(spacer.getAttribute("aria-hidden")).toBe("true");
    expect([...root.querySelectorAll(".row")].map((el) => el.className)).toEqual([
      "row lane-microphone",
      "row lane-system",
      "row lane-system draft",
    ]);
  });

  it("in a conversation tags each row with its side and the language it went into, whatever the source", () => {
    const store = createAppStore();
    store.update({
      session: live,
      source: "room",
      conversation: true,
      target: "en",
      theirLanguage: "zh-Hans",
      rows: [
        { ...row("1", "Hello.", "你好。", "microphone"), target: "zh-Hans" },
        { ...row("2", "谢谢。", "Thank you.", "system"), target: "en" },
      ],
      drafts: [draft("system", { originalStable: "再" }), draft("microphone", { originalStable: "Bye" })],
    });
    const root = show(store);
    // Drafts go into what their lane translates into now.
    expect(texts(root, ".lane-tag > span:first-child")).toEqual(["Me \u2192 ZH", "Them \u2192 EN", "Them \u2192 EN", "Me \u2192 ZH"]);
    // The hidden copy is the other side's tag as it reads now, so that the column keeps one width.
    expect(texts(root, ".lane-tag-spacer")).toEqual(["Them \u2192 EN", "Me \u2192 ZH", "Me \u2192 ZH", "Them \u2192 EN"]);
  });

  it.each([
    ["small", "font-small"],
    ["medium", "font-medium"],
    ["large", "font-large"],
  ] as const)("font size %s sets the class %s on the caption area", (fontSize, cls) => {
    const store = createAppStore();
    store.update({ fontSize });
    expect(show(store).querySelector(".stage")?.classList.contains(cls)).toBe(true);
  });

  it("renders only the new line when a row is appended, and only the draft when it changes", () => {
    const store = createAppStore();
    store.update({ session: live, source: "both", rows: [row("1", "a", "A"), row("2", "b", "B")] });
    const root = show(store);
    const before = [...root.querySelectorAll(".row")];
    const renders = vi.spyOn(RowLine.prototype, "render");

    change(() => store.update((s) => ({ rows: [...s.rows, row("3", "c", "C", "system")] })));
    expect(renders).toHaveBeenCalledTimes(1);
    const after = [...root.querySelectorAll(".row")];
    expect(after.slice(0, 2)).toEqual(before);
    expect(after).toHaveLength(3);

    renders.mockClear();
    change(() => store.update({ drafts: [draft("microphone", { originalStable: "d" })] }));
    change(() => store.update({ drafts: [draft("microphone", { originalStable: "de" })] }));
    expect(renders).not.toHaveBeenCalled();
    renders.mockRestore();
  });
});

describe("following the newest line", () => {
  // happy-dom does no layout: give the caption area a content height of 100 px per line and a
  // visible height of 300 px.
  function withGeometry(area: HTMLElement): void {
    const contentHeight = () => area.querySelectorAll(".row").length * 100;
    let top = 0;
    Object.defineProperty(area, "clientHeight", { configurable: true, get: () => 300 });
    Object.defineProperty(area, "scrollHeight", { configurable: true, get: contentHeight });
    Object.defineProperty(area, "scrollTop", {
      configurable: true,
      get: () => top,
      set: (value: number) => {
        top = Math.max(0, Math.min(value, contentHeight() - 300));
      },
    });
  }

  function scrollTo(area: HTMLElement, top: number): void {
    area.scrollTop = top;
    area.dispatchEvent(new Event("scroll"));
  }

  it("stops following after the user scrolls up 48 px or more, and follows again near the bottom", () => {
    const store = createAppStore();
    store.update({ session: live, source: "room", rows: [row("1", "a", "A")] });
    const root = show(store);
    const area = root.querySelector<HTMLElement>(".stage")!;
    withGeometry(area);
    const add = (id: string) => change(() => store.update((s) => ({ rows: [...s.rows, row(id, id, id)] })));

    for (const id of ["2", "3", "4", "5", "6"]) add(id);
    expect(area.scrollTop).toBe(300); // 600 px of lines, 300 px visible

    scrollTo(area, 200); // 100 px above the bottom
    add("7");
    expect(area.scrollTop).toBe(200);

    scrollTo(area, 400 - FOLLOW_DISTANCE_PX + 1); // 47 px above the bottom of 7 lines
    add("8");
    expect(area.scrollTop).toBe(500);

    scrollTo(area, 500 - FOLLOW_DISTANCE_PX); // exactly 48 px away: not following
    add("9");
    expect(area.scrollTop).toBe(452);

    scrollTo(area, 600); // back at the very bottom
    change(() => store.update({ drafts: [draft("microphone", { originalStable: "x" })] }));
    expect(area.scrollTop).toBe(700);
  });
});

describe("outside the page context", () => {
  it("fails with the missing context's name", () => {
    const store = createAppStore();
    store.update({ session: live });
    expect(() => mount(<CaptionView store={store} />, { translator: null })).toThrow("I18nContext missing");
  });
});
