// The interface locales, their normalisation and negotiation.

export const INTERFACE_LOCALES = [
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

export type InterfaceLocale = (typeof INTERFACE_LOCALES)[number];

export const DEFAULT_LOCALE: InterfaceLocale = "en";

/** Lower-case tag to locale, checked before the locale list at every step of normalisation. */
export const LOCALE_ALIASES: Readonly<Record<string, InterfaceLocale>> = {
  "zh-hans": "zh",
  "zh-cn": "zh",
  "zh-sg": "zh",
  "zh-tw": "zh-Hant",
  "zh-hk": "zh-Hant",
  "zh-mo": "zh-Hant",
  pt: "pt-BR",
  "pt-pt": "pt-BR",
  in: "id",
};

export type PluralCategory = "zero" | "one" | "two" | "few" | "many" | "other";

/** The plural variants each locale's catalogue carries for a plural key. */
export const LOCALE_PLURAL_CATEGORIES: Readonly<Record<InterfaceLocale, readonly PluralCategory[]>> = {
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

const BY_LOWER_CASE: ReadonlyMap<string, InterfaceLocale> = new Map(INTERFACE_LOCALES.map((locale) => [locale.toLowerCase(), locale]));

const TAG_PATTERN = /^[a-z]{2,3}(?:-[a-z0-9]{2,8})*$/;

/** True when the value is one of the 19 locales, spelled as listed. */
export function isInterfaceLocale(value: unknown): value is InterfaceLocale {
  return typeof value === "string" && (INTERFACE_LOCALES as readonly string[]).includes(value);
}

/**
 * The interface locale of a tag, or null: trim, lower-case, "_" to "-", check the form, then try
 * the alias table and the locale list, cutting the tag at its last "-" until something matches.
 */
export function normaliseLocale(tag: unknown): InterfaceLocale | null {
  if (typeof tag !== "string") return null;
  let candidate = tag.trim().toLowerCase().replaceAll("_", "-");
  if (!TAG_PATTERN.test(candidate)) return null;
  for (;;) {
    const found = LOCALE_ALIASES[candidate] ?? BY_LOWER_CASE.get(candidate);
    if (found) return found;
    const cut = candidate.lastIndexOf("-");
    if (cut < 0) return null;
    candidate = candidate.slice(0, cut);
  }
}

/** The saved tag when it normalises, else the first system tag that does, else "en". */
export function negotiateLocale(saved: string | null | undefined, systemTags: readonly string[]): InterfaceLocale {
  const fromSaved = saved == null ? null : normaliseLocale(saved);
  if (fromSaved) return fromSaved;
  for (const tag of systemTags) {
    const locale = normaliseLocale(tag);
    if (locale) return locale;
  }
  return DEFAULT_LOCALE;
}

/** The locale used for number, plural and date formatting and for language names. */
export function formattingLocale(locale: InterfaceLocale): string {
  return locale === "zh" ? "zh-Hans" : locale;
}

/** Only Arabic is laid out right to left. */
export function isRightToLeft(locale: string): boolean {
  return locale === "ar";
}

/** "rtl" or "ltr", for the root elements of the two windows. */
export function textDirection(locale: string): "rtl" | "ltr" {
  return isRightToLeft(locale) ? "rtl" : "ltr";
}

/** The host's full list when it gave one (the webview's navigator carries only the first entry). */
export function hostSystemLanguages(hostLanguages: readonly string[]): string[] {
  return hostLanguages.length > 0 ? [...hostLanguages] : systemLanguages();
}

/** The webview's preferred languages, in order (the operating system's language settings). */
export function systemLanguages(scope: { navigator?: Partial<Navigator> } = globalThis): string[] {
  const nav = scope.navigator;
  if (!nav) return [];
  if (Array.isArray(nav.languages) && nav.languages.length > 0) return [...nav.languages];
  return typeof nav.language === "string" && nav.language !== "" ? [nav.language] : [];
}
