// Tests of the caption language list and its checks.
import { describe, expect, it } from "vitest";
import { CAPTION_LANGUAGES, CAPTION_LANGUAGE_GROUPS, allowedOrNull, baseLanguage, validLanguage } from "./languages";

describe("caption languages", () => {
  it("lists each code once, each valid", () => {
    expect(new Set(CAPTION_LANGUAGES).size).toBe(CAPTION_LANGUAGES.length);
    expect(CAPTION_LANGUAGES.filter((code) => validLanguage(code) !== code)).toEqual([]);
  });

  it("shows every code once, in the list's order, in the common group and then the more group", () => {
    expect(CAPTION_LANGUAGE_GROUPS.map((g) => g.headingKey)).toEqual(["lang.common", "lang.more"]);
    expect(CAPTION_LANGUAGE_GROUPS.flatMap((g) => g.codes)).toEqual(CAPTION_LANGUAGES);
    expect(CAPTION_LANGUAGE_GROUPS.every((g) => g.codes.length > 0)).toBe(true);
  });
});

describe("validLanguage", () => {
  it("keeps an exact code and rejects anything else", () => {
    expect(validLanguage("zh-Hans")).toBe("zh-Hans");
    expect(validLanguage("de")).toBe("de");
    expect(validLanguage("zh")).toBeNull();
    expect(validLanguage("zh-hans")).toBeNull();
    expect(validLanguage("DE")).toBeNull();
    expect(validLanguage(null)).toBeNull();
    expect(validLanguage(7)).toBeNull();
    expect(validLanguage(["de"])).toBeNull();
  });
});

describe("baseLanguage", () => {
  it.each([
    ["zh-Hans", "zh"],
    ["zh-TW", "zh"],
    ["ZH", "zh"],
    ["cmn", "zh"],
    ["yue", "zh"],
    ["pt", "pt"],
    ["en-US", "en"],
    ["en_GB", "en"],
    ["-fr-CA", "fr"],
    ["", null],
    ["-", null],
  ])("gives the bare language of %j", (tag, base) => {
    expect(baseLanguage(tag)).toBe(base);
  });
});

describe("allowedOrNull", () => {
  it("keeps a string of the list and gives null otherwise", () => {
    const sizes = ["small", "medium", "large"] as const;
    expect(allowedOrNull("large", sizes)).toBe("large");
    expect(allowedOrNull("huge", sizes)).toBeNull();
    expect(allowedOrNull(1, sizes)).toBeNull();
    expect(allowedOrNull(undefined, sizes)).toBeNull();
  });
});
