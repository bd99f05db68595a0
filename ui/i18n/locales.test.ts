// Tests of interface locale negotiation and formatting.
import { describe, expect, it } from "vitest";
import {
  INTERFACE_LOCALES,
  LOCALE_PLURAL_CATEGORIES,
  formattingLocale,
  isRightToLeft,
  negotiateLocale,
  normaliseLocale,
  systemLanguages,
  textDirection,
} from "./locales";

describe("interface locales", () => {
  it("are distinct, and each is already its own normal form", () => {
    expect(new Set(INTERFACE_LOCALES).size).toBe(INTERFACE_LOCALES.length);
    expect(INTERFACE_LOCALES.map((locale) => normaliseLocale(locale))).toEqual(INTERFACE_LOCALES);
  });

  it.each(INTERFACE_LOCALES)("%s: names exactly the plural categories of the platform's rules", (locale) => {
    const used = new Intl.PluralRules(formattingLocale(locale)).resolvedOptions().pluralCategories;
    expect([...LOCALE_PLURAL_CATEGORIES[locale]].sort()).toEqual([...used].sort());
  });
});

describe("normaliseLocale", () => {
  it.each([
    ["zh-TW", "zh-Hant"],
    ["zh-Hant-TW", "zh-Hant"],
    ["zh-Hant-HK", "zh-Hant"],
    ["zh-Hans-CN", "zh"],
    ["zh-SG", "zh"],
    ["zh-HK", "zh-Hant"],
    ["zh", "zh"],
    ["pt-PT", "pt-BR"],
    ["pt", "pt-BR"],
    ["pt-BR", "pt-BR"],
    ["EN_us", "en"],
    ["  de-AT ", "de"],
    ["in-ID", "id"],
    ["ar-EG", "ar"],
    ["fr-CA", "fr"],
  ])("normalises %j to %j", (tag, locale) => {
    expect(normaliseLocale(tag)).toBe(locale);
  });

  it.each(["sr-Latn-RS", "english", "e", "xx", "he", "", "zh-", "en--us", "en-u", "12", "de-AT-abcdefghi"])("gives null for %j", (tag) => {
    expect(normaliseLocale(tag)).toBeNull();
  });

  it("gives null for values that are not strings", () => {
    expect(normaliseLocale(null)).toBeNull();
    expect(normaliseLocale(42)).toBeNull();
  });
});

describe("negotiateLocale", () => {
  it("uses a saved tag that normalises", () => {
    expect(negotiateLocale("zh-Hant-HK", ["de-DE"])).toBe("zh-Hant");
    expect(negotiateLocale("zh-SG", [])).toBe("zh");
  });

  it("falls back to the first system tag that normalises", () => {
    expect(negotiateLocale("xx", ["sr-Latn-RS", "de-AT"])).toBe("de");
    expect(negotiateLocale("english", ["ja-JP", "en-US"])).toBe("ja");
    expect(negotiateLocale(null, ["fr-CA", "en-US"])).toBe("fr");
  });

  it('falls back to "en" when nothing normalises', () => {
    expect(negotiateLocale(null, ["he"])).toBe("en");
    expect(negotiateLocale(undefined, [])).toBe("en");
  });
});

describe("direction and formatting", () => {
  it('lays out "ar" alone right to left', () => {
    for (const locale of INTERFACE_LOCALES) {
      expect(isRightToLeft(locale)).toBe(locale === "ar");
      expect(textDirection(locale)).toBe(locale === "ar" ? "rtl" : "ltr");
    }
    const locale = negotiateLocale(null, ["he"]);
    expect(isRightToLeft(locale)).toBe(false);
  });

  it('formats "zh" as "zh-Hans" and every other locale unchanged', () => {
    expect(formattingLocale("zh")).toBe("zh-Hans");
    expect(formattingLocale("zh-Hant")).toBe("zh-Hant");
    expect(formattingLocale("pt-BR")).toBe("pt-BR");
  });
});

describe("systemLanguages", () => {
  it("reads the preferred languages, else the one language, else none", () => {
    expect(systemLanguages({ navigator: { languages: ["fr-CA", "en-US"], language: "fr-CA" } })).toEqual(["fr-CA", "en-US"]);
    expect(systemLanguages({ navigator: { languages: [], language: "de" } })).toEqual(["de"]);
    expect(systemLanguages({})).toEqual([]);
  });
});
