// Tests of the message catalogues: files, keys, placeholders and typography.
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Converter } from "opencc-js";
import { describe, expect, it } from "vitest";

// The interface locales, in the order of the interface-language list.
const LOCALES = [
  "en",
  "zh",
  "zh-Hant",
  "ja",
  "ko",
  "fr",
  "es",
  "de",
  "ar",
  "hi",
  "pt-BR",
  "it",
  "ru",
  "tr",
  "pl",
  "vi",
  "id",
  "th",
  "nl",
] as const;
type Locale = (typeof LOCALES)[number];
type Catalogue = Readonly<Record<string, string>>;

const HERE = dirname(fileURLToPath(import.meta.url));

const CLDR_CATEGORIES = ["zero", "one", "two", "few", "many", "other"] as const;

// The plural variants each catalogue carries for a counted key.
const PLURAL_CATEGORIES: Readonly<Record<Locale, readonly string[]>> = {
  en: ["one", "other"],
  de: ["one", "other"],
  hi: ["one", "other"],
  nl: ["one", "other"],
  tr: ["one", "other"],
  es: ["one", "many", "other"],
  fr: ["one", "many", "other"],
  it: ["one", "many", "other"],
  "pt-BR": ["one", "many", "other"],
  ru: ["one", "few", "many", "other"],
  pl: ["one", "few", "many", "other"],
  ar: ["zero", "one", "two", "few", "many", "other"],
  ja: ["other"],
  ko: ["other"],
  zh: ["other"],
  "zh-Hant": ["other"],
  vi: ["other"],
  id: ["other"],
  th: ["other"],
};

// Every message key, once (a counted key would appear here without its plural suffix).
const KEYS_BY_FAMILY: Readonly<Record<string, readonly string[]>> = {
  action: [
    "action.close",
    "action.dismiss",
    "action.overlay",
    "action.overlayHelp",
    "action.overlayLock",
    "action.overlayLockHelp",
    "action.settings",
    "action.start",
    "action.stop",
  ],
  advice: ["advice.configurationRejected", "advice.serviceUnavailable"],
  app: ["app.name", "app.tagline"],
  "cloud.error": ["cloud.error.clientOutdated", "cloud.error.network", "cloud.error.rateLimited", "cloud.error.serviceUnavailable"],
  diagnostics: ["diagnostics.copied", "diagnostics.copy", "diagnostics.forceEndpoint", "diagnostics.forceEndpointHelp"],
  display: ["display.original", "display.originalHelp"],
  font: ["font.large", "font.medium", "font.size", "font.small"],
  lane: ["lane.computer", "lane.room"],
  lang: ["lang.auto", "lang.choose", "lang.common", "lang.more", "lang.offline", "lang.theySpeak", "lang.translateInto"],
  microphone: [
    "microphone.device",
    "microphone.notConnected",
    "microphone.notConnectedHelp",
    "microphone.systemDefault",
    "microphone.systemDefaultNamed",
  ],
  "notice.action": [
    "notice.action.downloadUpdate",
    "notice.action.openMicrophonePrivacy",
    "notice.action.openSoundSettings",
    "notice.action.restartToUpdate",
    "notice.action.retry",
    "notice.action.update",
  ],
  notice: [
    "notice.audioFailed",
    "notice.chooseFirst",
    "notice.idleStopped",
    "notice.micFallback",
    "notice.micPermission",
    "notice.micSilent",
    "notice.noMicrophone",
    "notice.noOutput",
    "notice.offlineEnglishOnly",
    "notice.offlineMissingPackage",
    "notice.offlineNoTranslation",
    "notice.readAloudFailed",
    "notice.readAloudOff",
    "notice.reconnectFailed",
    "notice.reconnected",
    "notice.serverSaid",
    "notice.switchedLanguage",
    "notice.switchedTo.both",
    "notice.switchedTo.computer",
    "notice.switchedTo.room",
    "notice.transcriptCopied",
    "notice.transcriptCopyFailed",
    "notice.transcriptSaveFailed",
    "notice.transcriptSaved",
  ],
  readAloud: [
    "readAloud.help",
    "readAloud.micNote",
    "readAloud.pace",
    "readAloud.pace.faster",
    "readAloud.pace.fastest",
    "readAloud.pace.natural",
    "readAloud.toggle",
    "readAloud.voice",
    "readAloud.voiceFemale",
    "readAloud.voiceMale",
  ],
  settings: [
    "settings.diagnostics",
    "settings.general",
    "settings.interfaceLanguage",
    "settings.microphone",
    "settings.readAloud",
    "settings.speechEngine",
    "settings.speechEngine.local",
    "settings.speechEngine.online",
    "settings.speechEngineHelp",
    "settings.updates",
  ],
  source: ["source.both", "source.computer", "source.label", "source.room"],
  stage: ["stage.chooseSource", "stage.pressStart", "stage.waitingComputer", "stage.waitingRoom"],
  status: ["status.connecting", "status.listening", "status.reconnecting", "status.stopping"],
  transcript: [
    "transcript.copy",
    "transcript.copyHelp",
    "transcript.dropped",
    "transcript.fileName",
    "transcript.heading",
    "transcript.save",
    "transcript.saveHelp",
    "transcript.saveTitle",
    "transcript.typeSrt",
    "transcript.typeText",
    "transcript.typeVtt",
  ],
  update: [
    "update.check",
    "update.checkFailed",
    "update.checking",
    "update.downloadFailed",
    "update.downloading",
    "update.downloadingPercent",
    "update.installFailed",
    "update.installing",
    "update.off",
    "update.openStore",
    "update.portable",
    "update.portableShort",
    "update.ready",
    "update.readyShort",
    "update.store",
    "update.upToDate",
    "update.version",
  ],
};

