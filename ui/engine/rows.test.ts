// Tests of caption rows and drafts written into the store.
import { describe, expect, it } from "vitest";
import { createAppStore, type AppState, type CaptionRow } from "../state/state";
import { appendRows, applyDraft } from "./rows";

function recordingStore() {
  const store = createAppStore();
  const seen: AppState[] = [];
  store.subscribe((state) => seen.push(state));
  let seq = 0;
  const nextId = () => `r${++seq}`;
  return { store, seen, nextId };
}

const toTraditional = (text: string) => text.replaceAll("后", "後");

describe("rows from pairs", () => {
  it("trims, skips empty pairs, converts translations and appends in one update", () => {
    const { store, seen, nextId } = recordingStore();
    const added = appendRows(
      store,
      "system",
      "zh-Hant",
      [
        { original: " Hello ", translation: " 以后见 " },
        { original: " ", translation: "\n" },
        { original: "", translation: "只有翻译" },
        { original: "Untranslated", translation: " " },
      ],
      nextId,
      toTraditional,
    );
    const expected: CaptionRow[] = [
      { id: "r1", lane: "system", original: "Hello", translation: "以後见", target: "zh-Hant" },
      { id: "r2", lane: "system", original: "", translation: "只有翻译", target: "zh-Hant" },
      { id: "r3", lane: "system", original: "Untranslated", translation: null, target: "zh-Hant" },
    ];
    expect(added).toEqual(expected);
    expect(seen).toHaveLength(1);
    expect(store.get().rows).toEqual(expected);
  });

  it("leaves the store alone when nothing is worth a row", () => {
    const { store, seen, nextId } = recordingStore();
    expect(appendRows(store, "microphone", "fr", [{ original: " ", translation: "" }], nextId)).toEqual([]);
    expect(seen).toHaveLength(0);
  });

  it("keeps only the last 400 rows", () => {
    const { store, nextId } = recordingStore();
    const pairs = Array.from({ length: 400 }, (_, i) => ({ original: `line ${i + 1}`, translation: "" }));
    appendRows(store, "microphone", "fr", pairs, nextId);
    expect(store.get().rows).toHaveLength(400);
    appendRows(store, "microphone", "fr", [{ original: "line 401", translation: "" }], nextId);
    const rows = store.get().rows;
    expect(rows).toHaveLength(400);
    expect(rows[0]?.id).toBe("r2");
    expect(rows[399]).toEqual({ id: "r401", lane: "microphone", original: "line 401", translation: null, target: "fr" });
  });
});

describe("drafts", () => {
  const draft = (text: string) => ({
    finalizedOriginal: ` ${text}`,
    provisionalOriginal: " more",
    finalizedTranslation: "以后",
    provisionalTranslation: "后来",
  });

  it("puts the lane updated last at the end and converts both translation parts", () => {
    const { store } = recordingStore();
    applyDraft(store, "microphone", draft("a"), toTraditional);
    applyDraft(store, "system", draft("b"), toTraditional);
    applyDraft(store, "microphone", draft("c"), toTraditional);
    expect(store.get().drafts).toEqual([
      { lane: "system", originalStable: " b", originalTail: " more", translationStable: "以後", translationTail: "後来" },
      { lane: "microphone", originalStable: " c", originalTail: " more", translationStable: "以後", translationTail: "後来" },
    ]);
  });

  it("removes a lane's draft, and does not notify when it had none", () => {
    const { store, seen } = recordingStore();
    applyDraft(store, "system", draft("b"));
    applyDraft(store, "microphone", null);
    expect(seen).toHaveLength(1);
    applyDraft(store, "system", null);
    expect(seen).toHaveLength(2);
    expect(store.get().drafts).toEqual([]);
  });
});
