// Tests of language labels and the default target.
import { describe, expect, it } from "vitest";
import { CAPTION_LANGUAGES } from "./languages";
import { defaultTarget, interfaceLocaleName, languageLabel, nativeLanguageName, type LanguageNames } from "./language-names";
import { INTERFACE_LOCALES } from "./locales";

const noNames: LanguageNames = () => undefined;

describe("languageLabel with the platform's names", () => {
  it('labels "en" English, "de" Deutsch German and "zh-Hans" 中文 Simplified Chinese in English', () => {
    expect(languageLabel("en", "en")).toBe("English");
    expect(languageLabel("de", "en")).toBe("Deutsch German");
    expect(languageLabel("zh-Hans", "en")).toBe("中文 Simplified Chinese");
  });

  it("labels Simplified Chinese in Chinese with the platform's name, which contains 中文", () => {
    const label = languageLabel("zh-Hans", "zh-Hans");
    expect(label).toContain("中文");
    expect(label).not.toContain(" ");
  });

  it("labels a language in its own interface with one name", () => {
    expect(languageLabel("de", "de")).toBe("Deutsch");
    expect(languageLabel("fr", "fr")).toBe("Français");
  });

  it("gives every caption language a non-empty label in every interface locale", () => {
    for (const locale of ["en", "ar", "zh-Hans", "ja"]) {
      for (const code of CAPTION_LANGUAGES) expect(languageLabel(code, locale)).not.toBe("");
    }
  });

  it("asks the platform for the native name of languages without a fixed one", () => {
    expect(nativeLanguageName("sq")).toBe("shqip");
    expect(languageLabel("sq", "en")).toBe("shqip Albanian");
  });
});

describe("languageLabel by its rules", () => {
  it("uses the base language in upper case when the platform has no native name", () => {
    expect(nativeLanguageName("cy", noNames)).toBe("CY");
    expect(languageLabel("cy", "en", noNames)).toBe("CY");
    expect(nativeLanguageName("cy", () => "cy")).toBe("CY");
    expect(nativeLanguageName("cy", () => "")).toBe("CY");
  });

  it("keeps the fixed native names whatever the platform says", () => {
    expect(nativeLanguageName("de", () => "Germanisch")).toBe("Deutsch");
    expect(languageLabel("de", "en", noNames)).toBe("Deutsch");
  });

  it("applies the containment rule ignoring case", () => {
    const names =
      (local: string, native: string): LanguageNames =>
      (tag, display) =>
        tag === display ? native : local;
    expect(languageLabel("sw", "en", names("kiswahili", "Kiswahili"))).toBe("Kiswahili");
    expect(languageLabel("ms", "en", names("Bahasa Melayu (Malaysia)", "melayu"))).toBe("Bahasa Melayu (Malaysia)");
    expect(languageLabel("ms", "en", names("Malay", "Melayu"))).toBe("Melayu Malay");
  });

  it("asks for the full code in the display locale and the base language in itself", () => {
    const asked: string[] = [];
    const names: LanguageNames = (tag, display) => {
      asked.push(`${tag}@${display}`);
      return undefined;
    };
    languageLabel("sr", "pt-BR", names);
    expect(asked).toEqual(["sr@sr", "sr@pt-BR"]);
  });
});

describe("interfaceLocaleName", () => {
  it("names each locale in its own language", () => {
    expect(interfaceLocaleName("en")).toBe("English");
    expect(interfaceLocaleName("de")).toBe("Deutsch");
    expect(interfaceLocaleName("ja")).toBe("日本語");
    expect(interfaceLocaleName("zh")).toBe("简体中文");
    expect(interfaceLocaleName("zh-Hant")).toBe("繁體中文");
    for (const locale of INTERFACE_LOCALES) expect(interfaceLocaleName(locale)).not.toBe("");
  });

  it("falls back to the locale code without a platform name", () => {
    expect(interfaceLocaleName("pt-BR", noNames)).toBe("pt-BR");
  });
});

describe("defaultTarget", () => {
  it.each([
    [["fr-CA"], "fr"],
    [["zh-TW"], "zh-Hans"],
    [["zh-Hant-HK", "de"], "zh-Hans"],
    [["en_GB"], "en"],
    [["pt-BR"], "pt"],
    [["he-IL"], "he"],
    [["not a tag!", "de-AT"], "de"],
    [["xx-XX", "ja"], "ja"],
    [["yo-NG"], "en"],
    [[], "en"],
  ])("derives %j → %j", (tags, target) => {
    expect(defaultTarget(tags)).toBe(target);
  });
});
