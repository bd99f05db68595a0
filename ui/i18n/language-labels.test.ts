// Tests of the language labels kept from the last run.
import { describe, expect, it } from "vitest";
import { LANGUAGE_LABELS_KEY, languageLabelSource } from "./language-labels";
import { languageLabel, type LanguageNames } from "./language-names";

const CODES = ["fi", "sv"];

/** Names every tag "<tag> in <display locale>", counting the lookups. */
function countingNames(): LanguageNames & { calls: number } {
  const names = ((tag: string, display: string) => {
    names.calls += 1;
    return `${tag} in ${display}`;
  }) as LanguageNames & { calls: number };
  names.calls = 0;
  return names;
}

const named = (locale: string) => CODES.map((code) => languageLabel(code, locale, countingNames()));

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    items,
  };
}

const kept = (value: unknown) => ({ [LANGUAGE_LABELS_KEY]: JSON.stringify(value) });

describe("language labels kept between runs", () => {
  it("a start after one that named them asks the platform for nothing", () => {
    const storage = memoryStorage();
    const firstSource = languageLabelSource(() => storage, countingNames(), CODES);
    const first = firstSource.labels("en");
    expect(firstSource.refresh("en")).toBe(false);
    const names = countingNames();
    const second = languageLabelSource(() => storage, names, CODES).labels("en");
    expect(new Map(second)).toEqual(new Map(first));
    expect(names.calls).toBe(0);
  });

  it("a start with none kept names only the languages asked for, and keeps them all once refreshed", () => {
    const storage = memoryStorage();
    const names = countingNames();
    const source = languageLabelSource(() => storage, names, CODES);
    const labels = source.labels("en");
    expect(labels.get("sv")).toBe(named("en")[1]);
    expect(labels.get("xx")).toBeUndefined();
    const oneLabel = names.calls;
    const alone = countingNames();
    languageLabel("sv", "en", alone);
    expect(oneLabel).toBe(alone.calls);
    expect(labels.get("sv")).toBe(named("en")[1]);
    expect(names.calls).toBe(oneLabel);
    expect(storage.items.has(LANGUAGE_LABELS_KEY)).toBe(false);
    expect(source.refresh("en")).toBe(false);
    expect(JSON.parse(storage.items.get(LANGUAGE_LABELS_KEY)!)).toMatchObject({ locale: "en", labels: named("en") });
  });

  it.each([
    ["another locale", kept({ locale: "de", codes: "fi sv", labels: ["a", "b"] })],
    ["another list of languages", kept({ locale: "en", codes: "sv fi", labels: ["a", "b"] })],
    ["fewer labels than languages", kept({ locale: "en", codes: "fi sv", labels: ["a"] })],
    ["an empty label", kept({ locale: "en", codes: "fi sv", labels: ["a", ""] })],
    ["a label that is not text", kept({ locale: "en", codes: "fi sv", labels: ["a", 7] })],
    ["text that is not JSON", { [LANGUAGE_LABELS_KEY]: "{labels" }],
  ])("names them afresh, and keeps them once refreshed, over %s", (_, initial) => {
    const storage = memoryStorage(initial);
    const source = languageLabelSource(() => storage, countingNames(), CODES);
    expect([...source.labels("en").values()]).toEqual(named("en"));
    source.refresh("en");
    expect(JSON.parse(storage.items.get(LANGUAGE_LABELS_KEY)!)).toMatchObject({ locale: "en", labels: named("en") });
  });

  it("refreshing replaces labels the platform now names otherwise, and says so only then", () => {
    const storage = memoryStorage(kept({ locale: "en", codes: "fi sv", labels: ["old fi", "old sv"] }));
    const source = languageLabelSource(() => storage, countingNames(), CODES);
    expect(source.labels("en").get("fi")).toBe("old fi");
    expect(source.refresh("en")).toBe(true);
    expect(source.labels("en").get("fi")).toBe(named("en")[0]);
    expect(JSON.parse(storage.items.get(LANGUAGE_LABELS_KEY)!).labels).toEqual(named("en"));
    expect(source.refresh("en")).toBe(false);
  });

  it("works without storage, and when the storage throws", () => {
    const throwing = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
    };
    for (const storage of [null, throwing]) {
      const labels = languageLabelSource(() => storage, countingNames(), CODES).labels("fi");
      expect(labels.get("sv")).toBe(named("fi")[1]);
    }
  });
});