// How the two Chinese catalogues write the program's name in running text.
const CHINESE_NAME: Readonly<Partial<Record<Locale, string>>> = { zh: "阿德诺", "zh-Hant": "阿德諾" };

const formattingLocale = (locale: Locale): string => (locale === "zh" ? "zh-Hans" : locale);

function readJsonTexts(path: string, name: string): Catalogue {
  const parsed: unknown = JSON.parse(readFileSync(path, "utf8"));
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
    throw new Error(`${name} is not a JSON object`);
  }
  const entries = Object.entries(parsed);
  const nonText = entries.filter(([, value]) => typeof value !== "string").map(([key]) => key);
  if (nonText.length > 0) throw new Error(`${name} has non-text values: ${nonText.join(", ")}`);
  return Object.fromEntries(entries) as Record<string, string>;
}

const EDITIONS = ["linux", "windows"] as const;
type Edition = (typeof EDITIONS)[number];

/** The texts that name the platform, in an edition's own folder. */
const editionTexts = (edition: Edition, locale: string): Catalogue =>
  readJsonTexts(join(HERE, edition, `${locale}.json`), `${edition}/${locale}.json`);

/** A catalogue as an edition ships it: the shared texts and the edition's own. */
function readCatalogue(locale: string, edition: Edition = "linux"): Catalogue {
  return { ...readJsonTexts(join(HERE, `${locale}.json`), `${locale}.json`), ...editionTexts(edition, locale) };
}

// Read on first use, so that a broken catalogue fails its own checks and not the whole file.
const catalogues = new Map<Locale, Catalogue>();

function catalogueOf(locale: Locale): Catalogue {
  const known = catalogues.get(locale);
  if (known !== undefined) return known;
  const catalogue = readCatalogue(locale);
  catalogues.set(locale, catalogue);
  return catalogue;
}

const english = catalogueOf("en");
const translated = LOCALES.filter((locale) => locale !== "en");

/** Splits "key.few" into its key and plural category; a key without a category suffix stands alone. */
function splitPlural(entry: string): { key: string; category: string | null } {
  const dot = entry.lastIndexOf(".");
  const suffix = entry.slice(dot + 1);
  return dot > 0 && (CLDR_CATEGORIES as readonly string[]).includes(suffix)
    ? { key: entry.slice(0, dot), category: suffix }
    : { key: entry, category: null };
}

/** The message keys of a catalogue with their plural categories (none for a key without variants). */
function messageKeys(catalogue: Catalogue): Map<string, string[]> {
  const keys = new Map<string, string[]>();
  for (const entry of Object.keys(catalogue)) {
    const { key, category } = splitPlural(entry);
    const categories = keys.get(key) ?? [];
    if (category !== null) categories.push(category);
    keys.set(key, categories);
  }
  return keys;
}

