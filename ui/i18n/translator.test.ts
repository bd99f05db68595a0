// Tests of the translator: lookup, parameters and plurals.
import { describe, expect, it } from "vitest";
import { loadBundledCatalogue, type Catalogue, type CatalogueLoader } from "./catalogues";
import type { InterfaceLocale } from "./locales";
import type { MessageKey } from "./message-keys";
import { createTranslator, fillParams, loadTranslator } from "./translator";

// A small fixture, so these tests do not depend on the final catalogue wording.
const EN: Catalogue = {
  "app.name": "Ardeno",
  "update.downloadingPercent": "Downloading Ardeno {version}… {percent}%",
  "notice.micFallback": "Recording from the system default ({device}) instead.",
  "update.version": "Version {version}",
  "lang.auto": "Detect automatically",
  "notice.reconnected.one": "Reconnected after {count} try",
  "notice.reconnected.other": "Reconnected after {count} tries",
};

const CATALOGUES: Partial<Record<InterfaceLocale, Catalogue>> = {
  en: EN,
  de: { "app.name": "Ardeno", "update.version": "Version {version}" },
  ja: { "app.name": "Ardeno", "notice.reconnected.other": "{count} 回目で再接続しました" },
  ru: {
    "notice.reconnected.one": "{count} попытка",
    "notice.reconnected.few": "{count} попытки",
    "notice.reconnected.many": "{count} попыток",
    "notice.reconnected.other": "{count} попытки (дробь)",
  },
  pl: {
    "notice.reconnected.one": "{count} próba",
    "notice.reconnected.few": "{count} próby",
    "notice.reconnected.many": "{count} prób",
    "notice.reconnected.other": "{count} próby (ułamek)",
  },
  ar: {
    "notice.reconnected.zero": "zero:{count}",
    "notice.reconnected.one": "one:{count}",
    "notice.reconnected.two": "two:{count}",
    "notice.reconnected.few": "few:{count}",
    "notice.reconnected.many": "many:{count}",
    "notice.reconnected.other": "other:{count}",
  },
  zh: { "notice.reconnected.other": "第 {count} 次" },
};

function countingLoader(): { load: CatalogueLoader; loaded: InterfaceLocale[] } {
  const loaded: InterfaceLocale[] = [];
  return {
    loaded,
    load: async (locale) => {
      loaded.push(locale);
      return CATALOGUES[locale] ?? null;
    },
  };
}

const key = (k: string) => k as MessageKey;

describe("loadTranslator", () => {
  it("loads only English and the negotiated locale", async () => {
    const { load, loaded } = countingLoader();
    const t = await loadTranslator("de", load);
    expect(t.locale).toBe("de");
    expect(loaded.sort()).toEqual(["de", "en"]);
  });

  it("loads English once for the English locale", async () => {
    const { load, loaded } = countingLoader();
    const t = await loadTranslator("en", load);
    expect(loaded).toEqual(["en"]);
    expect(t.t("lang.auto")).toBe("Detect automatically");
  });

  it("shows everything in English for a locale without a catalogue", async () => {
    const { load } = countingLoader();
    const t = await loadTranslator("ko", load);
    expect(t.t("lang.auto")).toBe("Detect automatically");
  });

  it("fails when a catalogue fails to load", async () => {
    const failing: CatalogueLoader = async (locale) => {
      if (locale === "fr") throw new Error("chunk failed");
      return EN;
    };
    await expect(loadTranslator("fr", failing)).rejects.toThrow("chunk failed");
  });

  it("loads the bundled English catalogue, whose app.name is Ardeno", async () => {
    const english = await loadBundledCatalogue("en");
    expect(english?.["app.name"]).toBe("Ardeno");
    const t = await loadTranslator("en");
    expect(t.t("action.start")).toBe("Start Listening");
  });
});

describe("t", () => {
  const ja = createTranslator("ja", CATALOGUES.ja ?? {}, EN);

  it("falls back to English for a key only English has", () => {
    expect(ja.t("lang.auto")).toBe("Detect automatically");
  });

  it("shows the key itself when no catalogue has it", () => {
    expect(ja.t(key("no.such.key"))).toBe("no.such.key");
    expect(ja.t(key("no.such.key"), { a: 1 })).toBe("no.such.key");
  });

  it("fills parameters, leaving a placeholder without a value visible", () => {
    const en = createTranslator("en", EN, EN);
    expect(en.t("update.downloadingPercent", { version: "1.2.0", percent: 42 })).toBe("Downloading Ardeno 1.2.0… 42%");
    expect(en.t("update.downloadingPercent", { percent: 42 })).toBe("Downloading Ardeno {version}… 42%");
  });

  it("leaves every placeholder visible without a parameter map", () => {
    const en = createTranslator("en", EN, EN);
    expect(en.t("update.downloadingPercent")).toBe("Downloading Ardeno {version}… {percent}%");
  });

  it("fills in a single pass: a value with braces is not filled again", () => {
    const en = createTranslator("en", EN, EN);
    expect(en.t("notice.micFallback", { device: "{version}", version: "9" })).toBe(
      "Recording from the system default ({version}) instead.",
    );
  });

  it("formats numeric parameters for the locale", () => {
    const de = createTranslator("de", CATALOGUES.de ?? {}, EN);
    expect(de.t("update.version", { version: 1234567 })).toBe("Version 1.234.567");
    const en = createTranslator("en", EN, EN);
    expect(en.t("update.version", { version: 1234567 })).toBe("Version 1,234,567");
    const ar = createTranslator("ar", {}, EN);
    expect(ar.t("update.version", { version: 1234567 })).toBe(`Version ${new Intl.NumberFormat("ar").format(1234567)}`);
    expect(ar.number(1234567)).toBe(new Intl.NumberFormat("ar").format(1234567));
  });

  it("passes string parameters through untouched", () => {
    const de = createTranslator("de", CATALOGUES.de ?? {}, EN);
    expect(de.t("update.version", { version: "1234567" })).toBe("Version 1234567");
  });
});

