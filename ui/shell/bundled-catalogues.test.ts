// The catalogues compiled into the UI, through the real loader (their texts are checked by
// ui/locales/catalogues.test.ts; here only that every key of MESSAGE_KEYS resolves).
import { describe, expect, it } from "vitest";
import { loadBundledCatalogue } from "./catalogues";
import { INTERFACE_LOCALES } from "./locales";
import { MESSAGE_KEYS } from "./message-keys";
import { loadTranslator } from "./translator";

describe("bundled catalogues", () => {
  it("hold exactly the 131 message keys in English", async () => {
    const english = await loadBundledCatalogue("en");
    const keys = Object.keys(english ?? {}).filter((k) => !/\.(zero|one|two|few|many|other)$/.test(k));
    expect(MESSAGE_KEYS).toHaveLength(131);
    expect(new Set(MESSAGE_KEYS).size).toBe(131);
    expect([...keys].sort()).toEqual([...MESSAGE_KEYS].sort());
  });

  it.each(INTERFACE_LOCALES)("give %s a translator that resolves every key", async (locale) => {
    const t = await loadTranslator(locale);
    for (const key of MESSAGE_KEYS) expect(t.t(key)).not.toBe(key);
    expect(t.t("app.name")).toMatch(/Ardeno|[\u4e00-\u9fff]/);
  });
});