const englishKeys = messageKeys(english);

/** The entries a locale's catalogue must hold: the English keys, counted ones with the locale's categories. */
function expectedEntries(locale: Locale): string[] {
  return [...englishKeys].flatMap(([key, categories]) =>
    categories.length === 0 ? [key] : PLURAL_CATEGORIES[locale].map((category) => `${key}.${category}`),
  );
}

const placeholdersIn = (text: string): Set<string> => new Set([...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((match) => match[1] ?? ""));

/** The placeholders the English text of a key uses, across its plural variants. */
function englishPlaceholders(key: string): Set<string> {
  const names = new Set<string>();
  for (const [entry, text] of Object.entries(english)) {
    if (splitPlural(entry).key === key) for (const name of placeholdersIn(text)) names.add(name);
  }
  return names;
}

describe("catalogue files", () => {
  it("holds exactly one catalogue per interface locale", () => {
    const files = readdirSync(HERE).filter((name) => name.endsWith(".json"));
    expect(files.sort()).toEqual(LOCALES.map((locale) => `${locale}.json`).sort());
  });

  it.each(LOCALES)("%s: every text is non-empty and has no surrounding white space", (locale) => {
    const bad = Object.entries(catalogueOf(locale))
      .filter(([, text]) => text.length === 0 || text !== text.trim())
      .map(([key]) => key);
    expect(bad).toEqual([]);
  });
});

describe("edition texts", () => {
  const platformKeys = Object.keys(editionTexts("linux", "en")).sort();

  it.each(EDITIONS)("%s: one file per locale, each with the same platform keys, none of them shared", (edition) => {
    const files = readdirSync(join(HERE, edition)).filter((name) => name.endsWith(".json"));
    expect(files.sort()).toEqual(LOCALES.map((locale) => `${locale}.json`).sort());
    for (const locale of LOCALES) {
      expect(Object.keys(editionTexts(edition, locale)).sort(), `${edition}/${locale}`).toEqual(platformKeys);
      const shared = readJsonTexts(join(HERE, `${locale}.json`), locale);
      expect(
        platformKeys.filter((key) => key in shared),
        `${locale}.json`,
      ).toEqual([]);
    }
  });

  it.each(LOCALES)("%s: no text of the Linux edition names Windows or Microsoft", (locale) => {
    const named = Object.entries(readCatalogue(locale, "linux")).filter(([, text]) => /windows|microsoft/i.test(text));
    expect(named).toEqual([]);
  });

  it.each(translated)("%s: the Linux texts are translated and keep the program’s name where the English ones have it", (locale) => {
    const own = editionTexts("linux", locale);
    const name = CHINESE_NAME[locale] ?? "Ardeno";
    const english = editionTexts("linux", "en");
    for (const key of platformKeys) {
      expect(own[key], key).not.toBe(english[key]);
      if (english[key]?.includes("Ardeno")) expect(own[key], key).toContain(name);
    }
  });
});

describe("message keys", () => {
  it("the English catalogue has every message key of every family, and no other", () => {
    expect([...englishKeys.keys()].sort()).toEqual(Object.values(KEYS_BY_FAMILY).flat().sort());
  });

  it.each(LOCALES)("%s: has the English keys, each counted key with exactly the locale's plural categories", (locale) => {
    const present = new Set(Object.keys(catalogueOf(locale)));
    const expected = new Set(expectedEntries(locale));
    const missing = [...expected].filter((entry) => !present.has(entry));
    const unexpected = [...present].filter((entry) => !expected.has(entry));
    expect({ missing, unexpected }).toEqual({ missing: [], unexpected: [] });
  });

  it.each(LOCALES)("%s: the listed plural categories are those of the locale's plural rules", (locale) => {
    const fromRules = new Intl.PluralRules(formattingLocale(locale)).resolvedOptions().pluralCategories;
    expect([...fromRules].sort()).toEqual([...PLURAL_CATEGORIES[locale]].sort());
  });
});

describe("placeholders", () => {
  it.each(LOCALES)("%s: no stray braces outside {name} placeholders", (locale) => {
    const bad = Object.entries(catalogueOf(locale))
      .filter(([, text]) => /[{}]/.test(text.replace(/\{[A-Za-z0-9_]+\}/g, "")))
      .map(([key, text]) => `${key}: ${text}`);
    expect(bad).toEqual([]);
  });

  it.each(translated)("%s: keeps every placeholder of the English text and adds none", (locale) => {
    const problems: string[] = [];
    for (const [entry, text] of Object.entries(catalogueOf(locale))) {
      const { key, category } = splitPlural(entry);
      const wanted = englishPlaceholders(key);
      const found = placeholdersIn(text);
      for (const name of found) if (!wanted.has(name)) problems.push(`${entry}: unknown {${name}}`);
      for (const name of wanted) {
        // A plural variant may spell its count out ("one minute").
        if (!found.has(name) && !(category !== null && name === "count")) problems.push(`${entry}: lacks {${name}}`);
      }
    }
    expect(problems).toEqual([]);
  });

  it("the server's own words pass through untouched in every locale", () => {
    expect(LOCALES.map((locale) => catalogueOf(locale)["notice.serverSaid"])).toEqual(LOCALES.map(() => "{message}"));
  });
});

describe("typography", () => {
  it.each(LOCALES)("%s: uses the ellipsis character, never three full stops", (locale) => {
    const bad = Object.entries(catalogueOf(locale))
      .filter(([, text]) => text.includes("..."))
      .map(([key]) => key);
    expect(bad).toEqual([]);
  });

  it.each(translated)("%s: writes apostrophes and quotation marks typographically", (locale) => {
    const bad = Object.entries(catalogueOf(locale))
      .filter(([, text]) => /['"`]/.test(text))
      .map(([key]) => key);
    expect(bad).toEqual([]);
  });

  it.each(LOCALES)(
    "%s: no breakable space before a colon, semicolon, question or exclamation mark, or between a number and its percent sign",
    (locale) => {
      const bad = Object.entries(catalogueOf(locale))
        .filter(([, text]) => / [:;?!]|\} %/.test(text))
        .map(([key]) => key);
      expect(bad).toEqual([]);
    },
  );
});

describe("the program's name", () => {
  const namedKeys = Object.keys(english).filter((key) => english[key]?.includes("Ardeno"));

  it("is named in the English texts that the other catalogues follow", () => {
    expect(namedKeys).toEqual(expect.arrayContaining(["app.name", "update.downloading", "notice.micPermission"]));
  });

  it.each(translated)("%s: keeps the name wherever the English text has it", (locale) => {
    const catalogue = catalogueOf(locale);
    const name = CHINESE_NAME[locale] ?? "Ardeno";
    expect(namedKeys.filter((key) => !catalogue[key]?.includes(name))).toEqual([]);
  });

  it.each(translated)("%s: writes the name in one script", (locale) => {
    const chineseName = CHINESE_NAME[locale];
    const texts = Object.entries(catalogueOf(locale));
    if (chineseName === undefined) {
      // Outside Chinese the name stays in its Latin form.
      expect(texts.filter(([, text]) => /阿德[诺諾]/.test(text)).map(([key]) => key)).toEqual([]);
    } else {
      // In Chinese the Latin form appears only beside the Chinese name, in the product name itself.
      expect(texts.filter(([, text]) => text.includes("Ardeno")).map(([key]) => key)).toEqual(["app.name"]);
      expect(catalogueOf(locale)["app.name"]).toBe(`${chineseName}（Ardeno）`);
    }
  });
});

describe("Chinese scripts", () => {
  // Converting a text into the script its catalogue is written in must leave it unchanged.
  it.each([
    ["zh", "Simplified", Converter({ from: "tw", to: "cn" })],
    ["zh-Hant", "Traditional (Taiwan)", Converter({ from: "cn", to: "tw" })],
  ] as const)("%s: every text is written in %s characters", (locale, _script, intoScript) => {
    const mixed = Object.entries(catalogueOf(locale))
      .filter(([, text]) => intoScript(text) !== text)
      .map(([key, text]) => `${key}: ${text} → ${intoScript(text)}`);
    expect(mixed).toEqual([]);
  });
});