describe("fillParams", () => {
  it("ignores inherited names and accepts underscores and digits", () => {
    const format = (n: number) => `#${n}`;
    expect(fillParams("{toString} {a_1}", { a_1: 2 }, format)).toBe("{toString} #2");
  });
});

describe("tn", () => {
  const tr = (locale: InterfaceLocale) => createTranslator(locale, CATALOGUES[locale] ?? {}, EN);

  it("picks the English one and other forms", () => {
    expect(tr("en").tn(key("notice.reconnected"), 1)).toBe("Reconnected after 1 try");
    expect(tr("en").tn(key("notice.reconnected"), 2)).toBe("Reconnected after 2 tries");
    expect(tr("en").tn(key("notice.reconnected"), 1000)).toBe("Reconnected after 1,000 tries");
  });

  it("picks the Russian one, few and many forms", () => {
    const ru = tr("ru");
    expect(ru.tn(key("notice.reconnected"), 1)).toBe("1 попытка");
    expect(ru.tn(key("notice.reconnected"), 21)).toBe("21 попытка");
    expect(ru.tn(key("notice.reconnected"), 3)).toBe("3 попытки");
    expect(ru.tn(key("notice.reconnected"), 5)).toBe("5 попыток");
    expect(ru.tn(key("notice.reconnected"), 11)).toBe("11 попыток");
    expect(ru.tn(key("notice.reconnected"), 1.5)).toBe("1,5 попытки (дробь)");
  });

  it("picks the Polish one, few and many forms", () => {
    const pl = tr("pl");
    expect(pl.tn(key("notice.reconnected"), 1)).toBe("1 próba");
    expect(pl.tn(key("notice.reconnected"), 22)).toBe("22 próby");
    expect(pl.tn(key("notice.reconnected"), 12)).toBe("12 prób");
    expect(pl.tn(key("notice.reconnected"), 25)).toBe("25 prób");
  });

  it("picks all six Arabic forms", () => {
    const ar = tr("ar");
    const category = (n: number) => ar.tn(key("notice.reconnected"), n).split(":")[0];
    expect([0, 1, 2, 3, 11, 100].map(category)).toEqual(["zero", "one", "two", "few", "many", "other"]);
  });

  it('always selects ".other" in "ja", and formats "zh" as "zh-Hans"', () => {
    expect(tr("ja").tn(key("notice.reconnected"), 1)).toBe("1 回目で再接続しました");
    expect(tr("zh").tn(key("notice.reconnected"), 1)).toBe("第 1 次");
  });

  it('falls back to ".other", then to English, then to the key', () => {
    const sparse = createTranslator("ru", { "notice.reconnected.other": "other {count}" }, EN);
    expect(sparse.tn(key("notice.reconnected"), 3)).toBe("other 3"); // no ".few" anywhere
    expect(sparse.tn(key("notice.reconnected"), 1)).toBe("Reconnected after 1 try"); // English ".one"
    expect(createTranslator("fr", {}, EN).tn(key("notice.reconnected"), 1)).toBe("Reconnected after 1 try");
    expect(tr("en").tn(key("nothing.here"), 3)).toBe("nothing.here");
  });

  it("lets a count given by the caller win over the counted one", () => {
    expect(tr("en").tn(key("notice.reconnected"), 2, { count: "many" })).toBe("Reconnected after many tries");
  });
});

describe("number and date", () => {
  it("formats with the locale, and with fresh options when given", () => {
    const de = createTranslator("de", {}, EN);
    expect(de.number(1234.5)).toBe("1.234,5");
    expect(de.number(0.256, { style: "percent" })).toBe("26\u00a0%");
    const time = Date.UTC(2025, 0, 31, 9, 5, 7);
    expect(de.date(time, { timeZone: "UTC", dateStyle: "short" })).toBe("31.01.25");
    expect(createTranslator("zh", {}, EN).date(new Date(time), { timeZone: "UTC", year: "numeric" })).toBe("2025年");
  });
});
