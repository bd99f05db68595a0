// Tests of the caption language list and its checks.
import { describe, expect, it } from "vitest";
import { CAPTION_LANGUAGES, CAPTION_LANGUAGE_GROUPS, allowedOrNull, baseLanguage, validLanguage } from "./languages";

describe("caption languages", () => {
  it("lists 60 distinct codes in the order", () => {
    expect(CAPTION_LANGUAGES).toHaveLength(60);
    expect(new Set(CAPTION_LANGUAGES).size).toBe(60);
    expect(CAPTION_LANGUAGES.slice(0, 3)).toEqual(["zh-Hans", "en", "ja"]);
    expect(CAPTION_LANGUAGES[29]).toBe("tl");
    expect(CAPTION_LANGUAGES[30]).toBe("af");
    expect(CAPTION_LANGUAGES[59]).toBe("cy");
  });

  it("splits into the common and the more groups of 30", () => {
    const [common, more] = CAPTION_LANGUAGE_GROUPS;
    expect(common?.headingKey).toBe("lang.common");
    expect(common?.codes).toEqual(CAPTION_LANGUAGES.slice(0, 30));
    expect(more?.headingKey).toBe("lang.more");
    expect(more?.codes).toEqual(CAPTION_LANGUAGES.slice(30));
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
